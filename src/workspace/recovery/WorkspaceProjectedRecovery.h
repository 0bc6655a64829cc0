#pragma once

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "workspace/recovery/MacDetachedProjectedRecoveryWrite.h"
#include "workspace/recovery/MacLiveProjectedInputReview.h"
#include "workspace/recovery/MacProjectedRecoveryPendingWrite.h"
#include "workspace/tabs/EditorInputRecords.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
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

class WorkspaceContext;
class WorkspaceHistory;
class WorkspaceLaunchRestore;
struct DocumentSession;
struct MacProjectedInputRecoveryAccess;
struct MarkdownVisualRecoveryEvidence;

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

// Unconfirmed editor input written to recovery records, and the actions on those records. One run makes all of it
// durable (retained source input as history records, then what live visual editors show, what detached editors left
// and the earlier observations retained), later requests joining it; the recovery sheet lists the records, copies,
// opens and deletes them, and a live or detached visual editor gives its input back once it is safe in a record.
//
// It holds the evidence identities kept per live editor, per detached review and per retained input, the run in
// progress, and the flag that any store-changing recovery action holds while it works. Store work runs off the main
// thread at low priority, one operation at a time, so that the stores never see two of ours at once. The records,
// the issues, the sheet's message, the held input and the live editors' access stay with the launch restore
// (WorkspaceLaunchRestore), the source records with the history (WorkspaceHistory::sourceRecoveryRecords).
class WorkspaceProjectedRecovery final {
public:
    using ProjectedRecoveryRecord = MarkdownProjectedInputRecoveryStore::Record;
    using SourceRecoveryRecord = MarkdownHistoryCheckpointStore::RecordSnapshot;
    // Observations of the live visual editors, in the order the editors registered.
    using ProjectedObservations = QList<std::pair<QUuid, MacProjectedRecoveryObservation>>;

    // The components the recovery reads and writes: where its records and held input are kept, the source
    // records, and the registry of what the editors hold unconfirmed.
    struct Components {
        WorkspaceLaunchRestore& launchRestore;
        WorkspaceHistory& history;
        MarkdownEditorContentBoundary& editorContentBoundary;
    };
    // A route that can take detached input through its source editor, and its way back to the source.
    struct SourceRoute {
        MarkdownEditorContentBoundary::Registration source;
        std::function<void(const MarkdownWorkspaceEditingState::EditorRevision&)> returnToSource;
    };
    // What the recovery asks of the concerns above it and of the workspace's editing state.
    struct Callbacks {
        // Whether a file move, the file recovery manager, a quit's save wait or a history write holds recovery back.
        std::function<bool()> isProjectedRecoveryBusy;
        // Gathers what the source editors hold unconfirmed, then answers the source input retained so far.
        std::function<QList<MacSourceRecoveryObservation>(bool collect)> retainedSourceInputs;
        // Folds what the document's editors show into its tab; false when they refuse.
        std::function<bool(QUuid documentID, bool report)> confirmEditorContent;
        std::function<void(QUuid documentID)> setActiveSessionID;
        // The route showing the document whose source editor is live, with its registration, or none.
        std::function<std::optional<SourceRoute>(QUuid documentID)> sourceRouteOf;
        // Has every live route hand back a recovery source it holds staged.
        std::function<void()> flushStagedRecoverySources;
        // Appends the tab as the active one and has the tab list, the drafts and the derived state follow.
        std::function<void(const DocumentSession&)> openDraftTab;
        // Puts the text on the clipboard; false in a run without one.
        std::function<bool(const QString& text)> copyText;
        // The editing-history folder, where source input is kept; throws when there is none.
        std::function<QUrl()> documentHistoryDirectory;
        // The content registry's lists changed, which no group signal covers.
        std::function<void()> announceWorkspaceChange;
    };

    // `announceRecovery` tells of a change of the persisting flag, the records or the sheet's message.
    WorkspaceProjectedRecovery(const WorkspaceContext& context, Components components, Callbacks callbacks,
                               std::function<void()> announceRecovery);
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
    // Every store-changing recovery action sets the flag for its whole length and clears it on every path; a
    // persistence request refused meanwhile runs once, a turn after the flag clears.
    void setIsPersistingProjectedRecovery(bool persisting);

    // A persistence request refused because another action held the flag; it is run once the flag clears.
    bool hasRefusedPersistenceRequest() const { return m_hasRefusedPersistenceRequest; }
    void setHasRefusedPersistenceRequest(bool refused) { m_hasRefusedPersistenceRequest = refused; }

    // The recovery sheet's message line.
    void setProjectedRecoveryMessage(std::optional<QString> message);

    // The launch's step: opens the source-input folder and the store of projected-input records, then reads the
    // records a turn later; a folder that cannot be opened is the sheet's message.
    void loadProjectedInputRecovery();
    // Reads the projected-input records again on the recovery store's thread and publishes them.
    QCoro::Task<> reloadProjectedRecoveryRecords();
    // Writes every piece of unconfirmed input (source, live, detached and retained visual input) to the recovery
    // stores in one run; requests made while it runs join it. True when all of it is in records and nothing changed
    // meanwhile. A request refused because another recovery action holds the flag runs once that action ends.
    QCoro::Task<bool> persistProjectedRecoveryRecords();
    // Writes the pending records, then rereads the saved ones whatever the writing answered: a failed write may
    // still have stored some, and the recovery sheet lists what is on disk.
    QCoro::Task<> persistThenReloadProjectedRecovery();

    // Source input: one "Unconfirmed Source input recovery" history record per retained input.
    QCoro::Task<bool> persistRetainedSourceInputs();
    // Off the main thread: the input's record, found or written in the history folder.
    static SourceRecoveryRecord persistSourceInputRecovery(const QUrl& directory,
                                                           const std::optional<SourceRecoveryRecord>& known,
                                                           const MacSourceRecoveryObservation& input);
    bool canRestoreSourceRecovery(const MacSourceRecoveryObservation& input) const;
    // Opens the input's record as a new, untitled, active tab.
    QCoro::Task<> restoreSourceRecovery(MacSourceRecoveryObservation input);

    // The writers of projected-input records; off the main thread, touching no workspace state.
    static ProjectedRecoveryRecord writeLiveProjectedRecoveryRecord(MarkdownProjectedInputRecoveryStore& store,
                                                                    const MarkdownVisualRecoveryEvidence& evidence,
                                                                    const QUuid& evidenceID);
    static ProjectedRecoveryRecord writeDetachedProjectedRecoveryRecord(MarkdownProjectedInputRecoveryStore& store,
                                                                        const MarkdownEditorContentSnapshot& snapshot,
                                                                        const QUuid& evidenceID);
    static ProjectedRecoveryRecord
    writeDetachedProjectedRecoveryRecord(MarkdownProjectedInputRecoveryStore& store,
                                         const MarkdownEditorContentBoundary::DetachedInputReview& review,
                                         const QUuid& evidenceID);
    static ProjectedRecoveryRecord writeEarlierProjectedObservationRecord(MarkdownProjectedInputRecoveryStore& store,
                                                                          const MarkdownEditorContentSnapshot& snapshot,
                                                                          const QUuid& evidenceID);

    // The recovery sheet's record actions.
    QCoro::Task<> copyProjectedRecoveryRecordText(ProjectedRecoveryRecord record);
    bool canRemoveProjectedRecoveryRecord(const ProjectedRecoveryRecord& record) const;
    QCoro::Task<> deleteProjectedRecoveryRecord(ProjectedRecoveryRecord record);
    // Opens the record's checkpoint as a new, untitled, active draft tab; the record stays.
    QCoro::Task<> openProjectedRecoveryDraft(ProjectedRecoveryRecord record);

    // What the recovery sheet lists besides the saved records, and whether anything is pending at all.
    // Each live visual editor's unconfirmed input, under its provider id; in no defined order.
    QList<std::pair<QUuid, MarkdownEditorContentSnapshot>> liveProjectedInputObservations() const;
    // The detached reviews that carry visual input, in the boundary's order.
    QList<MarkdownEditorContentBoundary::DetachedInputReview> detachedProjectedInputReviews() const;
    // Still retained with the same snapshot, and shown by no live editor and no detached review.
    bool isRetainedProjectedInputCurrent(const MacRetainedProjectedInput& input) const;
    // Saved records, retained input, live input beyond a mere composition, detached visual input or store issues.
    bool hasPendingRecoveryInput() const;

    // A live visual editor taken back to its confirmed source once its input is safe in a record.
    std::optional<MacLiveProjectedInputReview> makeLiveProjectedInputReview(const QUuid& providerID);
    QCoro::Task<bool> restoreLiveProjectedInput(MacLiveProjectedInputReview review);
    // Input a detached visual editor left: written to a record, then applied through the document's source editor
    // or, with the document closed, discarded from the boundary.
    QCoro::Task<bool> restoreDetachedProjectedInput(MarkdownEditorContentBoundary::DetachedInputReview review);
    // Forgets an earlier observation once its record reads back.
    QCoro::Task<> discardRetainedProjectedInput(MacRetainedProjectedInput input);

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
    // Holds the persisting flag for a store-changing action, from construction to the end of the scope on every
    // path; a recovery gone meanwhile has no flag left to clear.
    class PersistingHold final {
    public:
        explicit PersistingHold(WorkspaceProjectedRecovery& recovery);
        ~PersistingHold();
        PersistingHold(const PersistingHold&) = delete;
        PersistingHold& operator=(const PersistingHold&) = delete;

    private:
        WorkspaceProjectedRecovery& m_recovery;
        QPointer<QObject> m_alive;
    };

    QCoro::Task<bool> runProjectedRecoveryPersistence();
    // The store's records and issues, in its order, as the recovery sheet lists them.
    void publishProjectedRecoveryInventory(const MarkdownProjectedInputRecoveryStore::Inventory& inventory);
    ProjectedObservations
    currentProjectedObservations(const QList<std::pair<QUuid, MacProjectedInputRecoveryAccess>>& providers) const;
    bool projectedObservationsUnchanged(const ProjectedObservations& captured) const;
    // Forgets the listed retained inputs that still hold this snapshot, and every listed id's record mapping.
    void releaseRetainedProjectedInputs(const QList<QUuid>& retainedIDs, const MarkdownEditorContentSnapshot& snapshot);
    // The step before input is given up for its record: reads the record back (the text is not needed: reading it
    // proves the record is on disk and readable), then asks again whether the editors are as seen. False, told
    // through `fail`, when the read fails or anything changed; false untold when the recovery is gone.
    QCoro::Task<bool> readBackBeforeDrop(std::shared_ptr<MarkdownProjectedInputRecoveryStore> store,
                                         ProjectedRecoveryRecord record, std::function<bool()> stillAsSeen,
                                         std::function<void(const std::exception_ptr&)> fail);
    // Off the main thread: the record's checkpoint, read again under the folder's lock.
    static MarkdownEditingCheckpoint loadSourceRecoveryCheckpoint(const QUrl& directory,
                                                                  const SourceRecoveryRecord& record);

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

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceRecovery;
    QHash<QUuid, MacProjectedRecoveryPendingWrite> m_projectedPendingWrites;
    QList<MacDetachedProjectedRecoveryWrite> m_detachedProjectedWrites;
    QHash<QUuid, MarkdownProjectedInputRecoveryStore::Record> m_retainedProjectedRecords;
    std::optional<QFuture<bool>> m_projectedPersistenceTask;
    bool m_isPersistingProjectedRecovery = false;
    bool m_hasRefusedPersistenceRequest = false;
    // Held by the running store operation: the stores check and then write, so two of ours must never interleave.
    std::shared_ptr<std::mutex> m_storeLock = std::make_shared<std::mutex>();
    // Gone with the recovery: a store answer or a queued request that comes back after it is dropped.
    QObject m_alive;
};

} // namespace lumaroo
