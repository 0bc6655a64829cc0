// The command palette's side of the workspace: which commands are available now, and what each does.

#include "workspace/commands/WorkspaceCommands.h"

#include "platform/app/BuildSettings.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/find/WorkspaceFind.h"

namespace lumaroo {

namespace {

using Plain = WorkspaceCommand::Plain;

} // namespace

// The command's value is a variant. The three kinds that carry a payload are tried first, and what
// remains is read as Plain. performCommand asks this same method before it acts, so a rule added
// here governs both what the palette offers and what it runs.
bool WorkspaceCommands::isCommandEnabled(const WorkspaceCommand& command) const
{
    const bool publishing = m_components.preferences.publishingEnabled();
    const WorkspaceCommand::Value& value = command.value();
    // Inserting an image needs the host's dialog, so that one slash command depends on the service
    // being set. The other slash commands are available even with the publishing tools off.
    if (const auto* slash = std::get_if<SlashCommand>(&value))
        return *slash != SlashCommand::image || bool(m_services.showInsertImageDialog);
    if (const auto* platform = std::get_if<PreviewPlatform>(&value))
        return publishing && m_components.publishing.isPreviewPlatformVisible(*platform);
    // A theme can be chosen only while WeChat is the effective platform. With Toutiao in effect,
    // for example, each theme command is unavailable even though publishing is on.
    if (std::holds_alternative<PublishingTheme>(value))
        return publishing && m_components.publishing.effectivePublishingPlatform() == PreviewPlatform::wechat;
    // std::get throws when the variant holds something other than Plain, so a new kind of value
    // needs its own branch above, here and in performCommand.
    switch (std::get<Plain>(value)) {
    // Unavailable whatever the preference says, so performCommand answers it with the status
    // message and does not reach its case there.
    case Plain::togglePublishingTools:
        return false;
    case Plain::copyPlatformContent:
    case Plain::runPreflight:
        return publishing;
    case Plain::setDefaultMarkdownApp:
        return !m_build.isTestBuild();
    // An empty std::function converts to false, so the command is available just when the host has
    // supplied the panel. The image authorization below follows the same rule.
    case Plain::insertImage:
        return bool(m_services.insertImageFromOpenPanel);
    case Plain::authorizeImageAccess:
        return bool(m_services.presentImageAuthorization);
    // A new Plain value counts as available until it gets a case above.
    default:
        return true;
    }
}

// Runs one command to its end: the availability check first, then a branch by the kind of value,
// each payload kind returning before the Plain switch.
void WorkspaceCommands::performCommand(const WorkspaceCommand& command)
{
    // A named local, so it lives until the function returns, by whichever path. As an unnamed
    // temporary it would end on this line, before the command had run.
    const WorkspaceContext::Operation operation(m_context);
    // Checked again at the moment of running, since a preference or a service may have changed
    // after the palette was filled.
    if (!isCommandEnabled(command)) {
        // One message for every unavailable command, whatever made it unavailable.
        m_context.setStatusMessage(localizedString(QStringLiteral("publishing.enableInSettings")));
        return;
    }
    const WorkspaceCommand::Value& value = command.value();
    if (const auto* slash = std::get_if<SlashCommand>(&value)) {
        m_components.formatting.insertSlashCommand(*slash);
        return;
    }
    if (const auto* platform = std::get_if<PreviewPlatform>(&value)) {
        // Publishing is ensured before visibility is asked, and a refusal of either leaves the
        // selected platform as it was.
        if (!m_components.publishing.ensurePublishingEnabled() ||
            !m_components.publishing.isPreviewPlatformVisible(*platform))
            return;
        m_components.publishing.setSelectedPlatform(*platform);
        return;
    }
    if (const auto* theme = std::get_if<PublishingTheme>(&value)) {
        if (!m_components.publishing.isPreviewPlatformVisible(PreviewPlatform::wechat))
            return;
        // The platform is switched before the theme is set. If this condition fails, the theme
        // below is still set and stored.
        if (m_components.publishing.ensurePublishingEnabled() &&
            m_components.publishing.isPreviewPlatformVisible(PreviewPlatform::wechat))
            m_components.publishing.setSelectedPlatform(PreviewPlatform::wechat);
        m_components.publishing.setSelectedTheme(*theme);
        // The theme is read back from publishing instead of taken from the command, so the stored
        // preference matches whatever setSelectedTheme left in place.
        m_components.preferences.setSelectedPublishingTheme(
            publishingThemeRawValue(m_components.publishing.selectedTheme()));
        return;
    }
    // Unlike the switch in isCommandEnabled this one has no default, so a compiler that checks
    // enum switches can point out a value without a case.
    switch (std::get<Plain>(value)) {
    case Plain::newDocument:
        newDocumentCommand();
        break;
    case Plain::open:
        openDocumentCommand();
        break;
    case Plain::openProject:
        openProjectCommand();
        break;
    case Plain::openContainingProject:
        openContainingFolderAsProject();
        break;
    case Plain::newProjectFile:
        // A Plain command carries no argument, so the optional one is passed empty, as it is for
        // the new folder and for closing the other tabs.
        newProjectFile(std::nullopt);
        break;
    case Plain::newProjectFolder:
        newProjectFolder(std::nullopt);
        break;
    case Plain::save:
        m_callbacks.saveCommand();
        break;
    case Plain::rename:
        renameActiveDocument();
        break;
    case Plain::closeCurrentTab:
        closeCurrentTabCommand();
        break;
    case Plain::closeOtherTabs:
        m_callbacks.closeOtherTabs(std::nullopt);
        break;
    case Plain::closeAllTabs:
        closeAllTabsCommand();
        break;
    case Plain::closeProject:
        // Closing the project with or without its tabs is one method, and the flag alone tells the
        // two commands apart.
        closeProjectCommand(false);
        break;
    case Plain::closeProjectAndTabs:
        closeProjectCommand(true);
        break;
    case Plain::togglePublishingTools:
        break;
    case Plain::find:
        m_components.find.openFind();
        break;
    case Plain::insertImage:
        insertImage();
        break;
    case Plain::authorizeImageAccess:
        authorizeImageAccess();
        break;
    case Plain::refreshImages:
        refreshImages();
        break;
    case Plain::copyMarkdown:
        m_components.copies.copyMarkdown();
        break;
    case Plain::copyRichText:
        m_components.copies.copyAsRichText();
        break;
    // This copy follows the effective publishing platform and may end up as Markdown, whereas
    // copyRichText above asks for the standard page whatever the platform.
    case Plain::copyPlatformContent:
        m_components.copies.copyPlatformContent();
        break;
    case Plain::runPreflight:
        runPreflight();
        break;
    // The palette's exports are always the plain article, whatever platform the preview shows.
    case Plain::exportHTML:
        m_components.exporting.exportDocument(ExportFormat::html, PreviewPlatform::standard, PublishingTheme::qingyu);
        break;
    case Plain::exportPDF:
        m_components.exporting.exportDocument(ExportFormat::pdf, PreviewPlatform::standard, PublishingTheme::qingyu);
        break;
    case Plain::exportLongImage:
        m_components.exporting.exportDocument(ExportFormat::longImage, PreviewPlatform::standard,
                                              PublishingTheme::qingyu);
        break;
    case Plain::focusMode:
        toggleFocusMode();
        break;
    case Plain::typewriterMode:
        toggleTypewriterMode();
        break;
    case Plain::previousTab:
        selectPreviousTab();
        break;
    case Plain::nextTab:
        selectNextTab();
        break;
    case Plain::setDefaultMarkdownApp:
        m_components.defaultApplication.setDefaultMarkdownAppCommand();
        break;
    }
}

} // namespace lumaroo
