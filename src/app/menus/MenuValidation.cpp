/*
 * Decides whether a menu action can be chosen at the moment, from its name, the value its item
 * carries and the state of the workspace. isMenuActionEnabled() goes through its rules from top to
 * bottom and the first one that fits gives the answer; the helpers group actions that share a
 * condition. Nothing is changed or remembered, so it can be asked as often as needed. Names are
 * compared exactly as addItem() stores them. The workspace may be null, and rules that depend on
 * it then answer false.
 */
#include "app/menus/MenuValidation.h"

#include "app/menus/MenuWorkspace.h"

#include "workspace/commands/SlashCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSet>

namespace lumaroo {

namespace {

// Accepts only a variant that really holds a string. toString() alone would turn the number 3 into
// "3" and a missing value into an empty text; here both give none, and the callers answer false.
std::optional<QString> representedString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Actions that work on a document and need at least one open tab. "closeOtherTabs:" is absent
// because it needs two.
bool needsOpenTab(const QString& action)
{
    static const QSet<QString> actions{
        QStringLiteral("save:"),           QStringLiteral("saveAs:"),          QStringLiteral("saveToICloud:"),
        QStringLiteral("renameDocument:"), QStringLiteral("closeCurrentTab:"), QStringLiteral("closeAllTabs:"),
        QStringLiteral("copyMarkdown:"),   QStringLiteral("copyAsRichText:"),  QStringLiteral("openFind:"),
        QStringLiteral("findNext:"),       QStringLiteral("findPrevious:"),    QStringLiteral("applyBold:"),
        QStringLiteral("applyItalic:"),    QStringLiteral("refreshImages:"),   QStringLiteral("export:"),
        QStringLiteral("printPreview:"),   QStringLiteral("goToLine:")};
    return actions.contains(action);
}

// Actions that need a selected project; whether tabs are open plays no part.
bool needsProject(const QString& action)
{
    static const QSet<QString> actions{QStringLiteral("newProjectFile:"), QStringLiteral("newProjectFolder:"),
                                       QStringLiteral("showProjectInFinder:"), QStringLiteral("closeProject:"),
                                       QStringLiteral("closeProjectAndTabs:")};
    return actions.contains(action);
}

// Actions this platform has no service for: no updater, and no iCloud container (the workspace finds no iCloud
// folder here, so the three iCloud commands could only ever report that).
bool hasNoService(const QString& action)
{
    static const QSet<QString> actions{QStringLiteral("checkForUpdates:"), QStringLiteral("saveToICloud:"),
                                       QStringLiteral("openICloudLibraryAsProject:"),
                                       QStringLiteral("revealICloudFolderInFinder:")};
    return actions.contains(action);
}

} // namespace

bool isMenuActionEnabled(const QString& action, const QVariant& representedObject, const MenuWorkspace* workspace)
{
    // The menus' own title actions are given no action name when the bar is built. Disabling one
    // would shut off the whole menu below it.
    if (action.isEmpty())
        return true;
    if (hasNoService(action))
        return false;
    if (action == QLatin1String("togglePublishingTools:"))
        return false;
    // Must stand to the left in each condition: the evaluation stops there when the workspace is
    // null, before anything is read through the pointer.
    const auto readsWorkspace = [&] { return workspace != nullptr; };
    if (action == QLatin1String("selectEditorExperience:")) {
        const auto raw = representedString(representedObject);
        // A missing value and one that names no known experience both end as none. The platform
        // and slash command rules below unpack their values in the same way.
        const auto experience = raw ? editorExperienceFromRawValue(*raw) : std::nullopt;
        if (!experience || !readsWorkspace())
            return false;
        // The source editor needs no further condition; the visual one depends on its being
        // available.
        return *experience == EditorExperience::source || workspace->writingPreferences.visualEditorAvailable();
    }
    if (action == QLatin1String("selectPlatform:")) {
        const auto raw = representedString(representedObject);
        const auto platform = raw ? previewPlatformFromRawValue(*raw) : std::nullopt;
        if (!platform || !readsWorkspace())
            return false;
        // Visibility is asked again although the bar leaves hidden platforms out, because it may
        // have changed since the bar was built.
        return workspace->writingPreferences.publishingEnabled() &&
               workspace->publishing.isPreviewPlatformVisible(*platform);
    }
    if (action == QLatin1String("copyPlatformContent:") || action == QLatin1String("runPreflight:") ||
        action == QLatin1String("exportForPlatform:")) {
        return readsWorkspace() && workspace->writingPreferences.publishingEnabled() &&
               !workspace->tabs.sessions().isEmpty();
    }
    if (action == QLatin1String("reauthorizeFileAccess:"))
        return readsWorkspace() && workspace->fileOperations.canReauthorizeFileAccess();
    if (action == QLatin1String("openContainingFolderAsProject:"))
        return readsWorkspace() && workspace->commands.canOpenContainingFolderAsProject();
    if (needsProject(action))
        return readsWorkspace() && workspace->projects.selectedProject().has_value();
    // With one tab there are no others to close: a count of 1 gives false, 2 gives true.
    if (action == QLatin1String("closeOtherTabs:"))
        return readsWorkspace() && workspace->tabs.sessions().size() > 1;
    if (action == QLatin1String("insertImage:")) {
        // A service that is not set converts to false, so the item is offered only where something
        // can carry it out.
        return readsWorkspace() && !workspace->tabs.sessions().isEmpty() &&
               bool(workspace->commands.services().insertImageFromOpenPanel);
    }
    if (action == QLatin1String("authorizeImageAccess:")) {
        return readsWorkspace() && !workspace->tabs.sessions().isEmpty() &&
               bool(workspace->commands.services().presentImageAuthorization);
    }
    if (action == QLatin1String("insertSlashCommand:")) {
        const auto raw = representedString(representedObject);
        const auto command = raw ? slashCommandFromRawValue(*raw) : std::nullopt;
        if (!command || !readsWorkspace() || workspace->tabs.sessions().isEmpty())
            return false;
        // Only the image command needs the dialog service. With a tab open, a table can be
        // inserted without it, while an image cannot.
        return *command != SlashCommand::image || bool(workspace->commands.services().showInsertImageDialog);
    }
    if (needsOpenTab(action))
        return readsWorkspace() && !workspace->tabs.sessions().isEmpty();
    if (action == QLatin1String("showVersionHistory:"))
        return readsWorkspace() && workspace->commands.services().showsVersionHistorySheet;
    // An action without a rule counts as enabled, among them undo, settings and tab switching. A
    // new action with a condition therefore needs a rule above, and a misspelt name ends here as
    // well.
    return true;
}

} // namespace lumaroo
