/*
 * Looks up stored history for the file of an open tab and, when exactly one record fits, swaps the
 * tab for one rebuilt from that record. The main thread marks the tab as loading and copies it,
 * the history queue reads the store and builds the replacement, and the result is posted back and
 * applied on the main thread. The copy is the yardstick: a tab that no longer equals it is left as
 * it is. Each return of the lookup posts a result first, because applying the result is what takes
 * the loading mark away.
 */
#include "workspace/history/WorkspaceHistory.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/history/HistoryQueueWork.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

namespace lumaroo {

namespace {

// Whether the open tab is still exactly the one the lookup started from; without a captured tab
// nothing is.
bool isUnchangedSinceCapture(const QList<DocumentSession>& sessions, const QUuid& id,
                             const std::optional<DocumentSession>& captured)
{
    // The index is looked up on each call, since the tab may have been closed or moved in the list
    // after the capture.
    const std::optional<qsizetype> index = indexOfSession(sessions, id);
    return index && captured && sessions[*index] == *captured;
}

// A record of the file the lookup may give back: not left to the launch restore, of the same file, and
// holding no unsaved text.
bool isReattachCandidate(const MarkdownHistoryCheckpointStore::RecordSnapshot& record, const QUrl& fileURL)
{
    const MarkdownEditingCheckpoint& checkpoint = record.checkpoint;
    // Only the record's side is standardized here, so the caller must pass a URL that is
    // standardized already.
    return !record.context.shouldRestoreOnLaunch && checkpoint.sourceURL &&
           standardizedFileURL(*checkpoint.sourceURL) == fileURL && checkpoint.current == checkpoint.saved;
}

std::optional<DocumentSession> capturedTab(const QHash<QUuid, DocumentSession>& capturedTabs, const QUuid& id)
{
    const auto found = capturedTabs.constFind(id);
    if (found == capturedTabs.cend())
        return std::nullopt;
    return *found;
}

} // namespace

// With a file snapshot the tab is tied to that file and gets the access URL and bookmarks; without
// one only the recovery fields are filled. An exception from restoring the session passes through
// to the caller, which has to decide what a misfitting record means.
DocumentSession WorkspaceHistory::makeSessionFromHistoryRecord(
    const MarkdownEditingCheckpoint& checkpoint, const HistoryRecordContext& context,
    const std::optional<MarkdownFileSnapshot>& fileSnapshot, std::optional<QUuid> persistenceID,
    const std::optional<QUrl>& accessURL, const std::optional<QByteArray>& bookmark,
    const QList<QUrl>& additionalAccessURLs, const std::optional<QString>& displayName)
{
    DocumentSession tab(QString(), std::nullopt, false);
    tab.fileAccessURL.reset();
    tab.recoveryRequestID = context.recoveryRequestID;

    MarkdownEditingSession session = restoreSession(checkpoint, fileSnapshot, tab.id, persistenceID);
    MarkdownWorkspaceEditingState state(std::move(session), QUuid::createUuid(), !fileSnapshot, QUuid::createUuid());
    // Read through the state, because the local session has been moved from by now.
    state.materializedText = state.session.buffer.documentBufferText();
    tab.editingState = std::move(state);

    if (fileSnapshot) {
        tab.fileURL = fileSnapshot->url;
        tab.fileAccessURL = accessURL.value_or(fileSnapshot->url);
        tab.fileBookmarkData = bookmark;
        // The bookmark's URL is set only along with a bookmark and follows the access URL, or the
        // snapshot's URL when there is none.
        if (bookmark)
            tab.fileBookmarkURL = standardizedFileURL(accessURL.value_or(fileSnapshot->url));
        tab.additionalFileAccessURLs = additionalAccessURLs;
    } else {
        // The context's source wins over the checkpoint's. Without a given display name, a source
        // path of /notes/plan.md names the tab "plan.md"; with neither, no name is set here.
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

void WorkspaceHistory::restorePersistedHistoryForDocument(const DocumentSession& session)
{
    restorePersistedHistoryForDocument(session.id);
}

// Starts the lookup on the main thread. A tab that is gone or has no file snapshot is ignored, and
// a second request for a document that is still loading does nothing.
void WorkspaceHistory::restorePersistedHistoryForDocument(QUuid documentID)
{
    const QList<DocumentSession>& sessions = m_context.tabs().sessions();
    const std::optional<qsizetype> index = indexOfSession(sessions, documentID);
    if (!index)
        return;
    const DocumentSession& tab = sessions[*index];
    const std::optional<MarkdownFileSnapshot> snapshot = tab.editingState.session.fileSnapshot;
    if (!snapshot)
        return;
    // While persistent history is being restored the document is only noted for later. The refresh
    // reads that note and protects the records of the tab's file from eviction until then.
    if (isRestoringPersistentHistory()) {
        m_deferredHistoryReopens.insert(documentID);
        refreshHistoryEvictionProtection();
        return;
    }
    if (m_historyLoadingDocumentIDs.contains(documentID))
        return;
    // As long as the ID is in this set, persistHistoryCheckpoints leaves the tab out of writes
    // meant for the launch restore, so the tab's fresh history is not stored while the older one
    // is being looked for.
    QSet<QUuid> loading = m_historyLoadingDocumentIDs;
    loading.insert(documentID);
    setHistoryLoadingDocumentIDs(std::move(loading));
    // Records of this file must not be evicted by a write that runs while the lookup is under way.
    refreshHistoryEvictionProtection();

    // Holds one entry, or none if the tab has gone; with none, the comparison in
    // applyPersistedHistory fails and no tab is replaced.
    QHash<QUuid, DocumentSession> captured;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id == documentID)
            captured.insert(documentID, session);
    }
    // The queue gets copies and a weak handle, so it reads no session list that the main thread
    // may be changing.
    m_historyPersistenceQueue.async([captured = std::move(captured), documentID, snapshot = *snapshot,
                                     weak = weakHistory(), location = historyStoreLocation()] {
        lookUpPersistedHistory(captured, documentID, snapshot, weak, location);
    });
}

// Runs on the history queue and reaches the workspace only through the weak handle, on the main
// thread.
void WorkspaceHistory::lookUpPersistedHistory(const QHash<QUuid, DocumentSession>& capturedTabs, QUuid documentID,
                                              const MarkdownFileSnapshot& snapshot, WeakHistory weak,
                                              const HistoryStoreLocation& location)
{
    const std::optional<DocumentSession> captured = capturedTab(capturedTabs, documentID);
    bool hadIssue = false;
    std::optional<DocumentSession> replacement;
    // The outer lambda refers to the locals, so each call posts what they hold at that moment; the
    // inner one copies them, because this function has returned by the time it may run.
    const auto finish = [&] {
        postHistoryResultToMainThread([weak, documentID, replacement, capturedTabs, hadIssue] {
            if (WorkspaceHistory* history = weak.get())
                history->applyPersistedHistory(documentID, replacement, capturedTabs, hadIssue);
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
    // Issues in the inventory do not stop the lookup; they only lead to a notice once the result
    // is applied.
    hadIssue = !inventory.issues.empty();
    // Two records of one file (two earlier tabs of it) give no way to choose; neither is used.
    if (candidates.size() != 1) {
        finish();
        return;
    }

    MarkdownHistoryCheckpointStore::RecordSnapshot reread;
    try {
        // The candidate stems from the earlier inventory, so it is loaded again with the directory
        // locked before a tab is built from it.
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
        // makeSessionFromHistoryRecord derived this URL from the access URL; the captured tab's
        // own value replaces it.
        rebuilt.fileBookmarkURL = captured ? captured->fileBookmarkURL : std::nullopt;
        rebuilt.retainedFileBookmarks =
            captured ? captured->retainedFileBookmarks : QList<DocumentSession::FileBookmark>();
        // Assigned last, so that an exception above leaves the replacement empty.
        replacement = std::move(rebuilt);
    } catch (...) {
        // The record does not fit the file as it was read (changed by another program since): the tab
        // keeps the history it was opened with, and that is no fault of the store.
    }
    finish();
}

void WorkspaceHistory::applyPersistedHistory(QUuid documentID, const std::optional<DocumentSession>& replacement,
                                             const QHash<QUuid, DocumentSession>& capturedTabs, bool hadIssue)
{
    // The mark must go before the write at the end of this method, which would otherwise skip this
    // tab as still loading.
    QSet<QUuid> loading = m_historyLoadingDocumentIDs;
    loading.remove(documentID);
    setHistoryLoadingDocumentIDs(std::move(loading));
    refreshHistoryEvictionProtection();

    const WorkspaceTabs& tabs = m_context.tabs();
    const std::optional<DocumentSession> captured = capturedTab(capturedTabs, documentID);
    // Confirming the editor's content and preparing its routes can run other code, which may change
    // the tab; the tab is compared with its captured state again after each.
    const bool replaceable = replacement && isUnchangedSinceCapture(tabs.sessions(), documentID, captured) &&
                             m_callbacks.confirmEditorContent(documentID) &&
                             isUnchangedSinceCapture(tabs.sessions(), documentID, captured) &&
                             m_callbacks.prepareRoutes(documentID) &&
                             isUnchangedSinceCapture(tabs.sessions(), documentID, captured);
    if (replaceable) {
        // The last comparison has just found the tab, so the index holds a value.
        const qsizetype index = *indexOfSession(tabs.sessions(), documentID);
        DocumentSession tab = *replacement;
        tab.adoptFileAccess(tabs.sessions()[index]);
        QList<DocumentSession> sessions = tabs.sessions();
        sessions[index] = tab;
        m_callbacks.setSessions(std::move(sessions));
        // The rebuilt tab can have another ID than the one it replaces, so an active ID naming the
        // old tab has to follow it.
        if (tabs.activeSessionID() == documentID)
            m_callbacks.setActiveSessionID(tab.id);
        m_callbacks.reattachedTabApplied();
    }

    // Runs whether or not the tab was replaced, because writes made during the lookup left this
    // tab out.
    persistHistoryCheckpoints(tabs.sessions(), true);
    if (hadIssue)
        setHistoryPersistenceNotice(localizedString(QStringLiteral("history.persistence.recoveryIssue")));
}

} // namespace lumaroo
