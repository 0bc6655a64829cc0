#pragma once

#include "persistence/history/HistoryRecordDirectory.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/tasks/SerialQueue.h"
#include "workspace/history/DocumentHistoryItem.h"
#include "workspace/history/HistoryPersistenceFailure.h"
#include "workspace/tabs/DocumentSession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>

namespace lumaroo {

// The workspace's history persistence: which tabs are closing or loading their history, whether the launch
// restore still runs, the history notice of the status bar, the document history manager's sheet, the history
// queue and the bookkeeping of its writes. The operations stay on the workspace; each setter of a published
// field stores the value and then announces the change through the callback of its group, also for an
// equal value.
class WorkspaceHistory final {
public:
    WorkspaceHistory(std::function<void()> announceHistory, std::function<void()> announceStatus,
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

private:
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

    // Last, so that it is destroyed first: its destructor waits for the jobs it holds, which read the protection.
    SerialQueue m_historyPersistenceQueue;
};

} // namespace lumaroo
