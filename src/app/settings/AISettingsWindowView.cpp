#include "app/settings/AISettingsWindowView.h"

#include "platform/localization/Localization.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumaroo {

AISettingsWindowView::AISettingsWindowView(MarkdownWorkspace& workspace, QWidget* parent)
    : QScrollArea(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("aiSettingsWindowView"));
    setFixedSize(viewWidth, viewHeight);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    rebuild();
    connect(&workspace, &MarkdownWorkspace::languageChanged, this, &AISettingsWindowView::rebuildIfLanguageChanged);
}

void AISettingsWindowView::rebuildIfLanguageChanged()
{
    if (m_workspace.localizationRefreshID() != m_builtRefreshID)
        rebuild();
}

void AISettingsWindowView::rebuild()
{
    m_builtRefreshID = m_workspace.localizationRefreshID();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    auto* title = new QLabel(localizedString(QStringLiteral("ai.settings.open")), page);
    title->setObjectName(QStringLiteral("aiSettingsTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    // The assistant's settings form comes with the assistant's views; its place is kept.
    auto* form = new QWidget(page);
    form->setObjectName(QStringLiteral("aiSettingsSection"));
    column->addWidget(form);
    column->addStretch();
    if (QWidget* old = takeWidget())
        old->deleteLater();
    setWidget(page);
}

} // namespace lumaroo
