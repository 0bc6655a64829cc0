#include "ui/sidebar/SidebarView.h"

#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/OutlineRow.h"
#include "ui/sidebar/ProjectBinderSection.h"
#include "ui/sidebar/ProjectSearchSection.h"
#include "ui/sidebar/SidebarHeader.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumaroo {

SidebarView::SidebarView(MarkdownWorkspace& workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("sidebarView"));
    m_header = new SidebarHeader(workspace, this);
    m_scroll = new QScrollArea(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    m_binder = new ProjectBinderSection(workspace, content);
    m_search = new ProjectSearchSection(workspace, content);
    column->addWidget(m_binder);
    column->addWidget(m_search);
    column->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_header);
    outer->addWidget(m_scroll, 1);
}

void SidebarView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}

void SidebarView::refreshForTabs() {}
void SidebarView::refreshOutline() {}
void SidebarView::refreshRecentFiles() {}
void SidebarView::applyTheme() {}

} // namespace lumaroo
