/*
 * Writes the editing histories of open tabs to the store as checkpoint records. The main thread
 * picks the tabs that need a record and copies their state along with the write's surroundings;
 * the history queue saves a record per copy and posts the outcome back. Ordinary writes, meant for
 * the launch restore and without a completion, run one at a time: a request arriving during one
 * sets a flag, and the finish then starts another write from the tabs as they are at that point.
 * The set of records that eviction must spare is rebuilt here too, before each write is queued.
 */
#include "workspace/history/WorkspaceHistory.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/history/HistoryLog.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>

namespace lumaroo {

namespace {

// A session without a persistence ID of its own goes by its document ID.
QUuid capturePersistenceID(const HistoryCapture& capture)
{
    const MarkdownEditingSession& session = capture.owner.session;
    return session.checkpointPersistenceID.value_or(session.documentID());
}

std::optional<QUrl> standardized(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    return standardizedFileURL(*url);
}

// Queued even when called on the main thread, so the work never runs inside the caller.
void postToMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

// Taken on the main thread so that the queue reads no field that the main thread may be changing.
struct WorkspaceHistory::HistoryWriteEnvironment {
    std::optional<QUrl> directory;
    // Set when the directory could not be determined, in which case the directory is empty. It is
    // thrown again on the queue, so that this failure is logged and reported like that of a write.
    std::exception_ptr directoryError;
    HistoryWriteHook hook;
    // A function to call rather than a finished value, so the write is not tied to the set as it
    // stood when it was queued.
    std::function<HistoryEvictionPolicy::Protection()> protection;
};

// On the history queue: one checkpoint record per capture, in order, going on after a capture that
// fails; the result goes back to the main thread. Never throws.
void WorkspaceHistory::writeHistoryCaptures(WeakHistory weak, std::function<void(bool)> completion,
                                            const std::vector<HistoryCapture>& captures, bool ordinary,
                                            const HistoryWriteEnvironment& environment)
{
    // Opening the store, as every history-queue operation does first.
    std::optional<HistoryPersistenceFailure> failure;
    bool succeeded = true;
    std::unique_ptr<MarkdownHistoryCheckpointStore> store;
    try {
        if (environment.directoryError)
            std::rethrow_exception(environment.directoryError);
        store = std::make_unique<MarkdownHistoryCheckpointStore>(*environment.directory, environment.hook);
        store->validateDirectory();
    } catch (...) {
        failure = historyPersistenceFailureFromError(std::current_exception());
        // No single record is concerned yet, so a dash takes the place of the identity.
        logHistoryWriteFailure(QStringLiteral("-"), *failure);
        succeeded = false;
    }
    if (store) {
        // One scope spans the loop, since each capture asks for the inventory again. Failures are
        // caught inside the loop, so its end is reached after them too.
        store->beginRecordCacheScope();
        HistoryEvictionPolicy policy;
        policy.protection = environment.protection;
        for (const HistoryCapture& capture : captures) {
            try {
                const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(capture.owner.session);
                // Taken anew for each capture, because saving the one before may have changed what
                // the store holds.
                const MarkdownHistoryCheckpointStore::Inventory inventory = store->inventory();
                std::optional<MarkdownHistoryCheckpointStore::RecordSnapshot> existing;
                for (const auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(inventory)) {
                    if (record.persistenceID == checkpoint.persistenceID) {
                        existing = record;
                        break;
                    }
                }
                if (existing) {
                    const MarkdownEditingCheckpoint& stored = existing->checkpoint;
                    const bool sameContent = stored.current.data == checkpoint.current.data &&
                                             stored.current.hasUTF8BOM == checkpoint.current.hasUTF8BOM &&
                                             stored.current.fallbackLineEnding == checkpoint.current.fallbackLineEnding;
                    // Keeps an older state from overwriting a newer one. With revision 7 stored,
                    // revision 6 is refused and 8 is saved; another 7 is saved only if its bytes,
                    // byte order mark and fallback line ending are the same, which lets a changed
                    // context through.
                    if (checkpoint.revision < stored.revision ||
                        (checkpoint.revision == stored.revision && !sameContent))
                        throw HistoryStoreError(HistoryStoreError::Kind::staleRecord);
                }
                store->saveCheckpoint(checkpoint, capture.context, existing, policy);
            } catch (...) {
                // A later failure replaces an earlier one: if the first and third of three
                // captures fail, the third is reported, though both are logged. The success flag
                // stays false after the first.
                failure = historyPersistenceFailureFromError(std::current_exception());
                // The first eight hex digits are enough to tell records apart in the log: an ID
                // starting 3f2a9c1e-… is logged as 3F2A9C1E.
                const QString identity = capturePersistenceID(capture).toString(QUuid::WithoutBraces).toUpper().left(8);
                logHistoryWriteFailure(identity, *failure);
                succeeded = false;
            }
        }
        store->endRecordCacheScope();
    }
    // Posted after failures as well, because finishHistoryWrite clears the in-progress flag;
    // without that, later ordinary writes would only ask for a repeat that never comes.
    postToMainThread([weak, completion = std::move(completion), failure, succeeded, ordinary]() mutable {
        finishHistoryWrite(weak, std::move(completion), failure, succeeded, ordinary);
    });
}

// Throws when there is neither an override nor a default directory; persistHistoryCheckpoints
// catches this and carries the error to the queue.
QUrl WorkspaceHistory::documentHistoryDirectoryURL() const
{
    if (m_documentHistoryDirectoryOverride)
        return *m_documentHistoryDirectoryOverride;
    const QUrl url = historyRecord::defaultDocumentHistoryDirectory();
    if (url.isEmpty())
        throw FileSystemError(ENOENT, QString());
    return url;
}

// Pass a session that is no element of the workspace's own list: sharing the bookmark may replace
// that list, while the session is still read afterwards.
HistoryCapture WorkspaceHistory::makeHistoryCapture(const DocumentSession& session, bool shouldRestoreOnLaunch)
{
    std::optional<QByteArray> bookmark;
    // A bookmark is reused only if it was made for the file the tab has now. If it belongs to a.md
    // and the tab now has b.md, a new one is requested.
    if (standardized(session.fileBookmarkURL) == standardized(session.fileURL))
        bookmark = session.fileBookmarkData;
    else
        bookmark = m_callbacks.makeSessionBookmarkData(session);
    if (bookmark)
        m_callbacks.shareSessionBookmark(*bookmark, session);
    // A missing bookmark only brings up a notice; the capture is made all the same.
    if (session.fileURL && !bookmark)
        setHistoryPersistenceNotice(localizedString(QStringLiteral("file.access.bookmarkRetained")));

    HistoryRecordContext context;
    context.shouldRestoreOnLaunch = shouldRestoreOnLaunch;
    if (session.fileURL) {
        context.displayName = QFileInfo(session.fileURL->path()).fileName();
    } else {
        context.displayName = session.recoveryDisplayName;
        context.recoverySourceURL = session.recoverySourceURL;
    }
    context.sourceBookmark = bookmark;
    context.recoveryRequestID = session.recoveryRequestID;
    return HistoryCapture{session.editingState, std::move(context)};
}

// Queues a write of the given tabs. A completion hears false at once while persistent history is
// being restored, true at once if no tab needs a record, and otherwise the outcome of the write.
void WorkspaceHistory::persistHistoryCheckpoints(const QList<DocumentSession>& requestedTabs, bool restoreOnLaunch,
                                                 std::function<void(bool)> completion)
{
    // A copy: callers pass the workspace's own list, which sharing a bookmark below replaces.
    const QList<DocumentSession> tabs = requestedTabs;
    if (isRestoringPersistentHistory()) {
        if (completion)
            completion(false);
        return;
    }
    const bool ordinary = restoreOnLaunch && !completion;
    if (ordinary) {
        // Once the termination history is confirmed, ordinary writes are dropped; a write with a
        // completion, or one not meant for the launch restore, still goes ahead.
        if (hasConfirmedTerminationHistory())
            return;
        // Requests merge: three that arrive during one write lead to a single further write.
        if (ordinaryHistoryWriteInProgress()) {
            setOrdinaryHistoryWriteAgain(true);
            return;
        }
        setOrdinaryHistoryWriteInProgress(true);
    }

    std::vector<HistoryCapture> captures;
    for (const DocumentSession& tab : tabs) {
        // A tab still being looked up is written later, when applyPersistedHistory has removed its
        // mark and calls this method again. Writes not meant for the launch restore include such
        // tabs.
        if (restoreOnLaunch &&
            (historyClosingDocumentIDs().contains(tab.id) || historyLoadingDocumentIDs().contains(tab.id)))
            continue;
        const QString& text = tab.text();
        const bool untouchedNewText =
            text.isEmpty() || m_callbacks.isUntouchedSampleText(tab, text) || text == QStringLiteral("# \n\n");
        // Skips new tabs that hold nothing worth keeping, such as a bare "# " heading. A file, a
        // revision above 0, a state that needs saving, pending input or other text is each enough
        // for a record.
        if (!tab.fileURL && tab.editingState.session.history.revision() == 0 &&
            !tab.editingState.editingStateRequiresSave() && !tab.hasPendingEditorInput && untouchedNewText)
            continue;
        captures.push_back(makeHistoryCapture(tab, restoreOnLaunch));
    }
    // Done before queueing, so that the records of the open tabs count as protected when this
    // write evicts others.
    refreshHistoryEvictionProtection();

    if (captures.empty()) {
        // No write is queued, so finishHistoryWrite will not run and the flag has to be cleared
        // here. An ordinary write has no completion to call.
        if (ordinary)
            setOrdinaryHistoryWriteInProgress(false);
        else if (completion)
            completion(true);
        return;
    }

    HistoryWriteEnvironment environment;
    try {
        environment.directory = documentHistoryDirectoryURL();
    } catch (...) {
        environment.directoryError = std::current_exception();
    }
    environment.hook = historyStoreWriteHook();
    environment.protection = historyEvictionProtectionSource();

    // Paired with noteHistoryWriteFinished in finishHistoryWrite.
    noteHistoryWriteStarted();
    m_historyPersistenceQueue.async([weak = weakHistory(), completion = std::move(completion),
                                     captures = std::move(captures), ordinary,
                                     environment = std::move(environment)]() mutable {
        writeHistoryCaptures(weak, std::move(completion), captures, ordinary, environment);
    });
}

void WorkspaceHistory::finishHistoryWrite(WeakHistory weak, std::function<void(bool)> completion,
                                          std::optional<HistoryPersistenceFailure> failure, bool succeeded,
                                          bool ordinary)
{
    WorkspaceHistory* history = weak.get();
    // With the history object gone, a waiting caller still gets an answer, and it is false
    // whatever the write did.
    if (!history) {
        if (completion)
            completion(false);
        return;
    }
    WorkspaceHistory& self = *history;
    self.noteHistoryWriteFinished();
    // Set after a success too, which clears the failure of an earlier write.
    self.setLastHistoryPersistenceFailure(failure);
    if (!succeeded)
        self.setHistoryPersistenceNotice(localizedString(QStringLiteral("history.persistence.failed")));
    if (ordinary) {
        // Both flags are cleared before the next write starts; with the first still set, that call
        // would merely ask for another repeat.
        self.setOrdinaryHistoryWriteInProgress(false);
        if (self.ordinaryHistoryWriteAgain()) {
            self.setOrdinaryHistoryWriteAgain(false);
            self.persistHistoryCheckpoints(self.m_context.tabs().sessions(), true);
        }
    }
    self.m_callbacks.historyWritten();
    if (completion)
        completion(succeeded);
}

// Builds the whole set again from the present tabs and recovery records, so entries no longer
// backed by either drop out. Call it after a change to the loading or deferred IDs.
void WorkspaceHistory::refreshHistoryEvictionProtection()
{
    HistoryEvictionPolicy::Protection protection;
    for (const DocumentSession& session : m_context.tabs().sessions())
        protection.identities.insert(session.persistenceKey());
    for (auto it = m_sourceRecoveryRecords.cbegin(); it != m_sourceRecoveryRecords.cend(); ++it) {
        // A recovery record is protected under its key as well as its persistence ID, as the two
        // may differ.
        protection.identities.insert(it.key());
        protection.identities.insert(it.value().persistenceID);
    }
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        // For a tab whose lookup is running or deferred, the identity of its older record is not
        // known yet, so records are protected by file instead. The tab's URL and the snapshot's
        // may differ, so both are added.
        if (!m_historyLoadingDocumentIDs.contains(session.id) && !m_deferredHistoryReopens.contains(session.id))
            continue;
        if (session.fileURL)
            protection.sourceURLs.append(*session.fileURL);
        if (const std::optional<MarkdownFileSnapshot>& snapshot = session.editingState.session.fileSnapshot)
            protection.sourceURLs.append(snapshot->url);
    }
    setHistoryEvictionProtection(std::move(protection));
}

HistoryEvictionPolicy::Protection WorkspaceHistory::currentHistoryEvictionProtection()
{
    return historyEvictionProtection();
}

void WorkspaceHistory::logHistoryWriteFailure(const QString& persistenceIDText,
                                              const HistoryPersistenceFailure& failure)
{
    qCCritical(historyLog(), "history write failed type=%s code=%ld persistenceID=%s",
               qUtf8Printable(failure.typeName()), failure.code(), qUtf8Printable(persistenceIDText));
}

} // namespace lumaroo
