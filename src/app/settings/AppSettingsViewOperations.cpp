// The workspace operations behind the settings controls. Where the workspace does not offer the whole
// operation yet, the nearest of its own operations stands in, with the same outcome and status.
#include "app/settings/AppSettingsView.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"

namespace lumaroo {

void AppSettingsView::setPublishingToolsEnabled(bool enabled)
{
    WritingPreferences& preferences = m_workspace.writingPreferences();
    preferences.setPublishingEnabled(enabled);
    preferences.dismissPublishingMigrationNotice();
    m_workspace.setStatusMessage(
        localizedString(enabled ? QStringLiteral("publishing.enabled") : QStringLiteral("publishing.disabled")));
    refresh();
}

void AppSettingsView::toggleTypewriterMode()
{
    const bool on = !m_workspace.isTypewriterMode();
    m_workspace.setIsTypewriterMode(on);
    m_workspace.setStatusMessage(
        localizedString(on ? QStringLiteral("status.typewriterOn") : QStringLiteral("status.typewriterOff")));
    refresh();
}

void AppSettingsView::toggleFocusMode()
{
    // A refusal (the active tab's input cannot be confirmed) leaves the mode, and the switch shows it again.
    if (const std::optional<QUuid> active = m_workspace.activeSessionID();
        active && !m_workspace.confirmEditorContent(*active, true)) {
        refresh();
        return;
    }
    const bool on = !m_workspace.isFocusMode();
    m_workspace.setIsFocusMode(on);
    m_workspace.setStatusMessage(
        localizedString(on ? QStringLiteral("status.focusOn") : QStringLiteral("status.focusOff")));
    refresh();
}

void AppSettingsView::applyTypographyPreset(TypographyPreset preset)
{
    const TypographyValues values = typographyPresetValues(preset);
    m_workspace.setEditorFontChoice(values.fontChoice);
    m_workspace.setEditorFontSize(values.editorFontSize);
    m_workspace.setEditorLineHeight(values.editorLineHeight);
    m_workspace.setEditorParagraphSpacing(values.editorParagraphSpacing);
    m_workspace.setEditorMaxWidth(values.editorMaxWidth);
    m_workspace.setPreviewFontSize(values.previewFontSize);
    m_workspace.setStatusMessage(m_workspace.services().localization.localizedFormat(
        QStringLiteral("status.typographyPresetApplied"), {localizedString(typographyPresetTitleKey(preset))}));
    refresh();
}

void AppSettingsView::setAppLanguage(AppLanguage language)
{
    // A refusal (a document operation may not begin now) is reported in the status bar by the check; the
    // picker then shows the language still in use.
    if (m_workspace.canBeginDocumentOperation(true))
        m_workspace.adoptAppLanguage(language);
    refresh();
}

QString AppSettingsView::defaultMarkdownAppStatusText() const
{
    if (m_workspace.isDefaultMarkdownApp())
        return localizedString(QStringLiteral("status.defaultMarkdownCurrent"));
    const std::optional<QString>& name = m_workspace.currentDefaultMarkdownAppName();
    if (name && !name->isEmpty())
        return m_workspace.services().localization.localizedFormat(QStringLiteral("status.defaultMarkdownOther"),
                                                                   {*name});
    return localizedString(QStringLiteral("status.defaultMarkdownUnknown"));
}

} // namespace lumaroo
