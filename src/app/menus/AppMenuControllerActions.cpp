// The menu actions: each turns an item into a call on the workspace, the controller's windows or the
// main window; the workspace reports outcomes itself.

#include "app/menus/AppMenuController.h"

#include "platform/app/BuildSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>

namespace lumaroo {

namespace {

// Only a variant that really holds a string counts. A number is refused, although toString() would
// convert it, and so is an invalid variant; an empty string passes and is left to the caller.
std::optional<QString> representedString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Turns a represented object into a value through the given raw value parser. Nothing comes back
// in two cases, an object that is no string and a string the parser does not know, and callers
// treat both alike.
template <typename T> std::optional<T> parse(const QVariant& value, std::optional<T> (*fromRaw)(const QString&))
{
    const auto raw = representedString(value);
    return raw ? fromRaw(*raw) : std::nullopt;
}

// The Edit menu has no target: it asks the focused widget, whichever text field or editor that is, or the
// nearest view around it that answers (the preview's page has the focus inside a widget of the engine's).
QWidget* focusedResponder(const QByteArray& slot)
{
    // With the slot "copy" this looks for a method "copy()" without arguments, inherited ones
    // included. The search starts at the focused widget and goes up through its parents. The
    // window itself is still asked, but nothing beyond it, so a dialog does not pass the action on
    // to the window that owns it. The result is null when nothing has the focus or no widget on
    // the way answers.
    QWidget* target = QApplication::focusWidget();
    while (target && target->metaObject()->indexOfMethod(slot + "()") < 0)
        target = target->isWindow() ? nullptr : target->parentWidget();
    return target;
}

void sendToFocusWidget(const QString& action)
{
    // The slot's name is the action's without its colon: "selectAll:" becomes "selectAll". An
    // action for which no widget answers ends here without effect.
    const QByteArray slot = action.chopped(1).toLatin1();
    if (QWidget* target = focusedResponder(slot))
        QMetaObject::invokeMethod(target, slot.constData());
}

// Undo and Redo belong to the document unless the writer is typing in a field of its own (the find field, the
// title, a sheet's text), whose own history they then walk; a read-only view has no history to offer.
QWidget* fieldWithOwnHistory(const QString& action)
{
    // A widget without a "readOnly" property yields an invalid variant, which reads as false, so
    // it counts as a field with a history of its own.
    QWidget* target = focusedResponder(action.chopped(1).toLatin1());
    return target && !target->property("readOnly").toBool() ? target : nullptr;
}

} // namespace

// Actions that carry a represented object are tried first and end the search. Any other name is
// offered to the application's actions and then to the workspace's; the two sets share no name, so
// at most one of them acts.
void AppMenuController::performMenuAction(const QString& action, const QVariant& representedObject)
{
    // While an action runs, a rebuild it asks for waits for the next turn of the event loop.
    ++m_actionDepth;
    // The guard lowers the depth on each way out, including the early return. It is a count and
    // not a flag: an action started inside another takes it from 1 to 2 and back to 1, and the
    // outer one still counts as running.
    const auto leave = qScopeGuard([this] { --m_actionDepth; });
    if (performRepresentedAction(action, representedObject))
        return;
    performApplicationAction(action);
    if (m_workspace)
        performWorkspaceAction(*m_workspace, action, representedObject);
}

// The result tells whether the name belongs here, not whether anything was done. An unreadable
// object or a missing workspace still gives true, so that the name is not offered to the other
// handlers.
bool AppMenuController::performRepresentedAction(const QString& action, const QVariant& object)
{
    const MenuWorkspace* workspace = m_workspace ? &*m_workspace : nullptr;
    if (action == QLatin1String("selectEditorExperience:")) {
        if (const auto experience = parse(object, &editorExperienceFromRawValue); experience && workspace)
            workspace->commands.selectEditorExperience(*experience);
        return true;
    }
    if (action == QLatin1String("selectPlatform:")) {
        const auto platform = parse(object, &previewPlatformFromRawValue);
        // An unreadable platform changes nothing, so it asks for no new bar either.
        if (!platform)
            return true;
        // The order matters: the platform's visibility is asked only after
        // ensurePublishingEnabled() has agreed, and the selection changes only if both answer
        // true.
        if (workspace && workspace->publishing.ensurePublishingEnabled() &&
            workspace->publishing.isPreviewPlatformVisible(*platform))
            workspace->publishing.setSelectedPlatform(*platform);
        // Asked for even when the platform was refused, so that the new bar shows the platform in
        // effect and not the item just chosen.
        requestMainMenuRebuild();
        return true;
    }
    if (action == QLatin1String("exportForPlatform:")) {
        const auto format = parse(object, &exportFormatFromRawValue);
        if (format && workspace && workspace->publishing.ensurePublishingEnabled()) {
            // The item names only the format; platform and theme are the ones in effect at this
            // moment, read after publishing was found enabled.
            workspace->exporting.exportDocument(*format, workspace->publishing.effectivePublishingPlatform(),
                                                workspace->publishing.effectivePublishingTheme());
        }
        return true;
    }
    if (action == QLatin1String("export:")) {
        // The plain export differs from the one above: it does not ask for publishing to be
        // enabled, and it passes the standard platform and the first theme of the list whatever is
        // selected.
        if (const auto format = parse(object, &exportFormatFromRawValue); format && workspace)
            workspace->exporting.exportDocument(*format, PreviewPlatform::standard, publishingThemeAllCases.front());
        return true;
    }
    if (action == QLatin1String("insertSlashCommand:")) {
        if (const auto command = parse(object, &slashCommandFromRawValue); command && workspace)
            workspace->formatting.insertSlashCommand(*command);
        return true;
    }
    if (action == QLatin1String("selectInterfaceTheme:")) {
        const auto raw = representedString(object);
        if (!raw)
            return true;
        if (workspace) {
            UserDefaults& defaults = workspace->defaults;
            // The theme is written before the rebuild is requested, because the Appearance marks
            // are read back from these same defaults.
            defaults.set(QStringLiteral("interfaceTheme"), *raw);
            defaults.synchronize();
        }
        requestMainMenuRebuild();
        return true;
    }
    if (action == QLatin1String("selectLanguage:")) {
        const auto language = parse(object, &appLanguageFromRawValue);
        if (!language)
            return true;
        // The language is switched before the rebuild is requested, since the bar takes its titles
        // from the current language. The rebuild itself waits: an action is still running here.
        if (workspace)
            workspace->commands.selectAppLanguage(*language);
        requestMainMenuRebuild();
        return true;
    }
    // Only names not listed above get this far, and performMenuAction() goes on with them.
    return false;
}

void AppMenuController::performApplicationAction(const QString& action)
{
    if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
        // A field with its own history comes first, and this works without a workspace. Otherwise
        // the step goes to the document; with neither a field nor a workspace nothing happens.
        if (QWidget* field = fieldWithOwnHistory(action))
            QMetaObject::invokeMethod(field, action.chopped(1).toLatin1().constData());
        else if (m_workspace && action == QLatin1String("undo:"))
            m_workspace->editing.undoFromEditor();
        else if (m_workspace)
            m_workspace->editing.redoFromEditor();
    } else if (action == QLatin1String("cut:") || action == QLatin1String("copy:") ||
               action == QLatin1String("paste:") || action == QLatin1String("selectAll:")) {
        // Unlike undo and redo, these have no fallback in the workspace: without an answering
        // widget they do nothing.
        sendToFocusWidget(action);
    } else if (action == QLatin1String("orderFrontStandardAboutPanel:")) {
        showAboutBox();
    } else if (action == QLatin1String("terminate:")) {
        // Calling an empty std::function throws, so a quit handler that was never set has to be
        // tested for.
        if (m_quitHandler)
            m_quitHandler();
    } else if (action == QLatin1String("toggleFullScreen:")) {
        // The pointer is a QPointer and turns null when the window is destroyed, hence the test
        // here and in the next branch.
        if (m_mainWindow)
            m_mainWindow->isFullScreen() ? m_mainWindow->showNormal() : m_mainWindow->showFullScreen();
    } else if (action == QLatin1String("performMiniaturize:")) {
        if (m_mainWindow)
            m_mainWindow->showMinimized();
    } else if (action == QLatin1String("openSettings:")) {
        showSettingsWindow();
    } else if (action == QLatin1String("openHelpGuide:")) {
        showHelpGuideWindow();
    }
    // checkForUpdates: this platform has no updater, so the check does nothing.
}

void AppMenuController::showAboutBox()
{
    const QString name = BuildSettings::applicationName;
    QString body = name;
    // The version goes on a second line, which is left out when the application has none set.
    if (!QCoreApplication::applicationVersion().isEmpty())
        body += QLatin1Char('\n') + QCoreApplication::applicationVersion();
    // about() returns once the box is closed, so the menu action counts as running for as long as
    // it is open.
    QMessageBox::about(m_mainWindow, name, body);
}

// Runs the actions that need a workspace, looked up by name. The represented object goes unused,
// hence the unnamed parameter; an action that needs it belongs in performRepresentedAction(). A
// name known to neither the table nor the branches below is ignored.
void AppMenuController::performWorkspaceAction(const MenuWorkspace& w, const QString& action, const QVariant&)
{
    using Action = std::function<void(const MenuWorkspace&)>;
    // Built on the first call and kept for the whole process, across changes of workspace. The
    // entries must therefore capture nothing: each works on the workspace passed to it, and a
    // captured reference to the outer one would dangle after this call.
    static const QHash<QString, Action> actions{
        {QStringLiteral("newDocument:"), [](const MenuWorkspace& w) { w.commands.newDocumentCommand(); }},
        {QStringLiteral("openDocument:"), [](const MenuWorkspace& w) { w.commands.openDocumentCommand(); }},
        {QStringLiteral("openProject:"), [](const MenuWorkspace& w) { w.commands.openProjectCommand(); }},
        {QStringLiteral("openContainingFolderAsProject:"),
         [](const MenuWorkspace& w) { w.commands.openContainingFolderAsProject(); }},
        {QStringLiteral("save:"), [](const MenuWorkspace& w) { w.documentSaves.saveCommand(); }},
        {QStringLiteral("reauthorizeFileAccess:"),
         [](const MenuWorkspace& w) { w.fileOperations.reauthorizeFileAccessCommand(); }},
        {QStringLiteral("saveAs:"), [](const MenuWorkspace& w) { w.documentSaves.saveAsCommand(); }},
        {QStringLiteral("saveToICloud:"), [](const MenuWorkspace& w) { w.documentSaves.saveToICloudCommand(); }},
        {QStringLiteral("renameDocument:"), [](const MenuWorkspace& w) { w.commands.renameActiveDocument(); }},
        {QStringLiteral("closeCurrentTab:"), [](const MenuWorkspace& w) { w.commands.closeCurrentTabCommand(); }},
        {QStringLiteral("closeAllTabs:"), [](const MenuWorkspace& w) { w.commands.closeAllTabsCommand(); }},
        {QStringLiteral("setDefaultMarkdownApp:"),
         [](const MenuWorkspace& w) { w.defaultApplication.setDefaultMarkdownAppCommand(); }},
        {QStringLiteral("copyMarkdown:"), [](const MenuWorkspace& w) { w.copies.copyMarkdown(); }},
        {QStringLiteral("copyAsRichText:"), [](const MenuWorkspace& w) { w.copies.copyAsRichText(); }},
        {QStringLiteral("runPreflight:"), [](const MenuWorkspace& w) { w.commands.runPreflight(); }},
        {QStringLiteral("printPreview:"), [](const MenuWorkspace& w) { w.exporting.printPreview(); }},
        {QStringLiteral("openFind:"), [](const MenuWorkspace& w) { w.find.openFind(); }},
        {QStringLiteral("insertImage:"), [](const MenuWorkspace& w) { w.commands.insertImage(); }},
        {QStringLiteral("authorizeImageAccess:"), [](const MenuWorkspace& w) { w.commands.authorizeImageAccess(); }},
        {QStringLiteral("selectPreviousTab:"), [](const MenuWorkspace& w) { w.commands.selectPreviousTab(); }},
        {QStringLiteral("selectNextTab:"), [](const MenuWorkspace& w) { w.commands.selectNextTab(); }},
        {QStringLiteral("toggleFocusMode:"), [](const MenuWorkspace& w) { w.commands.toggleFocusMode(); }},
        {QStringLiteral("toggleTypewriterMode:"), [](const MenuWorkspace& w) { w.commands.toggleTypewriterMode(); }},
        {QStringLiteral("openICloudLibraryAsProject:"),
         [](const MenuWorkspace& w) { w.commands.openICloudLibraryAsProject(); }},
        {QStringLiteral("revealICloudFolderInFinder:"),
         [](const MenuWorkspace& w) { w.commands.revealICloudFolderInFinder(); }},
        {QStringLiteral("showVersionHistory:"), [](const MenuWorkspace& w) { w.commands.showVersionHistory(); }},
        {QStringLiteral("showFileRecoveryManager:"),
         [](const MenuWorkspace& w) { w.fileRecovery.showFileRecoveryManager(); }},
        {QStringLiteral("newProjectFile:"), [](const MenuWorkspace& w) { w.commands.newProjectFile(std::nullopt); }},
        {QStringLiteral("newProjectFolder:"),
         [](const MenuWorkspace& w) { w.commands.newProjectFolder(std::nullopt); }},
        {QStringLiteral("closeOtherTabs:"),
         [](const MenuWorkspace& w) { w.documentOperations.closeOtherTabs(std::nullopt); }},
        {QStringLiteral("closeProject:"), [](const MenuWorkspace& w) { w.commands.closeProjectCommand(false); }},
        {QStringLiteral("closeProjectAndTabs:"), [](const MenuWorkspace& w) { w.commands.closeProjectCommand(true); }},
        {QStringLiteral("findNext:"), [](const MenuWorkspace& w) { w.find.findNextMatch(+1); }},
        {QStringLiteral("findPrevious:"), [](const MenuWorkspace& w) { w.find.findNextMatch(-1); }},
        {QStringLiteral("applyBold:"),
         [](const MenuWorkspace& w) {
             w.formatting.applyFormatCommand(WorkspaceFormatting::FormatCommand::bold, true);
         }},
        {QStringLiteral("applyItalic:"),
         [](const MenuWorkspace& w) {
             w.formatting.applyFormatCommand(WorkspaceFormatting::FormatCommand::italic, true);
         }},
        {QStringLiteral("refreshImages:"), [](const MenuWorkspace& w) { w.commands.refreshImages(); }},
        {QStringLiteral("openCommandPalette:"),
         [](const MenuWorkspace& w) { w.sheets.setIsCommandPaletteVisible(true); }},
        {QStringLiteral("goToLine:"),
         [](const MenuWorkspace& w) {
             // The prompt opens only if requireOpenDocument() agrees, so there is a document whose
             // lines it can go to.
             if (w.formattedEdits.requireOpenDocument())
                 w.sheets.setIsGoToLinePromptVisible(true);
         }},
        {QStringLiteral("showProjectInFinder:"),
         [](const MenuWorkspace& w) {
             // Without a selected project there is no address to show, and the result must not be
             // dereferenced.
             if (w.projects.selectedProject())
                 w.commands.revealInFinder(w.projects.selectedProject()->url);
         }},
    };
    // The name must match exactly, its closing colon included: "save" would not find "save:".
    const auto found = actions.constFind(action);
    if (found != actions.constEnd()) {
        found.value()(w);
        return;
    }
    // These two also ask this controller for a new bar, which the table's entries cannot do, as
    // they receive nothing but the workspace. The workspace call comes first, so that the bar is
    // built from the state it leaves behind.
    if (action == QLatin1String("togglePublishingTools:")) {
        w.publishing.togglePublishingTools();
        requestMainMenuRebuild();
    } else if (action == QLatin1String("copyPlatformContent:")) {
        w.copies.copyPlatformContent();
        requestMainMenuRebuild();
    }
}

} // namespace lumaroo
