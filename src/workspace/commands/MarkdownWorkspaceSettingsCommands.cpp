// What the settings window asks of the workspace: typography presets and the publishing switch; and the floating
// toolbar's image insertion over a range.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::applyTypographyPreset(TypographyPreset preset)
{
    const TypographyValues values = typographyPresetValues(preset);
    setEditorFontChoice(values.fontChoice);
    setEditorFontSize(values.editorFontSize);
    setEditorLineHeight(values.editorLineHeight);
    setEditorParagraphSpacing(values.editorParagraphSpacing);
    setEditorMaxWidth(values.editorMaxWidth);
    setPreviewFontSize(values.previewFontSize);
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.typographyPresetApplied"),
                                                             {typographyPresetTitle(preset)}));
}

void MarkdownWorkspace::setPublishingToolsEnabled(bool enabled)
{
    m_preferences.setPublishingEnabled(enabled);
    m_preferences.dismissPublishingMigrationNotice();
    setStatusMessage(
        localizedString(enabled ? QStringLiteral("publishing.enabled") : QStringLiteral("publishing.disabled")));
}

void MarkdownWorkspace::insertImageReplacingRange(DocumentTextRange range)
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_find->selectTextRange(range.location, range.length);
    insertImage();
}

} // namespace lumaroo
