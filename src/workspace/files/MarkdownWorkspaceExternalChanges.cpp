/*
 * Finds out whether an open tab's file changed on disk, and either loads the new version or asks
 * the user. A check reads the file in a scheduled job and returns to handleExternalChangeRead,
 * which drops stale results, ignores bytes the tab already knows, loads into a tab with nothing
 * unsaved and otherwise publishes a prompt. The prompt's document, snapshot and token are set and
 * cleared together. loadExternalVersion serves both the check and the user's answer, and compares
 * the tab with its starting state again after each step that may let it change.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "ai/controller/AIController.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace lumaroo {

namespace {

bool sameFile(const QUrl& a, const QUrl& b)
{
    return standardizedFileURL(a) == standardizedFileURL(b);
}

// The selection inside a text of `length` UTF-16 units.
DocumentTextRange clampedSelection(DocumentTextRange selection, qint64 length)
{
    // The location is settled first, so the room left for the length is never negative. In a text
    // of 10 units, location 8 with length 5 becomes 8 and 2, and location 15 with length 3 becomes
    // 10 and 0.
    const qint64 location = std::min(std::max<qint64>(selection.location, 0), length);
    return {location, std::min(std::max<qint64>(selection.length, 0), length - location)};
}

// Everything a load compares before it replaces a tab's text, except the editor context, which a caret
// moved by the editor alone renews.
bool sameLoadSubject(const DocumentSession& a, const DocumentSession& b)
{
    // Revision, buffer and selection are all compared, so an edit or a changed session selection
    // during the load stops it.
    const MarkdownEditingSession& first = a.editingState.session;
    const MarkdownEditingSession& second = b.editingState.session;
    return a.editingState.ownerID == b.editingState.ownerID && first.documentID() == second.documentID() &&
           first.revision() == second.revision() && first.buffer.snapshot() == second.buffer.snapshot() &&
           first.selection == second.selection && first.fileSnapshot == second.fileSnapshot && a.fileURL == b.fileURL;
}

} // namespace

// Starts a check of one document's file. The active tab's editors are confirmed first, even when
// another document is to be checked, and a failure there ends the call.
void MarkdownWorkspace::scheduleExternalChangeCheck(QUuid documentID)
{
    if (const std::optional<QUuid> active = m_tabs->activeSessionID(); active && !confirmEditorContent(*active, true))
        return;
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    // Without a baseline there is nothing to compare the disk with. Returning before the
    // generation is raised leaves a check that is already running valid.
    if (!baseline || shouldDeferExternalChangeCheck(tab))
        return;

    // Makes earlier checks of this document stale: once the generation is 5, a result that carries
    // 4 is dropped.
    const quint64 generation = m_externalChanges->raiseCheckGeneration(documentID);
    const QUrl url = baseline->url;
    const QList<QUrl> accessURLs = tab.fileAccessURLs() + QList<QUrl>{url};
    // Paired with noteReadFinished at the top of handleExternalChangeRead.
    m_externalChanges->noteReadStarted(documentID);

    // Keyed by the file and the document, so the read never overlaps a save or a move of either; the
    // outcome comes back through the event loop and is applied only while it is still the newest check.
    const MarkdownFileIO io = documentFileIO;
    // The workspace may be destroyed while the job waits or runs; the pointer is then null and the
    // outcome is dropped. The job holds its own copy of the file services, so the read itself does
    // not need the workspace.
    const QPointer<MarkdownWorkspace> workspace(this);
    io.scheduler().scheduleFileJob({url}, documentID, [io, accessURLs, url, workspace, documentID, generation] {
        io.runFileJob<MarkdownFileSnapshot>(
            accessURLs, [&io, &url] { return io.store().readFileSnapshot(url); },
            [workspace, documentID, generation, url](MarkdownFileOutcome<MarkdownFileSnapshot> outcome) {
                if (workspace)
                    workspace->handleExternalChangeRead(documentID, generation, url, outcome);
            });
    });
}

void MarkdownWorkspace::handleExternalChangeRead(QUuid documentID, quint64 generation, const QUrl& url,
                                                 const MarkdownFileOutcome<MarkdownFileSnapshot>& outcome)
{
    const Operation operation(*this);
    // Comes before every early return, so a stale or unusable result still ends the read that was
    // noted as started.
    m_externalChanges->noteReadFinished(documentID);
    // A result for a tab that is no longer active is dropped too, even if it is the newest.
    if (m_externalChanges->checkGeneration(documentID) != generation || m_tabs->activeSessionID() != documentID)
        return;
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return;
    // A copy, because loadExternalVersion replaces the session list that a reference would point
    // into.
    const DocumentSession tab = m_tabs->sessions()[*index];
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    // Tested again because a save, a move or a sheet may have begun during the read. A baseline
    // for another file makes these bytes meaningless for the tab.
    if (shouldDeferExternalChangeCheck(tab) || !baseline || !sameFile(baseline->url, url))
        return;
    // A file another program deleted, moved away or made unreadable is no change to act on.
    const auto* read = std::get_if<MarkdownFileSnapshot>(&outcome);
    if (!read || !sameFile(read->url, baseline->url))
        return;

    // The disk holds what the tab was based on, so a prompt still up for an earlier change has
    // lost its subject.
    if (read->data == baseline->data) {
        clearExternalChangePrompt(documentID);
        return;
    }
    // With nothing unsaved there is no version to choose between, so the new one is loaded without
    // asking.
    if (!tab.editingState.editingStateRequiresSave() && !tab.hasPendingEditorInput) {
        loadExternalVersion(*read, documentID, m_services.clock.now());
        return;
    }
    // The same change seen again keeps its prompt, and so its token.
    const std::optional<MarkdownFileSnapshot>& shown = m_externalChanges->promptSnapshot();
    // Publishing again would renew the token and so void an answer already under way.
    if (m_status->externalChangePromptDocumentID() == documentID && shown && shown->data == read->data &&
        sameFile(shown->url, read->url))
        return;
    publishExternalChangePrompt(documentID, *read);
}

void MarkdownWorkspace::publishExternalChangePrompt(QUuid documentID, const MarkdownFileSnapshot& snapshot)
{
    const Operation operation(*this);
    m_status->setExternalChangePromptDocumentID(documentID);
    m_externalChanges->setPromptSnapshot(snapshot);
    // Ties an answer to this very prompt: validateExternalChangeChoice refuses a choice made under
    // an older token.
    m_externalChanges->setPromptToken(QUuid::createUuid());
}

void MarkdownWorkspace::clearExternalChangePrompt(QUuid documentID)
{
    // There is one prompt for the whole workspace, so a check of one tab must not withdraw the
    // question asked about another.
    if (m_status->externalChangePromptDocumentID() != documentID)
        return;
    const Operation operation(*this);
    m_status->setExternalChangePromptDocumentID(std::nullopt);
    m_externalChanges->setPromptSnapshot(std::nullopt);
    m_externalChanges->setPromptToken(std::nullopt);
}

// True while other work may be changing the tab's text or file, or a blocking sheet is up. It is
// asked before a read and again after it, since any of these can begin in between. The history
// tests look at all documents, so one loading history defers the checks of every tab.
bool MarkdownWorkspace::shouldDeferExternalChangeCheck(const DocumentSession& session) const
{
    const WorkspaceHistory& histories = *m_history;
    if (histories.isRestoringPersistentHistory() || !histories.historyLoadingDocumentIDs().isEmpty() ||
        !histories.historyClosingDocumentIDs().isEmpty())
        return true;
    if (hasBlockingPresentation())
        return true;
    const WorkspaceFileOperations& files = *m_fileOperations;
    if (files.isFileMoveInProgress() || files.isFileRecoveryBusy() || files.isReauthorizingFile())
        return true;
    // During the workspace's own save the disk may already hold the new bytes while the baseline
    // is still the old one, and a check would take that write for another program's.
    return bool(m_saving->terminationSaveCompletion()) || session.editingState.session.pendingSave.has_value();
}

bool MarkdownWorkspace::hasBlockingPresentation() const
{
    if (m_preferences.isEditorOnboardingPresented())
        return true;
    // A draft is enough to block, even before a session exists.
    if (const AIController* assistant = ai(); assistant && (assistant->draft() || assistant->session()))
        return true;
    const WorkspaceSheets& shown = *m_sheets;
    // The missing-input and projected-input recovery sheets come with the visual editor's recovery; until
    // then the input they would show counts through holdsUnsettledRecoveryInput.
    if (shown.tableEditorRequest() || shown.isVersionHistoryVisible() || shown.isFileRecoveryManagerVisible() ||
        m_history->isDocumentHistoryVisible() || shown.isGoToLinePromptVisible() || shown.isCommandPaletteVisible() ||
        m_assets->imageNameRepairPrompt() || shown.isDefaultMarkdownPromptVisible() ||
        m_projects->isShowingContainingProjectOffer())
        return true;
    if (holdsUnsettledRecoveryInput())
        return true;
    // The function may be unset, which counts as no modal window; calling an empty std::function
    // would throw.
    const std::function<bool()>& modalWindow = m_externalChanges->isModalWindowShowing();
    return modalWindow && modalWindow();
}

// True while input recovered from an editor still waits to be settled, so that a load does not
// replace the text it belongs to.
bool MarkdownWorkspace::holdsUnsettledRecoveryInput() const
{
    if (!m_editorContentBoundary.missingInputReviews().isEmpty() || hasDetachedEditorInput())
        return true;
    for (const MarkdownEditorContentBoundary::DetachedInputReview& review :
         m_editorContentBoundary.detachedInputReviews()) {
        // A detached review blocks here only if it carries projected input.
        if (review.snapshot.projectedInput)
            return true;
    }
    // Live observations of a visual editor come with the visual editor; there are none before it.
    const QList<MarkdownProjectedInputRecoveryStore::Record>& saved = m_launchRestore->projectedRecoveryRecords();
    for (const MacRetainedProjectedInput& held : m_launchRestore->retainedProjectedInputs()) {
        // Retained input blocks until a saved record has its id. With inputs 1 and 2 held and only
        // 1 saved, input 2 gives true; with no records saved, any held input does.
        if (std::none_of(saved.cbegin(), saved.cend(), [&](const auto& record) { return record.id() == held.id; }))
            return true;
    }
    return false;
}

// Opens access to the tab's file, its folder, the selected project and any additional URLs. The
// returned function ends that access, so a caller has to keep it and run it; the readers here hand
// it to qScopeGuard, which also ends access when the read throws.
std::function<void()> MarkdownWorkspace::openSessionFileAccess(const DocumentSession& session,
                                                               const std::optional<QUrl>& extraURL)
{
    std::optional<QUrl> projectURL;
    if (const std::optional<ProjectFolder>& project = m_projects->selectedProject())
        projectURL = project->url;
    std::optional<QUrl> folderURL;
    if (session.fileURL)
        folderURL = assetFolderAccessURL(
            QUrl::fromLocalFile(QFileInfo(standardizedFileURL(*session.fileURL).toLocalFile()).path()));
    QList<QUrl> additional = session.additionalFileAccessURLs;
    if (extraURL)
        additional.append(*extraURL);
    // The URL that access was granted for goes first; the tab's own file URL stands in when there
    // is none.
    return startSessionSecurityScopedAccess(session.fileAccessURL ? session.fileAccessURL : session.fileURL, projectURL,
                                            folderURL, additional, m_services.fileAccess);
}

// Replaces the active tab's text with the version in the snapshot, provided the disk still holds
// it. The order is to keep the old text, settle the editors, read the file again, build the new
// state on a copy, and then publish it. Each failure before publishing leaves the tab's text as it
// was.
void MarkdownWorkspace::loadExternalVersion(const MarkdownFileSnapshot& snapshot, QUuid documentID,
                                            const QDateTime& moment)
{
    const Operation operation(*this);
    m_saving->autoSaveTask().cancel();
    std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index || m_tabs->activeSessionID() != documentID || shouldDeferExternalChangeCheck(m_tabs->sessions()[*index]))
        return;
    // The state that the later comparisons measure against, and the old text handed to the version
    // history and the editors.
    const DocumentSession before = m_tabs->sessions()[*index];
    // Both values may be empty, as when a tab with nothing unsaved is loaded without a prompt. A
    // prompt that appears or changes meanwhile then stops the load.
    const std::optional<QUuid> promptToken = m_externalChanges->promptToken();
    const std::optional<QUuid> promptDocument = m_status->externalChangePromptDocumentID();
    const auto promptUnchanged = [&] {
        return m_externalChanges->promptToken() == promptToken &&
               m_status->externalChangePromptDocumentID() == promptDocument;
    };
    const auto tabUnchanged = [&](const DocumentSession& tab) {
        return sameLoadSubject(tab, before) && !shouldDeferExternalChangeCheck(tab) && promptUnchanged();
    };
    // The text about to be replaced stays reachable from the version history, whatever the load does next.
    try {
        writeLocalVersionSnapshot(before.text(), snapshot.url, moment);
    } catch (...) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.snapshotFailed")));
        return;
    }
    if (!settleEditorRoutesForReplacement(documentID))
        return;
    index = indexOfSession(m_tabs->sessions(), documentID);
    // Settling the editors may have moved or changed the tab, so it is looked up and compared
    // again.
    if (!index || m_tabs->activeSessionID() != documentID || !tabUnchanged(m_tabs->sessions()[*index]))
        return;

    MarkdownFileSnapshot read;
    {
        const auto endAccess = qScopeGuard(openSessionFileAccess(before, std::nullopt));
        try {
            read = m_externalChanges->readFileForExternalChange()(snapshot.url);
        } catch (...) {
            setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
            return;
        }
    }
    index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index || m_tabs->activeSessionID() != documentID)
        return;
    DocumentSession tab = m_tabs->sessions()[*index];
    // The last test before the text is replaced, and stricter than the one before the read: the
    // editing states must be equal and no editor input may be pending.
    if (!MarkdownWorkspaceEditingState::editingStatesEqual(tab.editingState, before.editingState) ||
        tab.fileURL != before.fileURL || tab.hasPendingEditorInput || !tabUnchanged(tab))
        return;
    // The URLs must be identical here, not merely equal once standardized.
    if (read.url != snapshot.url) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    // Changed once more since it was seen: the user (or the next check) decides on the newest version.
    if (read.data != snapshot.data) {
        // With no prompt up for this tab nothing is published, and the text stays as it was.
        if (m_status->externalChangePromptDocumentID() == documentID)
            publishExternalChangePrompt(documentID, read);
        return;
    }

    // One resynchronising step over the bytes that differ: the file's line endings and byte-order mark come
    // in with its text, and one undo takes all of them back, so a later save writes the writer's bytes again.
    QString newText;
    std::optional<DocumentCommittedEdit> committed;
    // The work is done on a copy, so an exception halfway leaves the tab's own state whole.
    MarkdownWorkspaceEditingState edited = tab.editingState;
    try {
        newText = MarkdownDocumentBuffer::makeDocumentBuffer(snapshot.data).documentBufferText();
        // The old selection may lie beyond the end of a shorter file, so it is clamped to the new
        // text.
        committed = edited.replaceFileImage(snapshot.data, clampedSelection(tab.selectedTextRange, newText.size()));
        // Follows the replacement, so that the baseline and the buffer both stand at the snapshot
        // and the tab counts as saved.
        edited.session.reconcileSessionWithDisk(snapshot);
    } catch (...) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    // The buffer has to give back exactly the disk's bytes; otherwise a later save would alter
    // parts of the file the user never touched.
    if (edited.session.buffer.snapshot().snapshotRawData() != snapshot.data || edited.editingStateRequiresSave()) {
        setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    tab.editingState = std::move(edited);
    // A step larger than the history's limits is dropped as soon as it is made; the text it replaced is then
    // only in the version history, and the status says so instead of promising an undo.
    const bool undoable =
        committed && tab.editingState.session.history.retainedTransactionIDs().contains(committed->transaction.id);

    tab.fileURL = snapshot.url;
    // Taken from the edited session, so the selection request, line and column below all describe
    // the new text.
    tab.selectedTextRange = tab.editingState.session.selection;
    tab.selectionRequest = TextSelectionRequest::make(tab.selectedTextRange, false);
    const LineColumn position = lineColumnForLocation(tab.selectedTextRange.location, newText);
    tab.cursorLine = position.line;
    tab.cursorColumn = position.column;
    QList<DocumentSession> sessions = m_tabs->sessions();
    sessions[*index] = tab;
    setSessions(std::move(sessions));

    // The session already holds the new text at this point and keeps it even if the editors cannot
    // follow. The flag then stops the final message from covering the warning.
    bool editorsFollowed = true;
    try {
        m_editorContentBoundary.replaceContent(documentID, before.text(), newText, tab.selectedTextRange, std::nullopt);
    } catch (...) {
        editorsFollowed = false;
        setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    }

    // Cleared only now that the text is in place; an earlier failure leaves the question open.
    clearExternalChangePrompt(documentID);
    clearAutoSaveFailure(documentID);
    // Search matches and derived state were worked out from the old text.
    m_find->refreshSearchMatches(false);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    persistOpenSessionsTimed();
    scheduleAutosavedDraftPersist();
    // Three outcomes: a step still in the history can be undone, a step dropped from it cannot,
    // and no step at all means the text needed no replacing.
    if (editorsFollowed)
        setStatusMessage(localizedString(undoable    ? QStringLiteral("externalChange.loaded")
                                         : committed ? QStringLiteral("externalChange.loadedWithoutUndo")
                                                     : QStringLiteral("externalChange.loadedSame")));
}

// An exception from the store reaches loadExternalVersion, which then stops before replacing
// anything. Without a store nothing is written and the load goes on.
void MarkdownWorkspace::writeLocalVersionSnapshot(const QString& text, const QUrl& fileURL, const QDateTime& date)
{
    // Written now, not on the store's queue: the load must not replace a text whose version is not kept yet.
    if (DocumentSnapshotStore* store = m_saving->documentSnapshotStore())
        store->saveSnapshotNow(text, fileURL, date);
}

} // namespace lumaroo
