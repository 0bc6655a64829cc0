#pragma once

#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "workspace/recovery/MacDetachedProjectedRecoveryWrite.h"
#include "workspace/recovery/MacProjectedRecoveryPendingWrite.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumaroo {

// The answer of one store operation run off the main thread: its value, or the error it threw, handed back
// whole so that no exception crosses a thread.
template <typename T> struct RecoveryStoreResult {
    std::optional<T> value;
    std::exception_ptr error;

    // The value, or the operation's error thrown again on the caller's thread.
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// The state of the runs that write unconfirmed editor input to the recovery stores, and of the actions on those
// records: the evidence identities kept per live editor, per detached review and per retained input, the run in
// progress that later requests join, and the flag that any store-changing recovery action holds while it works.
// Store work runs off the main thread at low priority, one operation at a time, so that the stores never see two
// of ours at once. The published flag announces through the recovery group.
class WorkspaceProjectedRecovery final {
public:
    explicit WorkspaceProjectedRecovery(std::function<void()> announceRecovery);
    WorkspaceProjectedRecovery(const WorkspaceProjectedRecovery&) = delete;
    WorkspaceProjectedRecovery& operator=(const WorkspaceProjectedRecovery&) = delete;

    QHash<QUuid, MacProjectedRecoveryPendingWrite>& projectedPendingWrites() { return m_projectedPendingWrites; }
    const QHash<QUuid, MacProjectedRecoveryPendingWrite>& projectedPendingWrites() const
    {
        return m_projectedPendingWrites;
    }
    QList<MacDetachedProjectedRecoveryWrite>& detachedProjectedWrites() { return m_detachedProjectedWrites; }
    const QList<MacDetachedProjectedRecoveryWrite>& detachedProjectedWrites() const
    {
        return m_detachedProjectedWrites;
    }
    QHash<QUuid, MarkdownProjectedInputRecoveryStore::Record>& retainedProjectedRecords()
    {
        return m_retainedProjectedRecords;
    }
    const QHash<QUuid, MarkdownProjectedInputRecoveryStore::Record>& retainedProjectedRecords() const
    {
        return m_retainedProjectedRecords;
    }

    // The persistence run in progress, as the answer it will give.
    const std::optional<QFuture<bool>>& projectedPersistenceTask() const { return m_projectedPersistenceTask; }
    void setProjectedPersistenceTask(std::optional<QFuture<bool>> task)
    {
        m_projectedPersistenceTask = std::move(task);
    }

    bool isPersistingProjectedRecovery() const { return m_isPersistingProjectedRecovery; }
    void setIsPersistingProjectedRecovery(bool persisting);

    // A persistence request refused because another action held the flag; it is run once the flag clears.
    bool hasRefusedPersistenceRequest() const { return m_hasRefusedPersistenceRequest; }
    void setHasRefusedPersistenceRequest(bool refused) { m_hasRefusedPersistenceRequest = refused; }

    // Runs the operation off the main thread at low priority, after any other store operation of ours has ended;
    // the future answers its value or its error.
    template <typename T> QFuture<RecoveryStoreResult<T>> startRecoveryStoreOperation(std::function<T()> operation)
    {
        return QtConcurrent::run(QThreadPool::globalInstance(), [lock = m_storeLock, operation = std::move(operation)] {
            const std::lock_guard oneAtATime(*lock);
            const LowPriority lowered;
            RecoveryStoreResult<T> result;
            try {
                result.value = operation();
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
    }

private:
    // The shared pool's thread runs the operation below normal priority, and gets its own priority back after.
    class LowPriority final {
    public:
        LowPriority();
        ~LowPriority();
        LowPriority(const LowPriority&) = delete;
        LowPriority& operator=(const LowPriority&) = delete;

    private:
        QThread::Priority m_previous;
    };

    std::function<void()> m_announceRecovery;
    QHash<QUuid, MacProjectedRecoveryPendingWrite> m_projectedPendingWrites;
    QList<MacDetachedProjectedRecoveryWrite> m_detachedProjectedWrites;
    QHash<QUuid, MarkdownProjectedInputRecoveryStore::Record> m_retainedProjectedRecords;
    std::optional<QFuture<bool>> m_projectedPersistenceTask;
    bool m_isPersistingProjectedRecovery = false;
    bool m_hasRefusedPersistenceRequest = false;
    // Held by the running store operation: the stores check and then write, so two of ours must never interleave.
    std::shared_ptr<std::mutex> m_storeLock = std::make_shared<std::mutex>();
};

} // namespace lumaroo
