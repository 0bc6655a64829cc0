#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "persistence/history/HistoryRecordDirectory.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/tasks/SerialQueue.h"
#include "workspace/history/DocumentHistoryItem.h"
#include "workspace/history/HistoryCapture.h"
#include "workspace/history/HistoryPersistenceFailure.h"
#include "workspace/history/RecoveryCopyPresentation.h"
#include "workspace/tabs/DocumentSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceSaving;
class WorkspaceSheets;
struct DocumentSnapshot;

// The workspace's history persistence: which tabs are closing or loading their history, whether the launch
// restore still runs, the history notice of the status bar, the document history manager's sheet, the history
// queue and the bookkeeping of its writes; and its operations: writing the open tabs' editing history on the
// history queue, giving a reopened file back its history, the document history manager's actions, the labels of
// recovery copies and restoring a version of the active document. The launch restore's read and merge stay with
// the workspace's launch and call these. Each setter of a published field stores the value and then announces
// the change through the callback of its group, also for an equal value.
class WorkspaceHistory final {
public:
    // The components history calls.
    struct Components {
        WorkspaceSheets& sheets;
        const WorkspaceSaving& saving;
    };
    // What history asks of the concerns that hold, show and store the tabs, which stay with the workspace.
    struct Callbacks {
        // True when a tab is open; else reports that none is.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // Brings the tab's editing routes back to source before its tab is replaced; false when one cannot.
        std::function<bool(QUuid)> prepareRoutes;
        // The workspace's writers of the tab list and the active tab.
        std::function<void(QList<DocumentSession>)> setSessions;
        std::function<void(QUuid)> setActiveSessionID;
        // Stores the open tabs and their drafts at once.
        std::function<void()> persistSessionState;
        // A tab was given back its history: its matches, derived state, open-tab list and drafts follow.
        std::function<void()> reattachedTabApplied;
        // The bookmark a history record keeps of the tab's file, made now; and its sharing with the tab.
        std::function<std::optional<QByteArray>(const DocumentSession&)> makeSessionBookmarkData;
        std::function<void(const QByteArray&, const DocumentSession&)> shareSessionBookmark;
        // Whether the text is the welcome sample's, untouched, so that its tab needs no history.
        std::function<bool(const DocumentSession&, const QString&)> isUntouchedSampleText;
        // The title of the tab as the tab bar shows it.
        std::function<QString(const DocumentSession&)> tabTitle;
        // Replaces the range of the active tab's text as one undoable edit of recovery, the caret at its start;
        // false, reported, when it was refused.
        std::function<bool(DocumentTextRange, const QString&)> replaceActiveText;
        // Hands a folder to the file manager.
        std::function<void(const QUrl&)> revealFolder;
        // A history write ended; announced at once, outside any operation.
        std::function<void()> historyWritten;
    };
    // Where the history queue finds the store, taken on the main thread: the folder, or why there is none.
    struct HistoryStoreLocation {
        std::optional<QUrl> directory;
        std::exception_ptr error;
    };

    WorkspaceHistory(const WorkspaceContext& context, Components components, Callbacks callbacks,
                     std::function<void()> announceHistory, std::function<void()> announceStatus,
                     std::function<void()> announceSheets);
    WorkspaceHistory(const WorkspaceHistory&) = delete;
    WorkspaceHistory& operator=(const WorkspaceHistory&) = delete;
    // Published through the history group.
    const QSet<QUuid>& historyClosingDocumentIDs() const { return m_historyClosingDocumentIDs; }
    void setHistoryClosingDocumentIDs(QSet<QUuid> ids);
    const QSet<QUuid>& historyLoadingDocumentIDs() const { return m_historyLoadingDocumentIDs; }
    void setHistoryLoadingDocumentIDs(QSet<QUuid> ids);
    bool isRestoringPersistentHistory() const { return m_isRestoringPersistentHistory; }
    void setIsRestoringPersistentHistory(bool restoring);

    // Published through the status group.
    const std::optional<QString>& historyPersistenceNotice() const { return m_historyPersistenceNotice; }
    void setHistoryPersistenceNotice(std::optional<QString> notice);

    // The document history manager's sheet, published through the sheets group.
    bool isDocumentHistoryVisible() const { return m_isDocumentHistoryVisible; }
    void setIsDocumentHistoryVisible(bool visible);
    bool isDocumentHistoryBusy() const { return m_isDocumentHistoryBusy; }
    void setIsDocumentHistoryBusy(bool busy);
    const std::optional<QString>& documentHistoryMessage() const { return m_documentHistoryMessage; }
    void setDocumentHistoryMessage(std::optional<QString> message);
    const QList<DocumentHistoryItem>& documentHistoryItems() const { return m_documentHistoryItems; }
    void setDocumentHistoryItems(QList<DocumentHistoryItem> items);

    // Tabs whose history lookup waits for the launch restore to end.
    QSet<QUuid>& deferredHistoryReopens() { return m_deferredHistoryReopens; }
    const QSet<QUuid>& deferredHistoryReopens() const { return m_deferredHistoryReopens; }

    // What a full history folder may not evict. Written on the main thread and read by writes on the history
    // queue, hence the lock.
    void setHistoryEvictionProtection(HistoryEvictionPolicy::Protection protection);
    HistoryEvictionPolicy::Protection historyEvictionProtection() const;
    // The protection as a history-queue job asks for it. The queue is declared after the protection: its
    // destructor waits for the jobs it holds, so the protection outlives every job that asks for it.
    std::function<HistoryEvictionPolicy::Protection()> historyEvictionProtectionSource() const;

    // The quit's history write.
    bool isFinishingTerminationHistory() const { return m_isFinishingTerminationHistory; }
    void setIsFinishingTerminationHistory(bool finishing) { m_isFinishingTerminationHistory = finishing; }
    bool hasConfirmedTerminationHistory() const { return m_hasConfirmedTerminationHistory; }
    void setHasConfirmedTerminationHistory(bool confirmed) { m_hasConfirmedTerminationHistory = confirmed; }

    // An ordinary write runs one at a time; a request while it runs asks for one more afterwards.
    bool ordinaryHistoryWriteInProgress() const { return m_ordinaryHistoryWriteInProgress; }
    void setOrdinaryHistoryWriteInProgress(bool inProgress) { m_ordinaryHistoryWriteInProgress = inProgress; }
    bool ordinaryHistoryWriteAgain() const { return m_ordinaryHistoryWriteAgain; }
    void setOrdinaryHistoryWriteAgain(bool again) { m_ordinaryHistoryWriteAgain = again; }
    // History writes handed to the queue and not yet reported back.
    int historyWritesRunning() const { return m_historyWritesRunning; }
    void noteHistoryWriteStarted() { ++m_historyWritesRunning; }
    void noteHistoryWriteFinished() { --m_historyWritesRunning; }

    // Tabs opened while the launch restore runs, as they were opened: a restored tab may replace them only while
    // they are unchanged.
    QHash<QUuid, DocumentSession>& restoreReplaceableSessions() { return m_restoreReplaceableSessions; }
    const QHash<QUuid, DocumentSession>& restoreReplaceableSessions() const { return m_restoreReplaceableSessions; }

    // Asks for the folder the unsaved drafts are exported to after a failed history write; tests replace it.
    // Empty: the dialogs' folder panel.
    const std::function<std::optional<QUrl>()>& historyFailureDirectoryPicker() const
    {
        return m_historyFailureDirectoryPicker;
    }
    void setHistoryFailureDirectoryPicker(std::function<std::optional<QUrl>()> picker)
    {
        m_historyFailureDirectoryPicker = std::move(picker);
    }
    // The moment that dates exported drafts; none: the clock's.
    const std::optional<QDateTime>& unsavedDraftExportNow() const { return m_unsavedDraftExportNow; }
    void setUnsavedDraftExportNow(std::optional<QDateTime> now) { m_unsavedDraftExportNow = std::move(now); }
    // Called on the history queue with the folder the launch's read has listed; for tests.
    const std::function<void(const QUrl&)>& historyFreshReadObserver() const { return m_historyFreshReadObserver; }
    void setHistoryFreshReadObserver(std::function<void(const QUrl&)> observer)
    {
        m_historyFreshReadObserver = std::move(observer);
    }
    // While true, the clean-up of asset files that a closed tab no longer references is skipped.
    bool historyMayRetainAssets() const { return m_historyMayRetainAssets; }

    // The history folder in place of the user's data folder; tests set it.
    const std::optional<QUrl>& documentHistoryDirectoryOverride() const { return m_documentHistoryDirectoryOverride; }
    void setDocumentHistoryDirectoryOverride(std::optional<QUrl> directory)
    {
        m_documentHistoryDirectoryOverride = std::move(directory);
    }
    // Handed to the history store for every write; does nothing unless a test replaces it.
    const HistoryWriteHook& historyStoreWriteHook() const { return m_historyStoreWriteHook; }
    void setHistoryStoreWriteHook(HistoryWriteHook hook) { m_historyStoreWriteHook = std::move(hook); }
    const std::optional<HistoryPersistenceFailure>& lastHistoryPersistenceFailure() const
    {
        return m_lastHistoryPersistenceFailure;
    }
    void setLastHistoryPersistenceFailure(std::optional<HistoryPersistenceFailure> failure)
    {
        m_lastHistoryPersistenceFailure = failure;
    }
    // The records of unconfirmed source input, by the input's identity; their documents' history is never evicted.
    QHash<QUuid, MarkdownHistoryCheckpointStore::RecordSnapshot>& sourceRecoveryRecords()
    {
        return m_sourceRecoveryRecords;
    }
    const QHash<QUuid, MarkdownHistoryCheckpointStore::RecordSnapshot>& sourceRecoveryRecords() const
    {
        return m_sourceRecoveryRecords;
    }

    SerialQueue& historyPersistenceQueue() { return m_historyPersistenceQueue; }

    // Writing history. The history folder: "$XDG_DATA_HOME/LumarooMarkdown/DocumentHistory", or the override when
    // set; throws FileSystemError when there is no data folder.
    QUrl documentHistoryDirectoryURL() const;
    HistoryStoreLocation historyStoreLocation() const;
    // Writes checkpoints of the tabs on the history queue; an ordinary write (restorable, no
    // completion) runs one at a time and is merged with requests that come while it runs.
    void persistHistoryCheckpoints(const QList<DocumentSession>& tabs, bool restoreOnLaunch,
                                   std::function<void(bool)> completion = {});
    void refreshHistoryEvictionProtection();
    HistoryEvictionPolicy::Protection currentHistoryEvictionProtection();
    static void logHistoryWriteFailure(const QString& persistenceIDText, const HistoryPersistenceFailure& failure);

    // History given back to reopened files. A tab rebuilt from a history record: attached to the file snapshot
    // when one is given, else a recovery copy shown under the display name. Throws the error of restoring the
    // checkpoint.
    static DocumentSession
    makeSessionFromHistoryRecord(const MarkdownEditingCheckpoint& checkpoint, const HistoryRecordContext& context,
                                 const std::optional<MarkdownFileSnapshot>& fileSnapshot,
                                 std::optional<QUuid> persistenceID, const std::optional<QUrl>& accessURL,
                                 const std::optional<QByteArray>& bookmark, const QList<QUrl>& additionalAccessURLs,
                                 const std::optional<QString>& displayName);
    // Looks the history of a tab just read from its file up, one lookup per tab at a time; deferred
    // while the launch restore runs.
    void restorePersistedHistoryForDocument(const DocumentSession& session);
    void restorePersistedHistoryForDocument(QUuid documentID);

    // The document history manager. Each action refuses while another runs, marks the manager busy and hands
    // its store work to the history queue, where it cannot overlap a history write.
    void refreshDocumentHistory();
    RecoveryCopyPresentation documentHistoryRows(const DocumentHistoryItem& item) const;
    bool isHistoryRecordInUse(const MarkdownHistoryCheckpointStore::RecordSnapshot& record) const;
    void openDocumentHistoryItem(const DocumentHistoryItem& item);
    void removeDocumentHistoryItem(const DocumentHistoryItem& item);
    void revealDocumentHistoryFolder();

    // Recovery-copy labels.
    static bool isRecoveryCopy(const DocumentSession& session);
    QList<QUuid> knownPersistenceIDs() const;
    static QString recoveryCopyShortIdentifier(QUuid identity, const QList<QUuid>& pool);
    RecoveryCopyPresentation tabRecoveryCopyLabel(const DocumentSession& session) const;

    // Replaces the active document's text with the snapshot's as one undoable edit, keeping the text it
    // replaces as a snapshot of its own; the version-history sheet closes only when the text was replaced.
    void restoreVersion(const DocumentSnapshot& snapshot);

private:
    // Answers of the history queue come back to the main thread through this: none once the component is gone.
    struct WeakHistory {
        QPointer<QObject> alive;
        WorkspaceHistory* history;
        WorkspaceHistory* get() const { return alive ? history : nullptr; }
    };
    WeakHistory weakHistory() { return {QPointer<QObject>(&m_answers), this}; }

    // What a write needs of the component, taken on the main thread.
    struct HistoryWriteEnvironment;

    HistoryCapture makeHistoryCapture(const DocumentSession& session, bool shouldRestoreOnLaunch);
    static void finishHistoryWrite(WeakHistory weak, std::function<void(bool)> completion,
                                   std::optional<HistoryPersistenceFailure> failure, bool succeeded, bool ordinary);
    static void writeHistoryCaptures(WeakHistory weak, std::function<void(bool)> completion,
                                     const std::vector<HistoryCapture>& captures, bool ordinary,
                                     const HistoryWriteEnvironment& environment);

    static void lookUpPersistedHistory(const QHash<QUuid, DocumentSession>& capturedTabs, QUuid documentID,
                                       const MarkdownFileSnapshot& snapshot, WeakHistory weak,
                                       const HistoryStoreLocation& location);
    void applyPersistedHistory(QUuid documentID, const std::optional<DocumentSession>& replacement,
                               const QHash<QUuid, DocumentSession>& capturedTabs, bool hadIssue);

    static void loadDocumentHistoryItems(WeakHistory weak, const HistoryStoreLocation& location);
    void applyDocumentHistoryItems(const QList<DocumentHistoryItem>& rows, const std::optional<QString>& message);
    using HistoryCheckpointRead = std::variant<MarkdownEditingCheckpoint, std::exception_ptr>;
    static MarkdownEditingCheckpoint reloadHistoryCheckpoint(const DocumentHistoryItem& item,
                                                             const HistoryStoreLocation& location);
    static void readHistoryCopy(WeakHistory weak, const DocumentHistoryItem& item,
                                const HistoryStoreLocation& location);
    void openHistoryCopy(const DocumentHistoryItem& item, const HistoryCheckpointRead& result);
    static void removeHistoryRecordFromStore(const DocumentHistoryItem& item, const HistoryStoreLocation& location);
    static void removeHistoryRecord(WeakHistory weak, const DocumentHistoryItem& item,
                                    const HistoryStoreLocation& location);
    void finishHistoryRecordRemoval(const DocumentHistoryItem& item, const std::exception_ptr& error);

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceHistory;
    std::function<void()> m_announceStatus;
    std::function<void()> m_announceSheets;

    QSet<QUuid> m_historyClosingDocumentIDs;
    QSet<QUuid> m_historyLoadingDocumentIDs;
    // A workspace starts inside its launch restore, which clears this once the persisted history was read.
    bool m_isRestoringPersistentHistory = true;
    std::optional<QString> m_historyPersistenceNotice;
    bool m_isDocumentHistoryVisible = false;
    bool m_isDocumentHistoryBusy = false;
    std::optional<QString> m_documentHistoryMessage;
    QList<DocumentHistoryItem> m_documentHistoryItems;

    QSet<QUuid> m_deferredHistoryReopens;
    mutable std::mutex m_historyEvictionProtectionLock;
    HistoryEvictionPolicy::Protection m_historyEvictionProtection; // under m_historyEvictionProtectionLock
    bool m_isFinishingTerminationHistory = false;
    bool m_hasConfirmedTerminationHistory = false;
    bool m_ordinaryHistoryWriteInProgress = false;
    bool m_ordinaryHistoryWriteAgain = false;
    int m_historyWritesRunning = 0;
    QHash<QUuid, DocumentSession> m_restoreReplaceableSessions;
    std::function<std::optional<QUrl>()> m_historyFailureDirectoryPicker;
    std::optional<QDateTime> m_unsavedDraftExportNow;
    std::function<void(const QUrl&)> m_historyFreshReadObserver;
    bool m_historyMayRetainAssets = true;
    std::optional<QUrl> m_documentHistoryDirectoryOverride;
    HistoryWriteHook m_historyStoreWriteHook;
    std::optional<HistoryPersistenceFailure> m_lastHistoryPersistenceFailure;
    QHash<QUuid, MarkdownHistoryCheckpointStore::RecordSnapshot> m_sourceRecoveryRecords;

    // The queue's answers come back through this and are dropped once it is gone.
    QObject m_answers;
    // Last, so that it is destroyed first: its destructor waits for the jobs it holds, which read the protection.
    SerialQueue m_historyPersistenceQueue;
};

} // namespace lumaroo
