// The settings controls run the workspace's own commands, then show the values they left.
#include "app/settings/AppSettingsView.h"

#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WorkspacePublishing.h"

namespace lumaroo {

void AppSettingsView::setPublishingToolsEnabled(bool enabled)
{
    m_components.publishing.setPublishingToolsEnabled(enabled);
    refresh();
}

void AppSettingsView::toggleTypewriterMode()
{
    m_components.commands.toggleTypewriterMode();
    refresh();
}

void AppSettingsView::toggleFocusMode()
{
    // A refusal (the active tab's input cannot be confirmed) leaves the mode, and the switch shows it again.
    m_components.commands.toggleFocusMode();
    refresh();
}

void AppSettingsView::applyTypographyPreset(TypographyPreset preset)
{
    m_components.publishing.applyTypographyPreset(preset);
    refresh();
}

void AppSettingsView::setAppLanguage(AppLanguage language)
{
    // A refused change leaves the language in use, and the picker shows it again.
    m_components.commands.selectAppLanguage(language);
    refresh();
}

QString AppSettingsView::defaultMarkdownAppStatusText() const
{
    return m_components.defaultApplication.defaultMarkdownAppStatusText();
}

} // namespace lumaroo
