#include "ui/sidebar/ProjectBinderSection.h"

#include "ui/sidebar/ProjectTreeView.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaroo {

ProjectBinderSection::ProjectBinderSection(MarkdownWorkspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_actionsButton = new QToolButton(this);
    m_tree = new ProjectTreeView(workspace, this);
    column->addWidget(m_actionsButton);
    column->addWidget(m_tree);
}

void ProjectBinderSection::refresh() {}
void ProjectBinderSection::refreshForTabs() {}

void ProjectBinderSection::setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette)
{
    m_theme = theme;
    m_palette = palette;
}

void ProjectBinderSection::fillActionsMenu(QMenu&) {}
void ProjectBinderSection::fillProjectLabelMenu(QMenu&) {}

QList<QPushButton*> ProjectBinderSection::recentProjectRows() const
{
    return {};
}

void ProjectBinderSection::fillRecentProjectMenu(QMenu&, const QUrl&) {}

} // namespace lumaroo
