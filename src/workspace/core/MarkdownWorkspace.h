#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/history/DocumentEditOrigin.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "platform/app/BuildSettings.h"
#include "platform/dialogs/Dialogs.h"
#include "workspace/core/ContentActionOrigin.h"
#include "workspace/core/DefaultMarkdownApplication.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/ProjectValues.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/tabs/AutosavedDraftWriter.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/EditorInputRecords.h"
#include "workspace/tabs/HistoryFailureChoice.h"
#include "workspace/tabs/WorkspaceChangeScope.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumaroo {

class AIController;
class AppLocalization;
class Clock;
class DelayedTaskRunner;
class Dialogs;
class DocumentSnapshotStore;
class WorkspaceHistory;
class WorkspaceTabs;
class WorkspaceLaunchRestore;
class WorkspaceSessionPersistence;
class UserDefaults;
class WorkspaceDerivedState;
class WorkspaceSheets;
class WorkspaceFind;
class WorkspaceEditing;
class WorkspaceFormattedEdits;
class WorkspaceEditorContent;
class WorkspaceProjects;
class WorkspaceCommands;
class WorkspaceCopies;
class WorkspaceDrafts;
class WorkspaceExport;
class WorkspaceStatus;
class WorkspaceLanguage;
class WritingPreferences;
class WorkspaceDefaultApplication;
class WorkspaceExternalChanges;
class WorkspaceFormatting;
class WorkspaceFileOperations;
class WorkspaceEditorRoutes;
class WorkspaceContext;
class WorkspaceFileRecovery;
class WorkspaceAssets;
class WorkspaceProjectedRecovery;
class WorkspaceEditorInputRecovery;
class WorkspaceSaving;
class WorkspaceSaveAssets;
class WorkspaceDocumentSaves;
class WorkspacePreservedCopies;
class WorkspacePublishing;
class WorkspaceAI;

// The one workspace of the application: the open tabs and the active one, the publishing and
// typography choices, the caches the preview, outline and status bar draw from, the status text,
// the flags of sheets and palettes, every delayed task, and the file stores and queues.
//
// The components announce their changes through the group signals on announcements(). The shell connects to those
// signals and to the requests it must carry out (rebuilding the menu). Main thread only; work on queues
// comes back through the event loop.
//
// The application creates one and passes it on; tests build theirs over an in-memory store, a
// manual clock and scripted dialogs.
class MarkdownWorkspace final : public QObject, public WorkspaceDocumentOperations {
public:
    // What the workspace works with; all must outlive it.
    struct Services {
        UserDefaults& defaults;
        DelayedTaskRunner& tasks;
        Dialogs& dialogs;
        AppLocalization& localization;
        const Clock& clock;
        BuildSettings build = BuildSettings::compiled();
        FileAccessServices fileAccess = FileAccessServices::platform();
        DefaultMarkdownApplication defaultApplication = DefaultMarkdownApplication();
        // The application encodes and stores the drafts on a queue; tests that read the store back at
        // once keep them on the calling thread.
        AutosavedDraftWriter::Thread draftWriting = AutosavedDraftWriter::Thread::caller;
        // The application asks the desktop which program opens Markdown off the main thread (a process or two,
        // up to a second on a busy desktop); tests that read the answer at once ask on the calling thread.
        bool asksDefaultApplicationInBackground = false;
        // The files the command line names, which the launch opens once its window shows: while one of them
        // is a Markdown document, the launch makes no welcome sample unless none of them opens.
        QList<QUrl> launchDocuments = {};
        // Hands a URL to the desktop's opener; tests give their own. Empty: the desktop's own.
        std::function<bool(const QUrl&)> systemURLOpener = {};
    };

    MarkdownWorkspace(Services services, WritingPreferences& preferences, QObject* parent = nullptr);
    ~MarkdownWorkspace() override;

    // One operation of the workspace, for as long as it lives: the signals of the groups it changed are
    // held and delivered once each, in the order of their first change, when the outermost operation
    // ends (the session, the editors' content, the schedules all changed by then).
    class Operation final {
    public:
        explicit Operation(MarkdownWorkspace& workspace) : m_workspace(workspace) { workspace.m_changeScope.enter(); }
        ~Operation() { m_workspace.endOperation(); }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        MarkdownWorkspace& m_workspace;
    };
    // The group signals: the workspace emits them, anyone listens.
    WorkspaceAnnouncements& announcements() const { return *m_announcements; }

    // Core.
    WritingPreferences& writingPreferences() const { return m_preferences; }
    // Which sheets, palettes and prompts show, and the writing modes.
    WorkspaceSheets& sheets() { return *m_sheets; }
    WorkspaceStatus& status() { return *m_status; }
    MarkdownEditorContentBoundary& editorContentBoundary() { return m_editorContentBoundary; }
    // The tab list, with the one writer of the tabs and the active tab.
    WorkspaceTabs& tabs() { return *m_tabs; }

    // The publishing and typography choices with their operations; announced as publishingChanged and
    // typographyChanged.
    WorkspacePublishing& publishing() { return *m_publishing; }

public:
    // The selected project and its tree, the recent projects and the project search, with their operations (the
    // tree's loads, the project search and the project-wide replace); their changes are announced as
    // projectsChanged.
    WorkspaceProjects& projects() { return *m_projects; }

    // The interface language and the mark that makes the views re-read their texts, with the adoption of a
    // newly chosen language; announced as languageChanged.
    WorkspaceLanguage& language() { return *m_language; }

public:
    // Files, external changes and start-up.

    // History persistence: the state of history writes, the launch restore's history read and the
    // document history manager.
    WorkspaceHistory& history() { return *m_history; }

    // The file operations that hold other work back while they run (recovery, moves, reauthorisation), with
    // what they go through.
    WorkspaceFileOperations& fileOperations() { return *m_fileOperations; }

    // The autosaved drafts of the tabs, their writer, their persist and their export.
    WorkspaceDrafts& drafts() { return *m_drafts; }

    // The one way a tab changes and the editors' content folded into the tabs, with the editors' input kept for
    // recovery; what it keeps is announced as recoveryChanged.
    WorkspaceEditorContent& editorContent() { return *m_editorContent; }

    // The editors' callbacks: caret, committed text, popup keys, typing, undo and redo, the list commands' check.
    WorkspaceEditing& editing() { return *m_editing; }

    // The guards of content actions (an open tab, an origin still in place) and the edits that put text of their
    // own over a range of the active tab.
    WorkspaceFormattedEdits& formattedEdits() { return *m_formattedEdits; }

    // Input an editor still held when it went away: the recovery copies and the missing input, with the
    // missing-input sheet announced as sheetsChanged.
    WorkspaceEditorInputRecovery& editorInputRecovery() { return *m_editorInputRecovery; }

    // The file recovery manager over the pending-save journal, with its operations; announced as
    // fileRecoveryChanged.
    WorkspaceFileRecovery& fileRecovery() { return *m_fileRecovery; }

    // Tabs.
    void newDocument() override;
    void openWelcomeSample() override;
    void switchToSession(QUuid id) override;
    void selectProjectForActiveDocument();
    // The open tabs stored for the next launch (their bookmarks, the unavailable paths, the active path), with
    // the bookmarks of tabs.
    WorkspaceSessionPersistence& sessionPersistence() { return *m_sessionPersistence; }

    // ---- Changes other programs make to the active tab's file, the prompt's answers and the copies they
    // keep, with their operations.
    WorkspaceExternalChanges& externalChanges() { return *m_externalChanges; }
    // True while a sheet, a prompt, a modal window or recovery input held nowhere else is up.
    bool hasBlockingPresentation() const override;
    // Starts access to the tab's file, the open project, the asset folder over the file's folder, the tab's
    // additional URLs and the extra URL; the function returned ends what started.
    std::function<void()> openSessionFileAccess(const DocumentSession& session, const std::optional<QUrl>& extraURL);

    // The store that writes the copies kept before an external-change answer and the panel that asks for
    // another place.
    WorkspacePreservedCopies& preservedCopies() { return *m_preservedCopies; }

    // The preview page, outline, preflight findings and counts of the active tab, with their refresh;
    // announced as derivedStateChanged.
    WorkspaceDerivedState& derivedState() { return *m_derivedState; }

    const Services& services() const { return m_services; }

    // Whether this program opens Markdown files on the desktop, and the offer to make it so.
    WorkspaceDefaultApplication& defaultApplication() { return *m_defaultApplication; }

    // The assistant with its operations and its controller; every change of its draft, result, settings or status
    // is told as aiChanged.
    WorkspaceAI& assistant() { return *m_ai; }

    // Find and replace in the active tab, the find bar's commands and the jumps, with the find state that belongs
    // to no tab; its changes are announced as editorModesChanged.
    WorkspaceFind& find() { return *m_find; }

    // Exporting and printing the active document, with their operations.
    WorkspaceExport& exporting() { return *m_export; }
    // Copying the active document for publishing, and the pasteboard copies go to.
    WorkspaceCopies& copies() { return *m_copies; }


    // Renaming the active document: a draft is saved under the name, a file moves with its tabs.
    void renameDocument(const QUrl& destination) override;

    // The command targets of the menus, the palette, the sidebar and the tab bar, with the windows of later
    // components they hand over to and the file manager's reveal.
    WorkspaceCommands& commands() { return *m_commands; }

    // Opening documents and projects: panels, files handed over by the file manager, drops and links.
    using WorkspaceDocumentOperations::closeOtherTabs;
    using WorkspaceDocumentOperations::openDocument;
    using WorkspaceDocumentOperations::openProject;
    // A tab read off the main thread for the file manager's open, or why it could not be.
    using ExternalOpenResult = std::variant<DocumentSession, std::exception_ptr>;
    bool openDocument(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin) override;
    void openProjectOrFile(const QUrl& url) override;
    void openDocumentsWithPanel() override;
    void openProjectWithPanel() override;
    void openExternalFiles(const QUrl& url) override;
    // A later launch's arguments as the single-instance guard hands them over: paths, in order.
    void openExternalArguments(const QStringList& arguments) override;
    void applyExternalOpenResult(const QUrl& url, quint64 generation, const ExternalOpenResult& result);
    void handleDroppedFile(const QUrl& url) override;
    void openLink(const QUrl& url) override;

    // Images into documents, the folders their images are read from, the visual editor's images, screen capture
    // and the repair of badly named image references, with their state; their changes are announced as
    // imagesChanged.
    WorkspaceAssets& assets() { return *m_assets; }

    // The tabs' editing routes and the visual editor's owner operations, with the registry of the route
    // controllers; the routes a tab shows are announced as displayedEditorRoutesChanged.
    WorkspaceEditorRoutes& editorRoutes() { return *m_editorRoutes; }

    bool openProject(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin) override;
    void closeProject(int closedCount, const ProjectFolder& folder, bool closedTabs) override;

    // Saving: the save commands and their panel defaults, the journaled save pipeline, autosave with its
    // failure record and the recent files, with the file layer the writes run on.
    WorkspaceDocumentSaves& documentSaves() { return *m_documentSaves; }
    // What saving keeps between saves: the autosave failure and timers, the recent files, a quit's wait for
    // its saves, where versions go and the asset folders granted to saves.
    WorkspaceSaving& saving() { return *m_saving; }
    // The asset folders a save carries, and the folders granted to saves with their stored bookmarks.
    WorkspaceSaveAssets& saveAssets() { return *m_saveAssets; }

    // History writes, closing tabs and quitting.
    HistoryFailureChoice askHistoryFailureDecision(bool isQuitting, bool canProceedWithoutCheckpoint);

    void closeTab(QUuid id) override;
    void closeOtherTabs(std::optional<QUuid> keptID) override;
    void closeAllTabs() override;
    void closeSessionsPersistingHistory(const QList<QUuid>& ids, std::function<void()> completion);

    bool canBeginDocumentOperation(bool report) override;
    // Starts a quit whose answer goes to `reply` (true: terminate).
    void handleApplicationShouldTerminate(std::function<void(bool)> reply);
    void finishTermination(bool reply);
    void handleApplicationWillTerminate();
    // The last persistence when no one can answer a question (the session is ending): drafts and
    // restorable history of every tab, without writing any document file. Returns once the history
    // writes have ended or `maximumWaitMilliseconds` have passed: false when the settings store, which
    // holds the drafts, could not be written.
    bool persistForForcedTermination(int maximumWaitMilliseconds);
    // The launch's read of persisted history.
    void beginHistoryLaunchRead();

    // ---- Unconfirmed input written to recovery records, and the actions on those records; announced as
    // recoveryChanged.
    WorkspaceProjectedRecovery& projectedRecovery() { return *m_projectedRecovery; }
    // The launch restore's bookmarks still to resolve, its start-up tab, and the projected-input recovery records.
    WorkspaceLaunchRestore& launchRestore() { return *m_launchRestore; }

    void applyStartupBookmarkResult(const QByteArray& bookmark, const ExternalOpenResult& result);

    // Tab-list upkeep.
    void finishClosingProjectTabs(const QSet<QUuid>& ids, int closedCount, std::function<void(int)> continuation);
    // ---- End of the launch restore.
    // The formatting commands, the article title, the shortcut bar's lines, tables and links, with their operations.
    WorkspaceFormatting& formatting() { return *m_formatting; }

private:
    // Steps of opening, the launch, closing and quitting: the front door runs them, no one else.
    // What depends on the tab list above it, after each write of the list or of the active tab.
    void keepInStepWithTabs();
    void keepInStepWithActiveTab(bool activeTabChanged);

    using Announcement = void (WorkspaceAnnouncements::*)();
    // Emits the group's signal now, or once the running operation ends.
    void announce(Announcement signal);
    void endOperation();
    WorkspaceChangeScope<Announcement> m_changeScope;
    // Made before every component and gone after them all, so that a component's last announcements still
    // reach the listeners.
    const std::unique_ptr<WorkspaceAnnouncements> m_announcements = std::make_unique<WorkspaceAnnouncements>();
    // The steps of opening, closing and quitting, and the launch's; gone after every component, whose callbacks
    // still reach them.
    class TabSteps;
    std::unique_ptr<TabSteps> m_tabSteps;
    class LaunchSteps;
    std::unique_ptr<LaunchSteps> m_launchSteps;

    Services m_services;
    WritingPreferences& m_preferences;
    MarkdownEditorContentBoundary m_editorContentBoundary;
    std::unique_ptr<WorkspaceTabs> m_tabs;
    // The components come before the queues, the drafts with their writer and the assistant, so that those,
    // which may still call back into the workspace while they wind down, go first.
    std::unique_ptr<WorkspaceSheets> m_sheets;
    std::unique_ptr<WorkspaceProjects> m_projects;
    std::unique_ptr<WorkspaceSaving> m_saving;
    std::unique_ptr<WorkspaceHistory> m_history;
    std::unique_ptr<WorkspaceStatus> m_status;
    // What the components work with; over the status and the tabs, before every component given it.
    std::unique_ptr<WorkspaceContext> m_context;
    std::unique_ptr<WorkspacePublishing> m_publishing;
    std::unique_ptr<WorkspaceDerivedState> m_derivedState;
    std::unique_ptr<WorkspaceFind> m_find;
    std::unique_ptr<WorkspaceEditing> m_editing;
    std::unique_ptr<WorkspaceEditorContent> m_editorContent;
    std::unique_ptr<WorkspaceFormattedEdits> m_formattedEdits;
    std::unique_ptr<WorkspaceFileOperations> m_fileOperations;
    std::unique_ptr<WorkspaceLaunchRestore> m_launchRestore;
    std::unique_ptr<WorkspaceSessionPersistence> m_sessionPersistence;
    std::unique_ptr<WorkspacePreservedCopies> m_preservedCopies;
    std::unique_ptr<WorkspaceDocumentSaves> m_documentSaves;
    std::unique_ptr<WorkspaceExternalChanges> m_externalChanges;
    std::unique_ptr<WorkspaceSaveAssets> m_saveAssets;
    std::unique_ptr<WorkspaceFileRecovery> m_fileRecovery;
    std::unique_ptr<WorkspaceEditorRoutes> m_editorRoutes;
    std::unique_ptr<WorkspaceProjectedRecovery> m_projectedRecovery;
    std::unique_ptr<WorkspaceEditorInputRecovery> m_editorInputRecovery;
    std::unique_ptr<WorkspaceAssets> m_assets;
    std::unique_ptr<WorkspaceDefaultApplication> m_defaultApplication;
    std::unique_ptr<WorkspaceFormatting> m_formatting;
    std::unique_ptr<WorkspaceExport> m_export;
    std::unique_ptr<WorkspaceCopies> m_copies;
    std::unique_ptr<WorkspaceLanguage> m_language;
    std::unique_ptr<WorkspaceCommands> m_commands;
    std::unique_ptr<WorkspaceDrafts> m_drafts;
    std::unique_ptr<WorkspaceAI> m_ai;
};

} // namespace lumaroo
