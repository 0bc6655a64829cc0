/*
 * Gives an opened document back the undo history kept by an earlier tab of the same file. A
 * request marks the document as loading and copies its tab; a job on the history persistence queue
 * then searches the store for one matching record and rebuilds a tab from it. The result is posted
 * to the main thread, which swaps the rebuilt tab in only if the open one still equals the copy.
 * The loading mark ties the steps together: it is set before the job is queued and cleared when
 * the result arrives.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/HistoryQueueWork.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

namespace lumaroo {

namespace {

// Whether the open tab is still exactly the one the lookup started from; without a captured tab
// nothing is.
bool isUnchangedSinceCapture(const QList<DocumentSession>& sessions, const QUuid& id,
                             const std::optional<DocumentSession>& captured)
{
    const std::optional<qsizetype> index = indexOfSession(sessions, id);
    return index && captured && sessions[*index] == *captured;
}

// A record of the file the lookup may give back: not left to the launch restore, of the same file, and
// holding no unsaved text.
bool isReattachCandidate(const MarkdownHistoryCheckpointStore::RecordSnapshot& record, const QUrl& fileURL)
{
    const MarkdownEditingCheckpoint& checkpoint = record.checkpoint;
    // Only the record's URL is standardized here. The caller must pass fileURL already
    // standardized, or two spellings of one path would not match.
    return !record.context.shouldRestoreOnLaunch && checkpoint.sourceURL &&
           standardizedFileURL(*checkpoint.sourceURL) == fileURL && checkpoint.current == checkpoint.saved;
}

// An id missing from the map gives nullopt rather than a default-built session, so that
// isUnchangedSinceCapture refuses the replacement.
std::optional<DocumentSession> capturedTab(const QHash<QUuid, DocumentSession>& capturedTabs, const QUuid& id)
{
    const auto found = capturedTabs.constFind(id);
    if (found == capturedTabs.cend())
        return std::nullopt;
    return *found;
}

} // namespace

// With a file snapshot the result is a tab on that file; without one it is a recovery copy that
// has only a display name and a source URL. An exception from restoreSession passes through to the
// caller.
DocumentSession MarkdownWorkspace::makeSessionFromHistoryRecord(
    const MarkdownEditingCheckpoint& checkpoint, const HistoryRecordContext& context,
    const std::optional<MarkdownFileSnapshot>& fileSnapshot, std::optional<QUuid> persistenceID,
    const std::optional<QUrl>& accessURL, const std::optional<QByteArray>& bookmark,
    const QList<QUrl>& additionalAccessURLs, const std::optional<QString>& displayName)
{
    DocumentSession tab(QString(), std::nullopt, false);
    // Set again below only when there is a snapshot, so a recovery copy is left without an access
    // URL.
    tab.fileAccessURL.reset();
    tab.recoveryRequestID = context.recoveryRequestID;

    MarkdownEditingSession session = restoreSession(checkpoint, fileSnapshot, tab.id, persistenceID);
    MarkdownWorkspaceEditingState state(std::move(session), QUuid::createUuid(), !fileSnapshot, QUuid::createUuid());
    // Read from state, because session has already been moved from by this point.
    state.materializedText = state.session.buffer.documentBufferText();
    tab.editingState = std::move(state);

    if (fileSnapshot) {
        tab.fileURL = fileSnapshot->url;
        tab.fileAccessURL = accessURL.value_or(fileSnapshot->url);
        tab.fileBookmarkData = bookmark;
        // The bookmark's URL is recorded only together with a bookmark, and follows the access URL
        // where one was given.
        if (bookmark)
            tab.fileBookmarkURL = standardizedFileURL(accessURL.value_or(fileSnapshot->url));
        tab.additionalFileAccessURLs = additionalAccessURLs;
    } else {
        // The context's source wins over the checkpoint's. The label is then the given display
        // name or else the last part of the source path: /notes/plan.md gives "plan.md".
        const std::optional<QUrl> source = context.recoverySourceURL ? context.recoverySourceURL : checkpoint.sourceURL;
        if (displayName)
            tab.recoveryDisplayName = displayName;
        else if (source)
            tab.recoveryDisplayName = QFileInfo(source->path()).fileName();
        tab.recoverySourceURL = source;
    }

    tab.selectedTextRange = tab.editingState.session.selection;
    tab.selectionRequest = TextSelectionRequest::make(tab.selectedTextRange, true);
    return tab;
}

void MarkdownWorkspace::restorePersistedHistoryForDocument(const DocumentSession& session)
{
    restorePersistedHistoryForDocument(session.id);
}

// Does nothing for a document that has no open tab or whose session has no file snapshot, since
// the record is matched by the snapshot's URL.
void MarkdownWorkspace::restorePersistedHistoryForDocument(QUuid documentID)
{
    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_tabs->sessions()[*index];
    const std::optional<MarkdownFileSnapshot> snapshot = tab.editingState.session.fileSnapshot;
    if (!snapshot)
        return;
    // While the persistent history is itself being restored, no lookup is started; the id is only
    // noted among the deferred reopens.
    if (history().isRestoringPersistentHistory()) {
        history().deferredHistoryReopens().insert(documentID);
        refreshHistoryEvictionProtection();
        return;
    }
    // One lookup per document at a time: a second request is dropped until applyPersistedHistory
    // has removed the id from this set.
    if (history().historyLoadingDocumentIDs().contains(documentID))
        return;
    QSet<QUuid> loading = history().historyLoadingDocumentIDs();
    loading.insert(documentID);
    history().setHistoryLoadingDocumentIDs(std::move(loading));
    // Records of this file must not be evicted by a write that runs while the lookup is under way.
    refreshHistoryEvictionProtection();

    // The job works on this copy instead of the live tab list, and the same copy is later the
    // baseline that shows whether the tab was changed in the meantime.
    QHash<QUuid, DocumentSession> captured;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id == documentID)
            captured.insert(documentID, session);
    }
    // The workspace may be destroyed before the job ends, so the job only carries this pointer
    // along. The store location is computed now, while the lambda is built, for the same reason.
    QPointer<MarkdownWorkspace> weak(this);
    history().historyPersistenceQueue().async(
        [captured = std::move(captured), documentID, snapshot = *snapshot, weak, location = historyStoreLocation()] {
            lookUpPersistedHistory(captured, documentID, snapshot, weak, location);
        });
}

// Runs on the persistence queue and never dereferences workspace. Each way out calls finish once,
// even when nothing was found; otherwise the document would stay marked as loading and later
// requests for it would be dropped.
void MarkdownWorkspace::lookUpPersistedHistory(const QHash<QUuid, DocumentSession>& capturedTabs, QUuid documentID,
                                               const MarkdownFileSnapshot& snapshot,
                                               QPointer<MarkdownWorkspace> workspace,
                                               const HistoryStoreLocation& location)
{
    const std::optional<DocumentSession> captured = capturedTab(capturedTabs, documentID);
    bool hadIssue = false;
    std::optional<DocumentSession> replacement;
    // The outer lambda captures by reference and so sees replacement and hadIssue as they are when
    // it is called. The inner one copies them, because these locals are gone by the time it runs.
    const auto finish = [&] {
        postHistoryResultToMainThread([workspace, documentID, replacement, capturedTabs, hadIssue] {
            applyPersistedHistory(workspace, documentID, replacement, capturedTabs, hadIssue);
        });
    };

    std::unique_ptr<MarkdownHistoryCheckpointStore> store;
    MarkdownHistoryCheckpointStore::Inventory inventory;
    try {
        store = openHistoryStore(location);
        inventory = store->inventory();
    } catch (...) {
        hadIssue = true;
        finish();
        return;
    }

    const QUrl fileURL = standardizedFileURL(snapshot.url);
    std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> candidates;
    for (const auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(inventory)) {
        if (isReattachCandidate(record, fileURL))
            candidates.push_back(record);
    }
    // Issues found while reading the inventory are reported even if the lookup goes on to succeed
    // or finds no candidate.
    hadIssue = !inventory.issues.empty();
    // Two records of one file (two earlier tabs of it) give no way to choose; neither is used.
    if (candidates.size() != 1) {
        finish();
        return;
    }

    // The candidate comes from an inventory read before this lock was taken, so the record is
    // loaded again under the directory lock and the tab is built from that second reading.
    MarkdownHistoryCheckpointStore::RecordSnapshot reread;
    try {
        reread = store->withLockedDirectory(
            [&](int directory) { return store->reloadRecord(candidates.front(), directory); });
    } catch (...) {
        hadIssue = true;
        finish();
        return;
    }

    try {
        DocumentSession rebuilt = makeSessionFromHistoryRecord(
            reread.checkpoint, reread.context, snapshot, std::nullopt,
            captured ? captured->fileAccessURL : std::nullopt, captured ? captured->fileBookmarkData : std::nullopt,
            captured ? captured->additionalFileAccessURLs : QList<QUrl>(), std::nullopt);
        // The builder derived this URL from the access URL; the captured tab's own value replaces
        // it, so that it stays paired with the bookmark data taken from the same tab.
        rebuilt.fileBookmarkURL = captured ? captured->fileBookmarkURL : std::nullopt;
        rebuilt.retainedFileBookmarks =
            captured ? captured->retainedFileBookmarks : QList<DocumentSession::FileBookmark>();
        // Assigned last: if the rebuilding throws, replacement stays empty and the open tab is
        // left as it is.
        replacement = std::move(rebuilt);
    } catch (...) {
        // The record does not fit the file as it was read (changed by another program since): the tab
        // keeps the history it was opened with, and that is no fault of the store.
    }
    finish();
}

void MarkdownWorkspace::applyPersistedHistory(QPointer<MarkdownWorkspace> workspace, QUuid documentID,
                                              const std::optional<DocumentSession>& replacement,
                                              const QHash<QUuid, DocumentSession>& capturedTabs, bool hadIssue)
{
    if (!workspace)
        return;
    MarkdownWorkspace& self = *workspace;
    // The mark is cleared before the outcome is looked at, so a failed or empty lookup does not
    // block a later one.
    QSet<QUuid> loading = self.history().historyLoadingDocumentIDs();
    loading.remove(documentID);
    self.history().setHistoryLoadingDocumentIDs(std::move(loading));
    self.refreshHistoryEvictionProtection();

    // Without a replacement the chain below stops at its first test, and the editor is not asked
    // to confirm anything.
    const std::optional<DocumentSession> captured = capturedTab(capturedTabs, documentID);
    // Confirming the editor's content and preparing its routes can run other code, which may change
    // the tab; the tab is compared with its captured state again after each.
    const bool replaceable = replacement && isUnchangedSinceCapture(self.m_tabs->sessions(), documentID, captured) &&
                             self.confirmEditorContent(documentID, true) &&
                             isUnchangedSinceCapture(self.m_tabs->sessions(), documentID, captured) &&
                             self.prepareExperimentalRoutesForDocument({documentID}) &&
                             isUnchangedSinceCapture(self.m_tabs->sessions(), documentID, captured);
    if (replaceable) {
        // Looked up afresh, since the code run by the checks may have moved the tab. The
        // dereference holds because the last check has just found this id.
        const qsizetype index = *indexOfSession(self.m_tabs->sessions(), documentID);
        DocumentSession tab = *replacement;
        tab.adoptFileAccess(self.m_tabs->sessions()[index]);
        QList<DocumentSession> sessions = self.m_tabs->sessions();
        sessions[index] = tab;
        self.setSessions(std::move(sessions));
        // The replacement was built without being given documentID, so the active id has to follow
        // it to tab.id; otherwise it could name a tab that is no longer in the list.
        if (self.m_tabs->activeSessionID() == documentID)
            self.setActiveSessionID(tab.id);
        self.find().refreshSearchMatches(false);
        self.derivedState().scheduleDerivedStateRefresh(false, false);
        self.persistOpenSessionsTimed();
        self.scheduleAutosavedDraftPersist();
    }

    // Done whether or not the tab was replaced.
    self.persistHistoryCheckpoints(self.m_tabs->sessions(), true);
    if (hadIssue)
        self.history().setHistoryPersistenceNotice(
            localizedString(QStringLiteral("history.persistence.recoveryIssue")));
}

} // namespace lumaroo
