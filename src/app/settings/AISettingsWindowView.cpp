/*
 * Holds one page of title and form inside a fixed-size scroll area and replaces that page as a
 * whole. The constructor builds the first page; after that, a language announcement leads to a new
 * one only if the refresh identifier differs from the one recorded by rebuild().
 */
#include "app/settings/AISettingsWindowView.h"

#include "ai/controller/AIController.h"
#include "app/settings/AISettingsSection.h"
#include "platform/localization/Localization.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumaroo {

AISettingsWindowView::AISettingsWindowView(WorkspaceAI& assistant, WorkspaceLanguage& language,
                                           WorkspaceAnnouncements& announcements, QWidget* parent)
    : QScrollArea(parent), m_assistant(assistant), m_language(language)
{
    setObjectName(QStringLiteral("aiSettingsWindowView"));
    setFixedSize(viewWidth, viewHeight);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    rebuild();
    connect(&announcements, &WorkspaceAnnouncements::languageChanged, this,
            &AISettingsWindowView::rebuildIfLanguageChanged);
}

void AISettingsWindowView::rebuildIfLanguageChanged()
{
    // Rebuilding for an unchanged identifier would throw away a key being typed.
    if (m_language.localizationRefreshID() != m_builtRefreshID)
        rebuild();
}

void AISettingsWindowView::rebuild()
{
    m_builtRefreshID = m_language.localizationRefreshID();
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
    // A new form starts with an empty key field, as after a change of language.
    if (AIController* ai = m_assistant.controller())
        column->addWidget(new AISettingsSection(*ai, page));
    column->addStretch();
    // takeWidget() gives up the old page, or returns null on the first build. Without it,
    // setWidget() would delete that page at once, even if one of its controls were still in the
    // middle of emitting a signal.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    setWidget(page);
}

} // namespace lumaroo
