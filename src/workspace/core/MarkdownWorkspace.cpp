/*
 * Builds the workspace out of its components and joins them together. The constructor makes them
 * one after another; a component made earlier is handed over by reference, and one made later is
 * reached through a lambda that looks the member up when it runs, which lets components depend on
 * one another in circles. Once the wiring is complete, the launch sequence runs. State changes
 * come back as signals through announce, which the change scope can hold until endOperation
 * delivers them. The two keepInStep functions are the tabs' upkeep and drop state that belonged to
 * another tab.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/assets/MarkdownDraftImageMigration.h"
#include "workspace/assets/MarkdownDraftProjectImages.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QDesktopServices>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lumaroo {

// The services are moved into m_services first, so the rest of the list reads m_services and not
// the emptied parameter. Members are initialized in the order of their declarations, whatever the
// order here, so moving a declaration can hand a component a reference to one not yet made:
// m_context takes *m_status and *m_tabs, and m_derivedState and m_find take *m_context. The
// lambdas may name members made much later, such as m_publishing and m_documentSaves, because they
// look them up when called; none of them may run before that member exists.
MarkdownWorkspace::MarkdownWorkspace(Services services, WritingPreferences& preferences, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_preferences(preferences),
      m_tabs(std::make_unique<WorkspaceTabs>(
          m_services.localization,
          WorkspaceTabs::Upkeep{[this] { keepInStepWithTabs(); },
                                [this](bool activeTabChanged) { keepInStepWithActiveTab(activeTabChanged); }})),
      m_sheets(std::make_unique<WorkspaceSheets>(
          WorkspaceSheets::Announcements{[this] { announce(&WorkspaceAnnouncements::sheetsChanged); },
                                         [this] { announce(&WorkspaceAnnouncements::editorModesChanged); },
                                         [this] { announce(&WorkspaceAnnouncements::sessionsChanged); }})),
      m_saving(std::make_unique<WorkspaceSaving>(
          m_services.tasks, [this] { announce(&WorkspaceAnnouncements::statusChanged); },
          [this] { announce(&WorkspaceAnnouncements::projectsChanged); })),
      m_status(std::make_unique<WorkspaceStatus>(localizedString(QStringLiteral("status.ready")),
                                                 [this] { announce(&WorkspaceAnnouncements::statusChanged); })),
      m_context(std::make_unique<WorkspaceContext>(
          WorkspaceContext::ChangeScope{[this] { m_changeScope.enter(); }, [this] { endOperation(); }}, *m_status,
          m_services.clock, m_services.fileAccess, m_services.localization, m_services.dialogs, *m_tabs)),
      m_derivedState(std::make_unique<WorkspaceDerivedState>(
          *m_context, m_services.tasks, m_services.defaults,
          WorkspaceDerivedState::Callbacks{
              .activeTab = [this]() -> const DocumentSession* {
                  // Gives the derived state the tab in front, or nullptr when no tab is active.
                  // The pointer leads into the tab list itself and not to a copy, so it is good
                  // for reading at once and not for keeping across a change to the list.
                  const std::optional<qsizetype> index = m_tabs->activeSessionIndex();
                  return index ? &m_tabs->sessions()[*index] : nullptr;
              },
              .publishingPlatform = [this] { return m_publishing->effectivePublishingPlatform(); },
              .publishingTheme = [this] { return m_publishing->effectivePublishingTheme(); },
              .exportTemplate = [this] { return m_publishing->selectedExportTemplate(); },
              .disabledPreflightRuleIDs = [this] { return m_publishing->disabledPreflightRuleIDs(); },
              .documentFolder = [this] { return m_projects->activeDocumentDirectoryURL(); },
              .projectFolder =
                  [this] {
                      // Wrapping the URL in std::optional gives the two branches of the
                      // conditional a common type; a bare QUrl and std::nullopt have none. Without
                      // a selected project the answer is nullopt, and the other components below
                      // that ask for the project folder get the same answer.
                      return m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url)
                                                           : std::nullopt;
                  },
              .assetFolderAccessURL =
                  [this](const std::optional<QUrl>& folder) { return saving().assetFolderAccessURL(folder); },
              .imageAccessURLs = [this](const std::optional<QUrl>& folder,
                                        const QString& text) { return saving().imageAccessURLs(folder, text); },
              .refreshRequested =
                  [this](bool debounced, bool bumpPreviewRevision) {
                      // Emitted directly, since announce takes signals without arguments and this
                      // one carries two. The change scope therefore does not hold it back, and a
                      // receiver can hear it in the middle of an operation.
                      emit m_announcements->derivedStateRefreshRequested(debounced, bumpPreviewRevision);
                  },
              .computationFinished =
                  [this](bool applied) { emit m_announcements->derivedStateComputationFinished(applied); },
          },
          [this] { announce(&WorkspaceAnnouncements::derivedStateChanged); })),
      m_find(std::make_unique<WorkspaceFind>(
          *m_context, m_services.tasks, m_services.defaults, WorkspaceFind::Components{*m_sheets},
          WorkspaceFind::Callbacks{
              .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
              .confirmEditorContent =
                  [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
              .updateSession =
                  [this](QUuid id, const WorkspaceEditorContent::SessionChange& change) {
                      return m_editorContent->updateSession(id, change);
                  },
              .replaceSessionText =
                  [this](const QString& text, DocumentSession& session) {
                      // The empty range merely fills the place of the selection after the edit,
                      // while true asks for the session's own selection to be kept, so find and
                      // replace has no caret position to work out. The origin marks the change for
                      // code that tells edits apart by where they came from.
                      m_formattedEdits->replaceSessionText(text, session, {}, true, DocumentEditOrigin::findReplace);
                  },
              .refreshDerivedState = [this] { m_derivedState->scheduleDerivedStateRefresh(true, false); },
              .scheduleSaves =
                  [this] {
                      // A replacement needs both schedules: the draft one for the autosaved copy
                      // of the tab and the auto-save one for the document's file. With one left
                      // out, that copy would fall behind until some other edit schedules it.
                      m_drafts->scheduleAutosavedDraftPersist();
                      m_documentSaves->scheduleAutoSave();
                  },
          },
          [this] { announce(&WorkspaceAnnouncements::editorModesChanged); })),
      m_launchRestore(
          std::make_unique<WorkspaceLaunchRestore>([this] { announce(&WorkspaceAnnouncements::recoveryChanged); })),
      m_preservedCopies(std::make_unique<WorkspacePreservedCopies>())

{
    // First, so that the launch's steps are there before anything built below can call them.
    m_launchSteps = std::make_unique<LaunchSteps>(*this);
    // The callbacks below for closing tabs, asking about unsaved ones and opening a recovery draft
    // go through m_tabSteps, so it is made here with the launch steps, ahead of the components
    // that hold those callbacks.
    m_tabSteps = std::make_unique<TabSteps>(*this);
    // One test shared by the history and the drafts, copied into both callback sets, so that the
    // two agree on what counts as an untouched sample. The text alone decides in the first half: a
    // tab whose text equals the demo document counts wherever it came from. Failing that, the tab
    // list is asked about its initial sample, with the session as well as the text.
    const auto isUntouchedSampleText = [this](const DocumentSession& session, const QString& text) {
        return text == demoDocumentText() || m_tabs->isUntouchedInitialSampleDocument(session, text);
    };
    // Three of these callbacks name m_history or m_drafts, which are still null at this point:
    // setHistoryPersistenceNotice, persistDraftsNow and scheduleDraftPersist. They must not run
    // until those members are made; calling one from this component's constructor would
    // dereference a null pointer.
    m_sessionPersistence = std::make_unique<WorkspaceSessionPersistence>(
        *m_context, m_services.defaults, WorkspaceSessionPersistence::Components{*m_launchRestore},
        WorkspaceSessionPersistence::Callbacks{
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .setHistoryPersistenceNotice =
                [this](QString notice) { m_history->setHistoryPersistenceNotice(std::move(notice)); },
            .persistDraftsNow =
                [this] {
                    // The waiting draft write is cancelled before the immediate one, since it
                    // could otherwise fire later and write the drafts a second time.
                    m_saving->autosavedDraftPersistTask().cancel();
                    m_drafts->persistAutosavedSessionDrafts();
                },
            .scheduleDraftPersist = [this] { m_drafts->scheduleAutosavedDraftPersist(); },
        });
    // Made once the context is: its declaration stays before the context's, so that it goes last of the two.
    m_history = std::make_unique<WorkspaceHistory>(
        *m_context, WorkspaceHistory::Components{*m_sheets, *m_saving},
        WorkspaceHistory::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .prepareRoutes =
                [this](QUuid documentID) { return m_editorRoutes->prepareExperimentalRoutesForDocument({documentID}); },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .setActiveSessionID = [this](QUuid id) { m_tabs->setActiveSessionID(id); },
            .persistSessionState = [this] { m_sessionPersistence->persistSessionState(true); },
            .reattachedTabApplied =
                [this] {
                    // What was computed from the tab's earlier state is brought up to date here:
                    // search matches, then derived state, then the stored session list and the
                    // drafts. The external changes component runs the same four steps in its
                    // refreshAfterLoad callback, so a step added to one list probably belongs in
                    // the other.
                    m_find->refreshSearchMatches(false);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                    m_sessionPersistence->persistOpenSessionsTimed();
                    m_drafts->scheduleAutosavedDraftPersist();
                },
            .makeSessionBookmarkData =
                [this](const DocumentSession& session) {
                    return m_sessionPersistence->makeSessionBookmarkData(session);
                },
            .shareSessionBookmark =
                [this](const QByteArray& data, const DocumentSession& session) {
                    m_sessionPersistence->shareSessionBookmark(data, session);
                },
            .isUntouchedSampleText = isUntouchedSampleText,
            .tabTitle = [this](const DocumentSession& session) { return m_tabs->tabTitle(session); },
            .replaceActiveText =
                [this](DocumentTextRange range, const QString& text) {
                    // Puts recovered text into the active document as an edit like others. The
                    // selection afterwards is asked to be at the start, {0, 0}, and the recovery
                    // origin sets this edit apart from the formatting, AI and find-and-replace
                    // edits, which pass their own.
                    return m_formattedEdits->applyFormattingReplacement(range, text, DocumentTextRange{0, 0}, true,
                                                                        DocumentEditOrigin::recovery);
                },
            // Read at each call: tests put their own revealer in once the workspace is made.
            .revealFolder = [this](const QUrl& folder) { m_commands->showInFileManager(folder); },
            .historyWritten = [this] { emit m_announcements->historyChanged(); },
        },
        [this] { announce(&WorkspaceAnnouncements::historyChanged); },
        [this] { announce(&WorkspaceAnnouncements::statusChanged); },
        [this] { announce(&WorkspaceAnnouncements::sheetsChanged); });
    // The drafts hold a reference to the persist task that m_saving gives out. The same task is
    // cancelled in persistDraftsNow above, so both places must go on using that one object; a task
    // of the drafts' own would not be stopped there. m_history is taken by reference too, which is
    // why this comes after it.
    m_drafts = std::make_unique<WorkspaceDrafts>(
        *m_context, m_services.defaults, m_services.draftWriting, m_saving->autosavedDraftPersistTask(),
        WorkspaceDrafts::Components{*m_history},
        WorkspaceDrafts::Callbacks{
            .isUntouchedSampleText = isUntouchedSampleText,
            .tabTitle = [this](const DocumentSession& session) { return m_tabs->tabTitle(session); },
            .panelStartingFolder = [this] { return m_documentSaves->panelStartingFolder(); },
        });
    // Needs m_saving and m_history already made, since both are dereferenced here, and is itself
    // passed by reference to the document saves, the formatted edits, the external changes and
    // several others below, so it cannot move down past them. The reloadImages callback raises the
    // image revision by one, from 4 to 5 for example, which marks images loaded under the old
    // number as out of date.
    m_fileOperations = std::make_unique<WorkspaceFileOperations>(
        *m_context, WorkspaceFileOperations::Components{*m_saving, *m_history},
        WorkspaceFileOperations::Callbacks{
            .confirmEditorContent =
                [this](QUuid documentID, bool report) {
                    // The caller chooses the report flag here, while the history, external changes
                    // and project callbacks fix it to true.
                    return m_editorContent->confirmEditorContent(documentID, report);
                },
            .canBeginDocumentOperation = [this] { return canBeginDocumentOperation(true); },
            .selectedProjectURL =
                [this] {
                    return m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url)
                                                         : std::nullopt;
                },
            .fileRecoveryJournalDidChange = [this] { m_fileRecovery->fileRecoveryJournalDidChange(); },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .updateSession =
                [this](QUuid id, const WorkspaceEditorContent::SessionChange& change) {
                    return m_editorContent->updateSession(id, change);
                },
            .persistSessionState = [this] { m_sessionPersistence->persistSessionState(true); },
            .makeSessionBookmarkData =
                [this](const DocumentSession& session) {
                    return m_sessionPersistence->makeSessionBookmarkData(session);
                },
            .reloadImages = [this] { m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1); },
            .refreshDerivedState = [this] { m_derivedState->scheduleDerivedStateRefresh(false, false); },
            .saveFailureMessage =
                [this](const std::exception_ptr& error) { return m_documentSaves->saveFailureMessage(error); },
            .referencedAssetFilePaths =
                [](const QString& text, const QUrl& documentURL) {
                    // Needs no capture: the paths are worked out from the text and the document
                    // URL passed in, not from the active tab, so this also serves a document that
                    // is not in front.
                    return referencedAssetFilePaths(text, documentURL);
                },
        },
        [this] { announce(&WorkspaceAnnouncements::fileOperationsChanged); });
    // Stands between the file operations, which it takes by reference, and the edits, which
    // schedule saves on it. The asset copying, the projects, the formatted edits and the file
    // recovery are made further down and are reached through callbacks. A save started before the
    // end of this constructor would meet null members there.
    m_documentSaves = std::make_unique<WorkspaceDocumentSaves>(
        *m_context, m_services.defaults, WorkspaceDocumentSaves::Components{*m_saving, *m_fileOperations, *m_history},
        WorkspaceDocumentSaves::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID, bool report) {
                    return m_editorContent->confirmEditorContent(documentID, report);
                },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) {
                    // Capturing and verifying are two halves of one check and have to be wired to
                    // the same component: an origin taken by captureContentActionOrigin just above
                    // is handed back here. The other components that get this pair are wired in
                    // the same way.
                    return m_formattedEdits->verifyContentActionOrigin(origin);
                },
            .selectedProjectURL =
                [this] {
                    return m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url)
                                                         : std::nullopt;
                },
            .reloadProjectTree = [this] { m_projects->loadSelectedProjectTreeInBackground(); },
            .existingAssetFolder = [this] { return m_saveAssets->existingAssetFolder(); },
            .copyAssetFoldersForSave =
                [this](QUuid documentID, const std::optional<QUrl>& sourceURL, const QUrl& destination,
                       const std::optional<QUrl>& sourceAssetFolder) {
                    // The source URL and the source asset folder are both optional, so a document
                    // that has no earlier file or no asset folder can be saved through the same
                    // callback as one that has them.
                    m_saveAssets->copyAssetFoldersForSave(documentID, sourceURL, destination, sourceAssetFolder);
                },
            .migrateDraftAssetsForSave =
                [this](QUuid documentID, const QUrl& destination) {
                    // Takes no source folder from the caller: m_saveAssets finds the draft images
                    // through its own draftAssetDirectory callback, set further down.
                    m_saveAssets->migrateDraftAssetsForSave(documentID, destination);
                },
            .offerSaveAsAfterFailedSave =
                [this](QUuid documentID, const QString& failure) {
                    // Passes the whole workspace, unlike the neighbouring callbacks, because this
                    // is a free function that belongs to none of the components and works on the
                    // workspace from outside them.
                    unsavable::offerSaveAsAfterFailedSave(*this, documentID, failure);
                },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .makeSessionBookmarkData =
                [this](const DocumentSession& session) {
                    return m_sessionPersistence->makeSessionBookmarkData(session);
                },
            .shareSessionBookmark =
                [this](const QByteArray& data, const DocumentSession& session) {
                    m_sessionPersistence->shareSessionBookmark(data, session);
                },
            .persistSessionState = [this] { m_sessionPersistence->persistSessionState(true); },
            .persistOpenSessionsTimed = [this] { m_sessionPersistence->persistOpenSessionsTimed(); },
            .refreshDerivedState = [this] { m_derivedState->scheduleDerivedStateRefresh(false, false); },
            .scheduleAutosavedDraftPersist = [this] { m_drafts->scheduleAutosavedDraftPersist(); },
            .persistAutosavedSessionDrafts = [this] { m_drafts->persistAutosavedSessionDrafts(); },
            .closeTab = [this](QUuid documentID) { closeTab(documentID); },
            .persistTerminationHistory = [this] { m_tabSteps->persistTerminationHistory(); },
            .fileRecoveryJournalDidChange = [this] { m_fileRecovery->fileRecoveryJournalDidChange(); },
            .fileRecoveryErrorMessage =
                [this](const std::exception_ptr& error) {
                    // The folder of pending saves is asked for when a message is made and not
                    // stored at construction, so the message goes by the folder in use at that
                    // time.
                    return fileRecoveryErrorMessage(error, m_documentSaves->pendingFileSavesDirectory(),
                                                    m_services.localization);
                },
            .fileSystemErrorReason = [this](int code) { return fileSystemErrorReason(code, m_services.localization); },
        });
    // Made once everything an applied edit schedules is; the components made before it reach it only through
    // callbacks, which no constructor runs.
    m_formattedEdits = std::make_unique<WorkspaceFormattedEdits>(
        *m_context,
        WorkspaceFormattedEdits::Components{*m_fileOperations, *m_find, *m_derivedState, *m_drafts, *m_documentSaves},
        WorkspaceFormattedEdits::Callbacks{
            .updateSession =
                [this](QUuid id, const WorkspaceEditorContent::SessionChange& change) {
                    // Part of a circle of three: m_editorContent takes *m_editing, whose
                    // replaceSessionText calls m_formattedEdits, which updates the session through
                    // m_editorContent again. The circle can be constructed because this link is a
                    // lambda; turning it into a plain reference would need m_editorContent to
                    // exist already.
                    return m_editorContent->updateSession(id, change);
                },
            .confirmEditorContent =
                [this](QUuid documentID, bool report) {
                    return m_editorContent->confirmEditorContent(documentID, report);
                },
            .documentText = [this](QUuid documentID) { return m_editorContent->documentText(documentID); },
            .selectedProjectURL =
                [this] {
                    return m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url)
                                                         : std::nullopt;
                },
        });
    // Takes documentFileIO() from m_documentSaves at once and not through a lambda, so it has to
    // be made after that component. The preserved copies were made in the initializer list and are
    // handed to this component alone.
    m_externalChanges = std::make_unique<WorkspaceExternalChanges>(
        *m_context, m_documentSaves->documentFileIO(),
        WorkspaceExternalChanges::Components{*m_history, *m_fileOperations, *m_saving, *m_preservedCopies},
        WorkspaceExternalChanges::Callbacks{
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .hasBlockingPresentation = [this] { return hasBlockingPresentation(); },
            .openSessionFileAccess =
                [this](const DocumentSession& session, const std::optional<QUrl>& extraURL) {
                    // Here extraURL lets the caller name one more location besides the session
                    // itself; the assets wiring further down has no use for it and passes nullopt.
                    return openSessionFileAccess(session, extraURL);
                },
            .settleEditorRoutesForReplacement =
                [this](QUuid documentID) { return m_editorRoutes->settleEditorRoutesForReplacement(documentID); },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .replaceEditorContent =
                [this](QUuid documentID, const QString& before, const QString& after, DocumentTextRange selection) {
                    // Goes to the editor boundary directly, the same object that m_editorContent,
                    // the two editor recovery components, the AI and the editor routes hold, so
                    // the new text reaches the editors through one place. The old text is passed
                    // along with the new one and the selection that goes with it.
                    m_editorContentBoundary.replaceContent(documentID, before, after, selection, std::nullopt);
                },
            .clearAutoSaveFailure = [this](QUuid documentID) { m_documentSaves->clearAutoSaveFailure(documentID); },
            .scheduleAutoSave = [this] { m_documentSaves->scheduleAutoSave(); },
            .refreshAfterLoad =
                [this] {
                    // Repeats the steps taken after history reattaches a tab. Search matches and
                    // derived state depend on the text that has just been loaded; the stored
                    // session list and the draft follow, so that what is on disk catches up with
                    // the load.
                    m_find->refreshSearchMatches(false);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                    m_sessionPersistence->persistOpenSessionsTimed();
                    m_drafts->scheduleAutosavedDraftPersist();
                },
            .journalAndStartSave =
                [this](QUuid documentID, const QUrl& destination) {
                    return m_documentSaves->journalAndStartSave(documentID, destination, std::nullopt);
                },
        },
        [this] { announce(&WorkspaceAnnouncements::statusChanged); });
    // The slash commands are known to this component by number. Its slashCommandCount gives the
    // size of slashCommandAllCases, and insertSlashCommand uses the index on that list as it
    // comes, so an index has to lie between 0 and the count less one: with ten entries, 9 is the
    // last. Adding or reordering entries changes what a number means. The insertion goes through
    // m_formatting, which is made much later, so no command can be inserted during construction.
    m_editing = std::make_unique<WorkspaceEditing>(
        *m_context, m_services.tasks,
        WorkspaceEditing::Components{*m_sheets, *m_fileOperations, *m_find, *m_derivedState, *m_drafts,
                                     *m_documentSaves},
        WorkspaceEditing::Callbacks{
            .updateSession =
                [this](QUuid documentID, const WorkspaceEditorContent::SessionChange& change) {
                    return m_editorContent->updateSession(documentID, change);
                },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .replaceSessionText =
                [this](const QString& text, DocumentSession& session, DocumentTextRange selectionAfter,
                       bool keepsSessionSelection, DocumentEditOrigin origin) {
                    // Passes all five arguments through, where find and replace fixes the
                    // selection and the origin: editing decides for each change whether to give a
                    // selection of its own or keep the session's.
                    m_formattedEdits->replaceSessionText(text, session, selectionAfter, keepsSessionSelection, origin);
                },
            .confirmEditorContent =
                [this](QUuid documentID, bool report) {
                    return m_editorContent->confirmEditorContent(documentID, report);
                },
            .activeSelectionRange = [this] { return m_formattedEdits->activeSelectionRange(); },
            .documentText = [this](QUuid documentID) { return m_editorContent->documentText(documentID); },
            .refreshActiveAssetBaseline = [this] { m_assets->refreshActiveAssetBaseline(); },
            .slashCommandCount = [] { return int(slashCommandAllCases.size()); },
            .insertSlashCommand = [this](int index) { m_formatting->insertSlashCommand(slashCommandAllCases[index]); },
        },
        [this] { announce(&WorkspaceAnnouncements::editorModesChanged); });
    // Made once the editing it commits an editor's text through is; the components before it reach it only through
    // callbacks, at call time.
    m_editorContent = std::make_unique<WorkspaceEditorContent>(
        *m_context,
        WorkspaceEditorContent::Components{m_editorContentBoundary, *m_editing, *m_history, *m_launchRestore},
        WorkspaceEditorContent::Callbacks{
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .isPersistingProjectedRecovery = [this] { return m_projectedRecovery->isPersistingProjectedRecovery(); },
            .persistRecoveryOnNextTurn =
                [this] {
                    // Queued even when caller and receiver share a thread, so the recovery records
                    // are written after the current call has unwound and not in the middle of the
                    // change that asked for it.
                    QMetaObject::invokeMethod(
                        this,
                        [weak = QPointer<MarkdownWorkspace>(this)] {
                            // The weak pointer is null once the workspace has gone, and then there
                            // is nothing left to write.
                            if (weak)
                                weak->projectedRecovery().persistProjectedRecoveryRecords();
                        },
                        Qt::QueuedConnection);
                },
            .clearRestoreOnLaunchFlags =
                [this](const std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot>& records) {
                    // m_launchSteps is made at the very start of the constructor's body, so this
                    // callback already works for records that are cleared during the launch
                    // sequence.
                    m_launchSteps->clearRestoreOnLaunchFlags(records);
                },
            .forEachLiveSourceInput =
                [this](const std::function<void(const MarkdownEditorContentBoundary::Registration&,
                                                const MarkdownEditorContentSnapshot&)>& visit) {
                    // Goes through the live routes and visits those that have a source
                    // registration at this moment; the others are skipped, so visit may not run at
                    // all. The registration and the snapshot come out of the same answer and
                    // therefore belong together, which two separate questions to the controller
                    // would not ensure.
                    for (const std::shared_ptr<MacEditorRouteController>& controller : m_editorRoutes->liveRoutes()) {
                        if (const std::optional<MacEditorRouteController::SourceRegistration> pending =
                                controller->routeSourceRegistration())
                            visit(pending->registration, pending->snapshot);
                    }
                },
        },
        [this] { announce(&WorkspaceAnnouncements::recoveryChanged); });
    // The work on image references is wired in as plain functions of the text and folders they are
    // given, so this component can be run with other rules for them. The project folder, the edit
    // origins and the session update come from the workspace, and the session update is what
    // brings changed references back into the open tab.
    m_saveAssets = std::make_unique<WorkspaceSaveAssets>(
        *m_context, m_services.defaults,
        WorkspaceSaveAssets::Components{*m_saving, *m_history, *m_find, *m_derivedState},
        WorkspaceSaveAssets::Callbacks{
            .selectedProjectURL =
                [this] {
                    return m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url)
                                                         : std::nullopt;
                },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) { return m_formattedEdits->verifyContentActionOrigin(origin); },
            .updateSession =
                [this](QUuid id, const WorkspaceEditorContent::SessionChange& change) {
                    return m_editorContent->updateSession(id, change);
                },
            .persistAutosavedSessionDrafts = [this] { m_drafts->persistAutosavedSessionDrafts(); },
            .reloadImages = [this] { m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1); },
            .referencedAssetFilePaths =
                [](const QString& text, const QUrl& documentURL) {
                    return referencedAssetFilePaths(text, documentURL);
                },
            .draftAssetDirectory = [] { return MarkdownDraftImageMigration::draftAssetDirectory(); },
            .migrateDraftImages =
                [](const QString& text, const QUrl& draftFolder, const QUrl& destination) {
                    // Passes on the patches and leaves the rest of the result behind. They are
                    // also the form that mapUTF16Offset below takes, so a position in the old text
                    // can be carried over the very edits that are applied to it.
                    return MarkdownDraftImageMigration::migrateDraftImages(text, draftFolder, destination).patches;
                },
            .rebasedProjectImageReferences =
                [](const QString& text, const QList<QUrl>& linkBases, const QUrl& imageFolder,
                   const QUrl& destination) {
                    // A relative link can be meant from more than one folder, so the bases come as
                    // a list, with the folder of the images and the new place of the document
                    // beside it.
                    return MarkdownDraftProjectImages::rebasedReferences(text, linkBases, imageFolder, destination);
                },
            .mapUTF16Offset =
                [](qint64 offset, const QList<DocumentTextPatch>& patches) {
                    // Offsets are counted in UTF-16 units, as QString counts them, so an emoji
                    // outside the basic plane takes two. An offset counted in whole characters
                    // would land too early in a text that has one before it.
                    return MarkdownDraftImageMigration::mapUTF16Offset(offset, patches);
                },
        });
    // The editor routes and the text held in open editors can change between two calls, so the
    // busy state, the routes and the retained inputs are callbacks answered afresh at each call.
    // Launch restore, history and the boundary stay the same objects and are plain references. The
    // routes are made much later as well, so a reference to them could not be given here.
    m_projectedRecovery = std::make_unique<WorkspaceProjectedRecovery>(
        *m_context, WorkspaceProjectedRecovery::Components{*m_launchRestore, *m_history, m_editorContentBoundary},
        WorkspaceProjectedRecovery::Callbacks{
            .isProjectedRecoveryBusy = [this] { return m_editorRoutes->isProjectedRecoveryBusy(); },
            .retainedSourceInputs =
                [this](bool collect) {
                    // Collecting has to come before reading: it takes in what the source editors
                    // hold at this moment, and the inputs returned afterwards then include that
                    // text. With collect false the caller gets what was retained earlier.
                    if (collect)
                        m_editorContent->collectSourceEditorInput();
                    return m_editorContent->retainedSourceInputs();
                },
            .confirmEditorContent =
                [this](QUuid documentID, bool report) {
                    return m_editorContent->confirmEditorContent(documentID, report);
                },
            .setActiveSessionID = [this](QUuid documentID) { m_tabs->setActiveSessionID(documentID); },
            .sourceRouteOf = [this](QUuid documentID) -> std::optional<WorkspaceProjectedRecovery::SourceRoute> {
                // Finds the first usable source editor of the document. A route is passed over
                // when it belongs to another document, when its surface has gone, or when the
                // surface has no content registration. The search then goes on instead of giving
                // up, since another route may show the same document.
                for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes()) {
                    if (route->documentID != documentID)
                        continue;
                    // The controller holds its surface weakly, so the surface may be gone while
                    // the controller is still in the list. The locked pointer keeps it alive for
                    // the rest of this pass.
                    const std::shared_ptr<MacEditorRouteSurface> surface = route->source.lock();
                    if (!surface)
                        continue;
                    if (const std::optional<MarkdownEditorContentBoundary::Registration> source =
                            surface->contentRegistration())
                        return WorkspaceProjectedRecovery::SourceRoute{
                            *source, [route](const MarkdownWorkspaceEditingState::EditorRevision& revision) {
                                // The lambda captures the shared pointer itself, which keeps this
                                // controller alive for as long as the returned source route is
                                // kept, even if the route leaves the live list in the meantime.
                                route->routeReturnToSource(revision);
                            }};
                }
                // An ordinary outcome and not a failure: a document can be open in a tab without a
                // source editor registered for it.
                return std::nullopt;
            },
            .flushStagedRecoverySources =
                [this] {
                    // Runs over the live routes of all documents and asks for no confirmation. The
                    // editor input recovery below is wired to a narrower form, which takes one
                    // document and a function that confirms what was read.
                    for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes())
                        route->flushStagedRecoverySource();
                },
            .openDraftTab = [this](const DocumentSession& tab) { m_tabSteps->openRecoveryDraftTab(tab); },
            // Read at each call: tests put their own clipboard in once the workspace is made.
            .copyText =
                [this](const QString& text) {
                    // A missing clipboard is answered with false, so that the caller does not take
                    // the text as copied. The clipboard belongs to m_copies, which is made later,
                    // one more reason to look it up here and not at construction.
                    Pasteboard* pasteboard = m_copies->pasteboard();
                    if (!pasteboard)
                        return false;
                    // Replaces whatever the clipboard held; the second part of the contents is
                    // left unset, so the text goes in by itself.
                    pasteboard->replaceContents({text, std::nullopt});
                    return true;
                },
            .documentHistoryDirectory = [this] { return m_history->documentHistoryDirectoryURL(); },
            .announceWorkspaceChange = [this] { emit m_announcements->workspaceChanged(); },
        },
        [this] { announce(&WorkspaceAnnouncements::recoveryChanged); });
    // Shares the boundary, the history and the launch restore with the projected recovery above,
    // so the two work on the same registrations and records. Its changes are announced as
    // sheetsChanged, though, and not as recoveryChanged, which matters to anyone looking for the
    // signal that follows a recovery step.
    m_editorInputRecovery = std::make_unique<WorkspaceEditorInputRecovery>(
        *m_context, WorkspaceEditorInputRecovery::Components{m_editorContentBoundary, *m_history, *m_launchRestore},
        WorkspaceEditorInputRecovery::Callbacks{
            .tabTitle = [this](const DocumentSession& session) { return m_tabs->tabTitle(session); },
            .isProjectedRecoveryBusy = [this] { return m_editorRoutes->isProjectedRecoveryBusy(); },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .activateOpenedTab =
                [this](QUuid documentID) {
                    // The tab is made active first, because the derived state is about the tab in
                    // front, which it looks up through its activeTab callback. The refresh
                    // scheduled next is then about the tab that has just been opened.
                    m_tabs->setActiveSessionID(documentID);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                },
            .persistSessionState = [this] { m_sessionPersistence->persistSessionState(true); },
            .announceWorkspaceChange = [this] { emit m_announcements->workspaceChanged(); },
            .flushStagedRecoverySources =
                [this](QUuid documentID, const WorkspaceEditorInputRecovery::SourceConfirmation& confirm) {
                    // Limited to the routes of one document; the staged text of the others stays
                    // where it is. The loop does not stop at the first match, so a document with
                    // two live routes has both flushed.
                    for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes()) {
                        if (route->documentID != documentID)
                            continue;
                        // The confirming function arrives by reference and is copied into the
                        // lambda, so that a route may keep the lambda beyond this call without
                        // pointing at something gone. It is given the revision and the text of the
                        // read, which spares the recovery component any knowledge of how a route
                        // reads.
                        route->flushStagedRecoverySource([confirm](const MarkdownVisualOwnerRead& read) {
                            return confirm(read.revision, read.source);
                        });
                    }
                },
        },
        [this] { announce(&WorkspaceAnnouncements::sheetsChanged); });
    // The file operations and the document saves, both made earlier, call into this component when
    // the journal of file changes moves on. It has two ways to announce: the journal callback
    // sends sheetsChanged, and its own changes go out as fileRecoveryChanged.
    m_fileRecovery = std::make_unique<WorkspaceFileRecovery>(
        *m_context, WorkspaceFileRecovery::Components{*m_sheets, *m_fileOperations, *m_saving},
        WorkspaceFileRecovery::Callbacks{
            .pendingFileSavesDirectory = [this] { return m_documentSaves->pendingFileSavesDirectory(); },
            .panelStartingFolder = [this] { return m_documentSaves->panelStartingFolder(); },
            // Read at each call: tests put their own opener in once the workspace is made.
            .openURL =
                [this](const QUrl& url) {
                    // An opener given in the services takes the place of QDesktopServices, and the
                    // caller gets the answer of whichever was used.
                    return m_services.systemURLOpener ? m_services.systemURLOpener(url) : QDesktopServices::openUrl(url);
                },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .addActiveTab =
                [this](const DocumentSession& tab) {
                    // The tab has to be in the list before its id is made active, or the active id
                    // would name no session. It is added at the end, after the tabs already open.
                    // The whole list goes through setSessions, as in the other callbacks that
                    // change tabs.
                    m_tabs->setSessions(m_tabs->sessions() + QList<DocumentSession>{tab});
                    m_tabs->setActiveSessionID(tab.id);
                },
            .persistOpenTabs =
                [this] {
                    m_sessionPersistence->persistSessionState(true);
                    m_derivedState->scheduleDerivedStateRefresh(false, false);
                },
            .announceJournalChange = [this] { announce(&WorkspaceAnnouncements::sheetsChanged); },
        },
        [this] { announce(&WorkspaceAnnouncements::fileRecoveryChanged); });
    // Moving files inside a project concerns open tabs, so this component gets the steps for it:
    // moveDocumentFile moves the file and returns where it ended up, retargetTabsAfterMove points
    // the tabs at the new place, and persistOpenTabs stores them. That order matters, since a tab
    // pointed at the new place before the move succeeds would save to the wrong file. Closing a
    // folder's tabs, asking about unsaved ones and preparing their editors are callbacks too, as
    // they belong to steps and components outside this one.
    m_projects = std::make_unique<WorkspaceProjects>(
        *m_context, m_services.defaults,
        WorkspaceProjects::Components{*m_find, *m_derivedState, *m_saving, *m_fileOperations},
        WorkspaceProjects::Callbacks{
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .updateSession =
                [this](QUuid id, const WorkspaceEditorContent::SessionChange& change) {
                    return m_editorContent->updateSession(id, change);
                },
            .openProjectOrFile = [this](const QUrl& url) { openProjectOrFile(url); },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) {
                    return m_formattedEdits->verifyContentActionOrigin(origin);
                },
            .canBeginDocumentOperation = [this] { return canBeginDocumentOperation(true); },
            .scheduleAutosavedDraftPersist = [this] { m_drafts->scheduleAutosavedDraftPersist(); },
            .journalAndStartSave =
                [this](QUuid documentID, const QUrl& fileURL) {
                    return m_documentSaves->journalAndStartSave(documentID, fileURL, std::nullopt);
                },
            .applySaveReceipt =
                [this](const MarkdownSaveRequest& request, const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                       const std::optional<QUrl>& accessURL) {
                    // The outcome of the file operation is passed on whole and not reduced to
                    // success or failure, so a save that a project started is applied by the same
                    // code as the others.
                    m_documentSaves->applySaveReceiptToSession(request, outcome, accessURL, {});
                },
            .writeDocumentFile = [this](MarkdownWorkspaceEditingState& state,
                                        const QUrl& url) { m_fileOperations->writeDocumentFile(state, url); },
            .saveFailureMessage =
                [this](const std::exception_ptr& error) { return m_documentSaves->saveFailureMessage(error); },
            .confirmClosingDirtyTabs =
                [this](const QList<DocumentSession>& tabs) { return m_tabSteps->confirmClosingDirtySessions(tabs); },
            .prepareRoutesForDocuments =
                [this](const QList<QUuid>& documentIDs) {
                    // Takes the whole list in one call and returns one answer for it, where the
                    // history component wraps a single id in a list. A folder with several open
                    // documents is therefore prepared as a group.
                    return m_editorRoutes->prepareExperimentalRoutesForDocument(documentIDs);
                },
            .closeTabsInsideFolder = [this](const QUrl& folder) { m_tabSteps->closeSessionsInsideFolder(folder); },
            .persistRecentFiles = [this] { m_documentSaves->persistRecentFiles(); },
            .addRecentFile = [this](const QUrl& url) { m_documentSaves->addRecentFile(url); },
            .moveDocumentFile =
                [this](const QUrl& source, const QUrl& destination) {
                    // The address comes from the move's receipt and not from destination, so that
                    // the project goes on with the place the operation reports and not with the
                    // one that was asked for.
                    return m_fileOperations->moveDocumentFile(source, destination).receipt.resultingSnapshot.url;
                },
            .retargetTabsAfterMove =
                [this](const QUrl& source, const QUrl& destination) {
                    return m_fileOperations->retargetSessionsAfterMove(source, destination, std::nullopt);
                },
            .persistOpenTabs = [this] { m_sessionPersistence->persistOpenSessionsTimed(); },
        },
        [this] { announce(&WorkspaceAnnouncements::projectsChanged); });
    // Comes after m_projects, which it takes by reference. Components made earlier call back into
    // it for the image revision and the asset baseline. Switching tabs, the check for a blocking
    // presentation and the opening of a session's file access are functions of the workspace
    // itself, so these callbacks call them without going through a component.
    m_assets = std::make_unique<WorkspaceAssets>(
        *m_context, m_services.tasks,
        WorkspaceAssets::Components{*m_sheets, *m_projects, *m_fileOperations, *m_history, *m_find, *m_derivedState},
        WorkspaceAssets::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) {
                    return m_formattedEdits->verifyContentActionOrigin(origin);
                },
            .activeSelectionRange = [this] { return m_formattedEdits->activeSelectionRange(); },
            .applyFormattingReplacement =
                [this](DocumentTextRange range, const QString& replacement, DocumentTextRange selectionAfter) {
                    // The edit is marked as formatting whatever asset action caused it. The
                    // argument before the origin is true here and false in the AI and formatting
                    // wirings, so the three lambdas cannot be folded into one without keeping that
                    // difference.
                    return m_formattedEdits->applyFormattingReplacement(range, replacement, selectionAfter, true,
                                                                        DocumentEditOrigin::formatting);
                },
            .switchToSession = [this](QUuid id) { switchToSession(id); },
            .updateSession =
                [this](QUuid id, const WorkspaceEditorContent::SessionChange& change) {
                    return m_editorContent->updateSession(id, change);
                },
            .hasBlockingPresentation = [this] { return hasBlockingPresentation(); },
            .openSessionFileAccess =
                [this](const DocumentSession& session) { return openSessionFileAccess(session, std::nullopt); },
            .assetFolderAccessURL =
                [this](const std::optional<QUrl>& folder) { return saving().assetFolderAccessURL(folder); },
            .imageAccessURLs = [this](const std::optional<QUrl>& folder,
                                      const QString& text) { return saving().imageAccessURLs(folder, text); },
            .requestAssetFolderPermission =
                [this](const QUrl& folder) { return m_saveAssets->requestAssetFolderPermission(folder); },
            .registerAssetFolderAccess =
                [this](const QUrl& folder) { m_saveAssets->registerAssetFolderAccess(folder); },
            .scheduleAutosavedDraftPersist = [this] { m_drafts->scheduleAutosavedDraftPersist(); },
        },
        [this] { announce(&WorkspaceAnnouncements::imagesChanged); });
    // Gets its own small set of services picked from m_services, plus the sheets and the
    // preferences, and no way to change documents through its callbacks. The request to rebuild
    // the main menu is emitted straight away, outside the change scope, while its other changes
    // are announced in the usual way.
    m_defaultApplication = std::make_unique<WorkspaceDefaultApplication>(
        *m_context,
        WorkspaceDefaultApplication::Services{m_services.defaultApplication, m_services.build, m_services.defaults,
                                              m_services.tasks, m_services.asksDefaultApplicationInBackground},
        WorkspaceDefaultApplication::Components{*m_sheets, m_preferences},
        WorkspaceDefaultApplication::Callbacks{
            .requestMainMenuRebuild = [this] { emit m_announcements->mainMenuRebuildRequested(); }},
        [this] { announce(&WorkspaceAnnouncements::defaultApplicationChanged); });
    // Changes are emitted through the aiChanged callback and not through announce, so they are
    // heard at once even while an operation holds other signals back. The document is reached
    // through callbacks alone, apart from the search component and the editor boundary.
    m_ai = std::make_unique<WorkspaceAI>(
        *m_context, m_services.defaults, m_services.tasks, WorkspaceAI::Components{*m_find, m_editorContentBoundary},
        WorkspaceAI::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .activeSelectionRange = [this] { return m_formattedEdits->activeSelectionRange(); },
            .applyResultEdit =
                [this](DocumentTextRange range, const QString& replacement, DocumentTextRange selectionAfter) {
                    // A result goes into the document by the same path as a formatting command, so
                    // it is updated and scheduled for saving in the same way; the origin tells the
                    // two apart afterwards.
                    return m_formattedEdits->applyFormattingReplacement(range, replacement, selectionAfter, false,
                                                                        DocumentEditOrigin::ai);
                },
            .aiChanged = [this] { emit m_announcements->aiChanged(); },
        });
    // Made last of the components: its operations reach every one of them.
    m_editorRoutes = std::make_unique<WorkspaceEditorRoutes>(
        *m_context,
        WorkspaceEditorRoutes::Components{*m_tabs, *m_sheets, *m_fileOperations, *m_saving, *m_history,
                                          *m_launchRestore, *m_projectedRecovery, *m_assets, *m_find, *m_derivedState,
                                          m_editorContentBoundary, m_preferences},
        WorkspaceEditorRoutes::Callbacks{
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .confirmEditorContent =
                [this](QUuid documentID, bool report) {
                    return m_editorContent->confirmEditorContent(documentID, report);
                },
            .retainSourceInput =
                [this](const MarkdownEditorContentBoundary::Registration& registration,
                       const MarkdownEditorContentSnapshot& snapshot) {
                    // One of two callbacks for text that an editor still holds: this one takes
                    // source input together with the registration it came from, the next one
                    // projected input as a snapshot alone. What is retained here can be read back
                    // through retainedSourceInputs, which the projected recovery asks for.
                    m_editorContent->retainSourceInput(registration, snapshot);
                },
            .retainProjectedInput =
                [this](const MarkdownEditorContentSnapshot& snapshot) {
                    m_editorContent->retainProjectedInput(snapshot);
                },
            .scheduleAutosavedDraftPersist = [this] { m_drafts->scheduleAutosavedDraftPersist(); },
            .scheduleAutoSave = [this] { m_documentSaves->scheduleAutoSave(); },
        },
        [this] { announce(&WorkspaceAnnouncements::displayedEditorRoutesChanged); });
    // Reaches the editor routes through callbacks, so it asks for the live ones at each command
    // and keeps no list that could grow stale. The image dialog is looked up through m_commands,
    // the last component to be made, so nothing may ask for it during construction.
    m_formatting = std::make_unique<WorkspaceFormatting>(
        *m_context, WorkspaceFormatting::Components{*m_sheets, *m_history},
        WorkspaceFormatting::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .activeSelectionRange = [this] { return m_formattedEdits->activeSelectionRange(); },
            .applyFormattingReplacement =
                [this](DocumentTextRange range, const QString& replacement, DocumentTextRange selectionAfter,
                       DocumentEditOrigin origin) {
                    // The origin comes from the caller here, whereas the assets and AI wirings fix
                    // it, so one formatting component can make edits of different origins.
                    return m_formattedEdits->applyFormattingReplacement(range, replacement, selectionAfter, false,
                                                                        origin);
                },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) {
                    return m_formattedEdits->verifyContentActionOrigin(origin);
                },
            .liveRoutes = [this] { return m_editorRoutes->liveRoutes(); },
            .isProjectedRecoveryBusy = [this] { return m_editorRoutes->isProjectedRecoveryBusy(); },
            // Read at each call: the application gives its dialog once the workspace is made.
            .insertImageDialog = [this] { return m_commands->services().showInsertImageDialog; },
        });
    // Given a name because both the export and the copies take it. Each gets its own copy of the
    // lambda, and since both capture the workspace they ask the same projects component and see a
    // change of project at their next call.
    const auto selectedProjectURL = [this]() -> std::optional<QUrl> {
        if (!m_projects->selectedProject())
            return std::nullopt;
        return m_projects->selectedProject()->url;
    };
    // Exporting takes no components by reference, so its place in this constructor does not matter
    // to it. The template comes from m_publishing, which is made further down, and is read when an
    // export asks for it, so a choice made in the meantime counts.
    m_export = std::make_unique<WorkspaceExport>(
        *m_context,
        WorkspaceExport::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .selectedExportTemplate = [this] { return m_publishing->selectedExportTemplate(); },
            .activeDocumentTitle = [this] { return m_tabs->activeDocumentTitle(); },
            .panelStartingFolder = [this] { return m_documentSaves->panelStartingFolder(); },
            .beginSavePanelForContentAction =
                [this](const Dialogs::SaveLocationChoice& panel, std::function<void()> cancelled,
                       std::function<void(const QUrl&)> completion) {
                    // The two functions are taken by value and moved on, because the panel may
                    // have to keep them until the user has answered. They are empty here after the
                    // move. One stands for a cancelled panel and the other receives the chosen
                    // place, so an export has to put its further work into them.
                    m_projects->beginSavePanelForContentAction(panel, std::move(cancelled), std::move(completion));
                },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) {
                    return m_formattedEdits->verifyContentActionOrigin(origin);
                },
            .activeDocumentDirectoryURL = [this] { return m_projects->activeDocumentDirectoryURL(); },
            .assetFolderAccessURL =
                [this](const std::optional<QUrl>& folder) { return saving().assetFolderAccessURL(folder); },
            .imageAccessURLs = [this](const std::optional<QUrl>& folder,
                                      const QString& text) { return saving().imageAccessURLs(folder, text); },
            .selectedProjectURL = selectedProjectURL,
            .revealInFinder = [this](const QUrl& url) { m_commands->revealInFinder(url); },
        });
    // Like the export, it has callbacks and no component references. The publishing choices are
    // read anew for each copy, and ensurePublishingEnabled gives the publishing component the say
    // on whether a copy may go ahead. The clipboard that this component holds is also the one the
    // projected recovery copies its text to.
    m_copies = std::make_unique<WorkspaceCopies>(
        *m_context,
        WorkspaceCopies::Callbacks{
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .ensurePublishingEnabled = [this] { return m_publishing->ensurePublishingEnabled(); },
            .effectivePublishingPlatform = [this] { return m_publishing->effectivePublishingPlatform(); },
            .selectedTheme = [this] { return m_publishing->selectedTheme(); },
            .selectedExportTemplate = [this] { return m_publishing->selectedExportTemplate(); },
            .disabledPreflightRuleIDs = [this] { return m_publishing->disabledPreflightRuleIDs(); },
            .activeDocumentDirectoryURL = [this] { return m_projects->activeDocumentDirectoryURL(); },
            .assetFolderAccessURL =
                [this](const std::optional<QUrl>& folder) { return saving().assetFolderAccessURL(folder); },
            .selectedProjectURL = selectedProjectURL,
        });

    // A change of language reaches beyond the documents, so this component can ask for a new main
    // menu and new titles of the auxiliary windows. Both requests are emitted directly, while
    // languageChanged goes through the change scope and can therefore arrive after them.
    m_language = std::make_unique<WorkspaceLanguage>(
        *m_context, m_services.localization,
        WorkspaceLanguage::Callbacks{
            .scheduleDerivedStateRefresh = [this] { m_derivedState->scheduleDerivedStateRefresh(false, false); },
            .requestMainMenuRebuild = [this] { emit m_announcements->mainMenuRebuildRequested(); },
            .requestAuxiliaryWindowTitlesRefresh = [this] { emit m_announcements->auxiliaryWindowTitlesRefreshRequested(); },
            .onNextTurn =
                [this](std::function<void()> work) {
                    // The workspace is the context object of the queued call, so Qt runs the work
                    // in a later turn of the event loop and drops it if the workspace is destroyed
                    // first.
                    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
                },
        },
        [this] { announce(&WorkspaceAnnouncements::languageChanged); });

    // Joins one signal to another, so a changed preference is passed on immediately and does not
    // wait for an open operation to end. The connection ends by itself when either of the two
    // objects is destroyed.
    connect(&m_preferences, &WritingPreferences::changed, m_announcements.get(),
            &WorkspaceAnnouncements::preferencesChanged);
    // Made once the preferences announce as the workspace's: taking the stored platform and theme writes them.
    m_publishing = std::make_unique<WorkspacePublishing>(
        *m_context, m_services.defaults, m_preferences,
        WorkspacePublishing::Callbacks{
            .scheduleDerivedStateRefresh = [this] { m_derivedState->scheduleDerivedStateRefresh(false, false); },
            .refreshDerivedStateNow = [this] { m_derivedState->refreshDerivedStateNow(false); },
        },
        WorkspacePublishing::Announcements{[this] { announce(&WorkspaceAnnouncements::publishingChanged); },
                                           [this] { announce(&WorkspaceAnnouncements::typographyChanged); }});
    // Made last: the commands reach every concern, the publishing choices among them.
    m_commands = std::make_unique<WorkspaceCommands>(
        *m_context, m_services.defaults, m_services.build,
        WorkspaceCommands::Components{*m_sheets, *m_saving, *m_find, *m_derivedState, *m_projects, *m_assets,
                                      *m_formatting, *m_export, *m_copies, *m_defaultApplication, *m_publishing,
                                      m_preferences},
        WorkspaceCommands::Callbacks{
            .confirmEditorContent =
                [this](QUuid documentID) { return m_editorContent->confirmEditorContent(documentID, true); },
            .requireOpenDocument = [this] { return m_formattedEdits->requireOpenDocument(); },
            .canBeginDocumentOperation = [this] { return canBeginDocumentOperation(true); },
            .tabTitle = [this](const DocumentSession& session) { return m_tabs->tabTitle(session); },
            .captureContentActionOrigin = [this] { return m_formattedEdits->captureContentActionOrigin(); },
            .verifyContentActionOrigin =
                [this](const ContentActionOrigin& origin) {
                    return m_formattedEdits->verifyContentActionOrigin(origin);
                },
            .panelStartingFolder = [this] { return m_documentSaves->panelStartingFolder(); },
            .suggestedFileName = [this] { return m_documentSaves->suggestedFileName(); },
            .iCloudDocumentsFolder = [this] { return m_documentSaves->iCloudDocumentsFolder(); },
            .newDocument = [this] { newDocument(); },
            .openDocumentsWithPanel = [this] { openDocumentsWithPanel(); },
            .openProjectWithPanel = [this] { openProjectWithPanel(); },
            .openProject = [this](const QUrl& url) { openProject(url); },
            .closeProject = [this](int closedCount, const ProjectFolder& folder,
                                   bool closedTabs) { closeProject(closedCount, folder, closedTabs); },
            .renameDocument = [this](const QUrl& destination) { renameDocument(destination); },
            .saveDocument =
                [this](const QUrl& destination, const std::optional<QUrl>& sourceAssetFolder, bool saveAs) {
                    // Choosing the place is left to the commands, which are given the starting
                    // folder and the suggested name just above; by the time this runs the
                    // destination is settled.
                    m_documentSaves->saveDocument(destination, sourceAssetFolder, saveAs);
                },
            .saveCommand = [this] { m_documentSaves->saveCommand(); },
            .switchToSession = [this](QUuid id) { switchToSession(id); },
            .closeTab = [this](QUuid id) { closeTab(id); },
            .closeAllTabs = [this] { closeAllTabs(); },
            .closeOtherTabs = [this](std::optional<QUuid> keptID) { closeOtherTabs(keptID); },
            .confirmClosingDirtySessions =
                [this](const QList<DocumentSession>& sessions) {
                    return m_tabSteps->confirmClosingDirtySessions(sessions);
                },
            .closeSessionsPersistingHistory =
                [this](const QList<QUuid>& ids, std::function<void()> completion) {
                    // The completion is handed on and not called here, so whatever a command wants
                    // to do after the tabs have closed belongs inside it and not behind this call,
                    // which may return earlier.
                    closeSessionsPersistingHistory(ids, std::move(completion));
                },
            .setSessions = [this](QList<DocumentSession> sessions) { m_tabs->setSessions(std::move(sessions)); },
            .setActiveSessionID = [this](std::optional<QUuid> id) { m_tabs->setActiveSessionID(id); },
            .persistClosedTabs = [this] { m_tabSteps->persistClosedTabs(); },
            .registerAssetFolderAccess =
                [this](const QUrl& folder) { m_saveAssets->registerAssetFolderAccess(folder); },
            .resolvePendingAssetFolderBookmarks = [this] { m_saveAssets->resolvePendingAssetFolderBookmarks(); },
            .adoptAppLanguage = [this](AppLanguage language) { m_language->adoptAppLanguage(language); },
        });
    // Comes last because the launch can use the callbacks above, and by now none of the component
    // pointers made here is null. Moved up, it could reach a member that has not been made yet.
    m_launchSteps->runLaunchSequence();
}

// Defined here, where the component types are complete, because std::unique_ptr needs the full
// type to delete what it holds. Members are destroyed in the reverse order of their declarations,
// so a component declared after another goes first and the references it holds stay good until
// then. Reordering declarations therefore changes the shutdown as well as the construction.
MarkdownWorkspace::~MarkdownWorkspace() = default;

// Observers.

void MarkdownWorkspace::announce(Announcement signal)
{
    // The signal is a pointer to a member function of the announcements, so this one function
    // serves the signals that take no arguments. If announcesNow answers true it is emitted at
    // once; if not, the change scope has it in hand and endOperation brings it out later. A
    // receiver can thus rely on an operation's changes being finished when such a held signal
    // arrives.
    if (m_changeScope.announcesNow(signal))
        emit(m_announcements.get()->*signal)();
}

// Counterpart of m_changeScope.enter(); the context is given the two as a pair. An operation that
// enters has to come through here on all of its ways out, early returns included, or the signals
// held for it would stay undelivered.
void MarkdownWorkspace::endOperation()
{
    // A false answer means that it is not yet time to deliver, as when an operation ends inside
    // another: the inner end returns here and the outer one sends the signals.
    if (!m_changeScope.leave())
        return;
    // Signals are taken one at a time and not from a list copied beforehand, because a receiver
    // can change the workspace while it runs. The question is asked again after each emission, and
    // the loop ends when nothing is left to deliver.
    while (const std::optional<Announcement> signal = m_changeScope.takeNextToDeliver())
        emit(m_announcements.get()->*(*signal))();
}

// The first of the two upkeep functions given to the tabs. A failed auto-save is remembered by
// document, so when that document's tab has left the list the failure has to go too, or it would
// go on about a tab that cannot be found. With a failure for A, the list A, B keeps it, while a
// list of B alone clears it.
void MarkdownWorkspace::keepInStepWithTabs()
{
    if (saving().autoSaveFailure()) {
        // The id is copied out, since clearing the failure below can do away with the object it is
        // read from.
        const QUuid failed = saving().autoSaveFailure()->documentID;
        // The test is also true for an empty list, so closing the last tab clears the failure as
        // well.
        if (std::none_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                         [&](const DocumentSession& session) { return session.id == failed; }))
            m_documentSaves->clearAutoSaveFailure(failed);
    }
    // Sent whether or not a failure was cleared, as the change to the tabs is news in itself. It
    // comes after the clearing, so receivers do not see a failure whose tab is gone.
    announce(&WorkspaceAnnouncements::sessionsChanged);
}

// The second upkeep function. The flag separates a switch to another tab from an update that
// leaves the same tab in front; what belongs to the previous tab is dropped in the first case
// alone.
void MarkdownWorkspace::keepInStepWithActiveTab(bool activeTabChanged)
{
    if (activeTabChanged) {
        // The repair check is about the images of the document in front, so it starts over when
        // another one takes that place.
        m_assets->restartImageNameRepairCheck();
        // The quick-insert list belongs to the slash typed in the tab that was in front; another tab's keys
        // are that tab's text.
        const std::optional<SlashCommandOrigin>& slash = m_sheets->slashCommandOrigin();
        // The list stays when its origin names the tab now in front and is hidden when the origin
        // is missing or names another. With a slash typed in A, bringing B to the front hides it.
        // The missing origin is tested before its document is read, and a list that is not showing
        // is left alone, so no needless change is made.
        if (m_sheets->isSlashCommandVisible() && (!slash || slash->documentID != m_tabs->activeSessionID()))
            m_sheets->setIsSlashCommandVisible(false);
    }
    // Outside the condition, so that an update within the same tab is announced too. By this point
    // the quick-insert list has been settled, and receivers find the sheets and the active tab in
    // agreement.
    announce(&WorkspaceAnnouncements::sessionsChanged);
}

} // namespace lumaroo
