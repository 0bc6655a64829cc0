// Opening a Markdown file into a tab: the open panel and what it asks after a chosen file fails, switching
// to a tab that already shows the file, putting a file in the place of an untouched draft, and the offer to
// open the file's folder as a project.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/OpenFailure.h"
#include "workspace/files/OpenSelectionRetry.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/tabs/FileTabLookup.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QDir>
#include <QPointer>

namespace lumaroo {

namespace {

// Passed to the task runner when the offer to open a file's folder is scheduled, so the offer
// comes some time after the file is shown.
constexpr double containingProjectPromptDelay = 1.5;
// A draft must equal this text exactly to count as untouched: "# A\n\n" no longer matches and
// keeps its tab.
const QString newDocumentTemplate = QStringLiteral("# \n\n");

// True when replacing the tab would lose something besides its text: editor input not yet taken
// over, an undo or redo group, a pending save, or a reconciliation with the disk still to be done.
// A closed history counts as having nothing to undo or redo, and its groups are not asked for.
bool holdsEditsOrPendingWork(const DocumentSession& session)
{
    const MarkdownEditingSession& editing = session.editingState.session;
    const DocumentTransactionHistory& history = editing.history;
    const bool hasUndoOrRedo =
        !history.isClosed() && (history.undoGroups().count() > 0 || history.redoGroups().count() > 0);
    return session.hasPendingEditorInput || hasUndoOrRedo || editing.pendingSave || editing.needsDiskReconciliation;
}

// Stops, on every way out of an open, the accesses it started: the file's first, the project's second.
class OpenAccess final {
public:
    // Keeps a reference to the services, so they must outlive this object.
    explicit OpenAccess(const FileAccessServices& access) : m_access(access) {}
    ~OpenAccess() { stop(); }
    // Two copies would both stop the same access, so copying is ruled out.
    OpenAccess(const OpenAccess&) = delete;
    OpenAccess& operator=(const OpenAccess&) = delete;

    // The URL is remembered only if the start succeeded, so stop() does not end an access that was
    // never granted. Call this at most once before stop(): a second call overwrites the URL of the
    // first, whose access would then stay open.
    void startProject(const QUrl& url) { m_project = m_access.startAccessing(url) ? std::optional(url) : std::nullopt; }
    void startFile(const QUrl& url) { m_file = m_access.startAccessing(url) ? std::optional(url) : std::nullopt; }
    void stop()
    {
        if (m_file)
            m_access.stopAccessing(*m_file);
        if (m_project)
            m_access.stopAccessing(*m_project);
        // Clearing both makes a repeated stop() harmless, such as an explicit call followed by the
        // destructor.
        m_file.reset();
        m_project.reset();
    }

private:
    const FileAccessServices& m_access;
    std::optional<QUrl> m_project;
    std::optional<QUrl> m_file;
};

} // namespace

// Decides whether a file may take over the active tab. The tab must have no file behind it, be
// clean, have a history still at revision 0 with nothing pending, and show one of four starting
// texts: empty, the demo text, the initial sample or the new-document template. Any doubt gives
// false, and the file then gets its own tab.
bool MarkdownWorkspace::TabSteps::isActiveTabReplaceableDraft() const
{
    const std::optional<qsizetype> index = m_workspace.m_tabs->activeSessionIndex();
    if (!index)
        return false;
    const DocumentSession& session = m_workspace.m_tabs->sessions()[*index];
    const MarkdownEditingSession& editing = session.editingState.session;
    // A snapshot of a file is enough to refuse, even when the tab has no URL.
    if (session.fileURL || editing.fileSnapshot)
        return false;
    if (session.isDirty())
        return false;
    const DocumentTransactionHistory& history = editing.history;
    // Text that was edited and then typed back to its starting form would pass the comparison
    // below; a revision other than 0 refuses it here.
    if (history.revision() != 0 || holdsEditsOrPendingWork(session))
        return false;
    const QString& text = session.text();
    const bool untouchedText = text.isEmpty() || text == demoDocumentText() ||
                               m_workspace.m_tabs->isUntouchedInitialSampleDocument(session, text) ||
                               text == newDocumentTemplate;
    if (!untouchedText)
        return false;
    // The same text after a byte-order mark came from somewhere; it is not a fresh draft.
    return editing.buffer.snapshot().snapshotRawData() == text.toUtf8();
}

// Records the state before a panel is shown, for comparison once the user has answered. The active
// tab's ID is stored in any case, the editing state only if replacement is allowed and the tab is
// an untouched draft. An empty reusableDraft later makes replaceableSessionForOpenOrigin refuse,
// so the file is appended as a new tab.
MarkdownWorkspace::OpenPanelActionOrigin
MarkdownWorkspace::TabSteps::makeOpenPanelActionOrigin(bool allowsReplacement) const
{
    OpenPanelActionOrigin origin;
    origin.documentID = m_workspace.m_tabs->activeSessionID();
    if (!allowsReplacement || !isActiveTabReplaceableDraft())
        return origin;
    const DocumentSession& active = m_workspace.m_tabs->sessions()[*m_workspace.m_tabs->activeSessionIndex()];
    if (!holdsEditsOrPendingWork(active))
        origin.reusableDraft = active.editingState;
    return origin;
}

// Makes sure the user is still in the tab from which the action began. The ID is compared before
// and after the editor content is confirmed, because the confirmation may itself take time or
// change the workspace. Both IDs may be empty, which counts as a match.
bool MarkdownWorkspace::TabSteps::confirmOpenPanelActionOrigin(std::optional<QUuid> documentID)
{
    const QString changed = QStringLiteral("editor.content.changedDuringAction");
    if (m_workspace.m_tabs->activeSessionID() != documentID) {
        m_workspace.m_status->setStatusMessage(localizedString(changed));
        return false;
    }
    // No message is set here on a refusal, so the caller finds whatever the status line holds
    // after the confirmation.
    if (!m_workspace.m_editorContent->confirmActiveEditorContent())
        return false;
    if (m_workspace.m_tabs->activeSessionID() != documentID) {
        m_workspace.m_status->setStatusMessage(localizedString(changed));
        return false;
    }
    return true;
}

// Returns the index of the draft the file may replace, or nothing if it needs a new tab. Without
// an origin, an untouched active draft is enough. With one, the same tab must still be active and
// its editing state must equal the recorded one. The index holds only until the tab list changes,
// so callers ask again after a step that could change it.
std::optional<qsizetype>
MarkdownWorkspace::TabSteps::replaceableSessionForOpenOrigin(const std::optional<OpenPanelActionOrigin>& origin) const
{
    if (!isActiveTabReplaceableDraft())
        return std::nullopt;
    const std::optional<qsizetype> index = m_workspace.m_tabs->activeSessionIndex();
    if (!index)
        return std::nullopt;
    if (!origin)
        return index;
    if (m_workspace.m_tabs->activeSessionID() != origin->documentID || !origin->reusableDraft)
        return std::nullopt;
    const DocumentSession& active = m_workspace.m_tabs->sessions()[*index];
    if (!MarkdownWorkspaceEditingState::editingStatesEqual(active.editingState, *origin->reusableDraft))
        return std::nullopt;
    if (holdsEditsOrPendingWork(active))
        return std::nullopt;
    return index;
}

// An empty result from tryOpenDocument means success, hence the negation.
bool MarkdownWorkspace::openDocument(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin)
{
    return !m_tabSteps->tryOpenDocument(url, origin);
}

// Opens the file or switches to its tab, and returns nothing on success. The file is read and its
// session built completely before this method puts it into the tab list, so a failed read leaves
// no half-made tab. The editor content is confirmed at the start and again just before the switch
// or the insertion, since the steps between may let the workspace change.
std::optional<OpenFailure>
MarkdownWorkspace::TabSteps::tryOpenDocument(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin)
{
    // With an origin, the confirmation also demands that the tab active at the time of the panel
    // is still the active one.
    const auto confirm = [this, &origin] {
        if (origin)
            return confirmOpenPanelActionOrigin(origin->documentID);
        return m_workspace.m_editorContent->confirmActiveEditorContent();
    };
    // A refusal carries the status line's sentence, which says why wherever the open knows it.
    const auto failure = [this](OpenFailure::Kind kind) {
        // The message is read at the moment of the call, so the status line must be set before
        // failure() is used.
        return OpenFailure{kind, m_workspace.m_status->statusMessage()};
    };
    if (!confirm())
        return failure(OpenFailure::Kind::passing);
    if (!hasMarkdownFileExtension(url)) {
        m_workspace.m_status->setStatusMessage(localizedString(QStringLiteral("status.unsupportedFileType")));
        // Another try with the same URL would fail the same test, so this is lasting, unlike a
        // refused confirmation.
        return failure(OpenFailure::Kind::lasting);
    }

    // The standardized form serves for comparisons and for the folder offer; access, reading and
    // bookmarks use the URL as it was given.
    const QUrl target = standardizedFileURL(url);
    // The file's tab, however its path was spelled when it was opened: a second tab of one file would let
    // the two split.
    if (const std::optional<qsizetype> existing = FileTabLookup::find(m_workspace.m_tabs->sessions(), target)) {
        // The ID is kept instead of the index, because the bookmark refresh and the confirmation
        // below may change the list. The tab is then looked up again, and if it has gone meanwhile
        // the open fails as passing.
        const QUuid id = m_workspace.m_tabs->sessions()[*existing].id;
        m_workspace.m_sessionPersistence->refreshSessionBookmark(url, id);
        if (!confirm())
            return failure(OpenFailure::Kind::passing);
        const auto tab = std::find_if(m_workspace.m_tabs->sessions().cbegin(), m_workspace.m_tabs->sessions().cend(),
                                      [&id](const DocumentSession& session) { return session.id == id; });
        if (tab == m_workspace.m_tabs->sessions().cend())
            return failure(OpenFailure::Kind::passing);
        // The title is taken while the iterator is still good; the calls that follow may change
        // the list.
        const QString title = m_workspace.m_tabs->tabTitle(*tab);
        m_workspace.m_tabs->setActiveSessionID(id);
        m_workspace.selectProjectForActiveDocument();
        m_workspace.m_find->refreshSearchMatches(false);
        m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
        m_workspace.m_status->setStatusMessage(
            m_workspace.m_services.localization.localizedFormat(QStringLiteral("status.switchedTab"), {title}));
        scheduleOpenContainingProjectPrompt(target);
        // This path does not read the file, so a change another program made since the tab was
        // loaded is looked for here.
        checkActiveDocumentForExternalChange(id);
        return std::nullopt;
    }

    const FileAccessServices& access = m_workspace.m_services.fileAccess;
    // Lives until the method returns, so the accesses cover the read, the making of the bookmark
    // and the building of the session.
    OpenAccess accesses(access);
    const std::optional<ProjectFolder> project = m_workspace.m_projects->selectedProject();
    if (project)
        accesses.startProject(project->url);
    accesses.startFile(url);

    // A fallback for the case that no new bookmark can be made below: the one already stored for
    // this file in the recent list.
    std::optional<QByteArray> recentBookmark;
    for (const RecentMarkdownFile& recent : m_workspace.saving().recentFiles()) {
        if (standardizedFileURL(recent.url) == target) {
            recentBookmark = recent.bookmarkData;
            break;
        }
    }

    // Call this only inside a catch block, because std::current_exception() is null elsewhere. It
    // sets the status line first, so that failure() picks up the reason, and derives the kind from
    // the error itself.
    const auto readFailure = [this, &failure] {
        const std::exception_ptr error = std::current_exception();
        const QString reason = fileRecoveryErrorMessage(error, std::nullopt, m_workspace.m_services.localization);
        m_workspace.m_status->setStatusMessage(
            m_workspace.m_services.localization.localizedFormat(QStringLiteral("status.openFailed"), {reason}));
        return failure(OpenFailure::kindOfReadError(error));
    };
    std::optional<MarkdownFileSnapshot> snapshot;
    try {
        snapshot = MarkdownFileStore().readFileSnapshot(url);
    } catch (...) {
        return readFailure();
    }

    // This start is separate from the one held by accesses and is balanced at once, only if it
    // succeeded.
    const bool bookmarkAccess = access.startAccessing(url);
    std::optional<QByteArray> bookmark = access.makeBookmark(url);
    if (bookmarkAccess)
        access.stopAccessing(url);
    if (!bookmark)
        bookmark = recentBookmark;

    std::optional<DocumentSession> opened;
    // Building the session from the bytes can throw as well and is reported like a failed read.
    try {
        opened = DocumentSession::initLoadedFile(*snapshot, url, bookmark,
                                                 project ? QList<QUrl>{project->url} : QList<QUrl>{});
    } catch (...) {
        return readFailure();
    }
    DocumentSession tab = std::move(*opened);
    // Done before the tab is copied into the list, so that whatever this changes in the session
    // goes along with it.
    if (tab.fileBookmarkData)
        resolveSessionBookmark(*tab.fileBookmarkData, tab, access);
    // Asks for an empty selection at the start of the text.
    tab.selectionRequest = TextSelectionRequest::make({0, 0}, true);

    // The read may have taken a while. Without this second check the file could be placed although
    // the user has moved to another tab or the editor holds unconfirmed content.
    if (!confirm())
        return failure(OpenFailure::Kind::passing);

    const std::optional<qsizetype> slot = replaceableSessionForOpenOrigin(origin);
    if (!slot) {
        QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
        sessions.append(tab);
        m_workspace.m_tabs->setSessions(std::move(sessions));
    } else {
        // A copy of the draft as it is now, to tell afterwards whether preparing the editor routes
        // has altered it.
        const DocumentSession draft = m_workspace.m_tabs->sessions()[*slot];
        const bool settled = m_workspace.m_editorRoutes->prepareExperimentalRoutesForDocument({draft.id});
        // The index is worked out afresh. If the draft stood at 2 and an earlier tab has closed,
        // again is 1, and the ID comparison confirms that it is still the same draft. Any
        // difference in ID or editing state ends the open, so no text that has just arrived is
        // overwritten.
        const std::optional<qsizetype> again = replaceableSessionForOpenOrigin(origin);
        const bool unchanged = settled && again && m_workspace.m_tabs->sessions()[*again].id == draft.id &&
                               MarkdownWorkspaceEditingState::editingStatesEqual(
                                   m_workspace.m_tabs->sessions()[*again].editingState, draft.editingState);
        if (!unchanged) {
            m_workspace.m_status->setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
            return failure(OpenFailure::Kind::passing);
        }
        QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
        // The new session takes the draft's position but has its own ID; the draft's ID is no
        // longer in the list.
        sessions[*again] = tab;
        m_workspace.m_tabs->setSessions(std::move(sessions));
    }

    // The list must already hold the tab here, and the active ID must be set before the project is
    // selected, because that choice goes by the active document.
    m_workspace.m_tabs->setActiveSessionID(tab.id);
    m_workspace.selectProjectForActiveDocument();
    m_workspace.m_documentSaves->addRecentFile(url);
    m_workspace.history().restorePersistedHistoryForDocument(tab);
    m_workspace.m_sessionPersistence->persistOpenSessionsTimed();
    m_workspace.drafts().scheduleAutosavedDraftPersist();
    m_workspace.m_find->refreshSearchMatches(false);
    m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
    m_workspace.status().setStatusMessage(m_workspace.m_services.localization.localizedFormat(
                                              QStringLiteral("status.openedFile"), {lastPathComponent(url)}),
                                          StatusMessageKind::routine);
    scheduleOpenContainingProjectPrompt(target);
    return std::nullopt;
}

// The result of either open is dropped, so the caller gets no sign of a failure.
void MarkdownWorkspace::openProjectOrFile(const QUrl& url)
{
    if (!m_editorContent->confirmActiveEditorContent())
        return;
    if (urlIsDirectory(url))
        openProject(url);
    else
        openDocument(url);
}

void MarkdownWorkspace::TabSteps::scheduleOpenContainingProjectPrompt(const QUrl& fileURL)
{
    if (m_workspace.m_projects->selectedProject())
        return;
    // The path is shortened by text alone: "/home/a/notes.md" becomes "/home/a/notes.md/.." and
    // then "/home/a".
    const QString folderPath = QDir::cleanPath(standardizedFileURL(fileURL).path() + QStringLiteral("/.."));
    // The declined folders are tested first, so that no offer is taken for a folder the user has
    // already turned down.
    if (m_workspace.m_projects->declinedContainingProjectPromptPaths().contains(folderPath) ||
        !m_workspace.m_projects->takeContainingProjectOffer(folderPath))
        return;
    const QUrl folder = QUrl::fromLocalFile(folderPath);
    // The workspace may be destroyed before the delay is over; the guarded pointer is then null
    // and the task does nothing.
    QPointer<MarkdownWorkspace> workspace(&m_workspace);
    m_workspace.m_services.tasks.schedule(containingProjectPromptDelay, [workspace, fileURL, folder] {
        if (workspace)
            workspace->m_tabSteps->offerContainingProject(fileURL, folder);
    });
}

// Opens the chosen files one after another. The index moves on after a success or a skip, so a
// retry works on the same file. An empty choice leaves the loop without effect.
void MarkdownWorkspace::openDocumentsWithPanel()
{
    if (!m_editorContent->confirmActiveEditorContent())
        return;
    // Taken after the confirmation and before the panel, so it describes the draft as the user
    // left it.
    OpenPanelActionOrigin origin = m_tabSteps->makeOpenPanelActionOrigin(true);
    Dialogs::FileChoice choice;
    choice.title = localizedString(QStringLiteral("command.open"));
    choice.message = localizedString(QStringLiteral("panel.openDocument"));
    choice.nameFilters = {QStringLiteral("Markdown (*.md *.markdown *.txt)")};
    choice.allowsMultipleSelection = true;
    choice.startingFolder = m_documentSaves->panelStartingFolder();
    const QList<QUrl> chosen = m_services.dialogs.chooseFiles(choice);
    qsizetype next = 0;
    while (next < chosen.size()) {
        const std::optional<OpenFailure> failed = m_tabSteps->tryOpenDocument(chosen[next], origin);
        // Only the first file of a selection may take the place of the draft that was active.
        origin = OpenPanelActionOrigin{m_tabs->activeSessionID(), std::nullopt};
        if (!failed) {
            ++next;
            continue;
        }
        // The last argument is the number of files still waiting: with 5 chosen and a failure at
        // index 1, it is 5 - 1 - 1 = 3.
        switch (OpenSelectionRetry::ask(m_services.dialogs, m_services.localization, chosen[next], *failed,
                                        chosen.size() - next - 1)) {
        // The index stays put and the loop opens the file again, now with an origin that has no
        // reusable draft.
        case OpenSelectionRetry::Answer::tryAgain:
            break;
        case OpenSelectionRetry::Answer::skip:
            ++next;
            break;
        case OpenSelectionRetry::Answer::stop:
            // Files opened before this one stay open; the remaining ones are not tried.
            return;
        }
    }
}

void MarkdownWorkspace::openProjectWithPanel()
{
    if (!m_editorContent->confirmActiveEditorContent())
        return;
    OpenPanelActionOrigin origin = m_tabSteps->makeOpenPanelActionOrigin(true);
    Dialogs::FolderChoice choice;
    choice.title = localizedString(QStringLiteral("command.openProjectFolder"));
    choice.message = localizedString(QStringLiteral("panel.openProject"));
    choice.prompt = localizedString(QStringLiteral("command.openProjectFolder"));
    choice.startingFolder = m_documentSaves->panelStartingFolder();
    const std::optional<QUrl> folder = m_services.dialogs.chooseFolder(choice);
    if (!folder)
        return;
    // The first try may use the recorded draft. After a failure the origin is rebuilt from the tab
    // active by then, without a draft to replace.
    while (!openProject(*folder, origin)) {
        // openProject gives only a bool, so the failure is put together here from the status line;
        // 0 says that no further choice is waiting.
        const OpenFailure failed{OpenFailure::Kind::passing, m_status->statusMessage()};
        if (OpenSelectionRetry::ask(m_services.dialogs, m_services.localization, *folder, failed, 0) !=
            OpenSelectionRetry::Answer::tryAgain)
            return;
        origin = OpenPanelActionOrigin{m_tabs->activeSessionID(), std::nullopt};
    }
}

// Fills an untouched draft with the first file of the project tree. It returns false if the draft
// is no longer replaceable, no project is selected, the tree has no files or the open fails. The
// origin is passed on, so the draft is checked again after the file is read.
bool MarkdownWorkspace::TabSteps::openFirstProjectDocument(const std::optional<OpenPanelActionOrigin>& origin)
{
    if (!replaceableSessionForOpenOrigin(origin) || !m_workspace.m_projects->selectedProject())
        return false;
    const QList<ProjectFileNode> files = WorkspaceProjects::flattenProjectFiles(m_workspace.m_projects->projectTree());
    if (files.isEmpty())
        return false;
    return m_workspace.openDocument(files.first().url, origin);
}

} // namespace lumaroo
