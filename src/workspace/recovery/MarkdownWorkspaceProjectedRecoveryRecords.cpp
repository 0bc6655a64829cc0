// The recovery sheet's list of projected-input records and its actions on one record: copying its display text,
// and deleting it once no live, detached or retained input still stands behind its evidence identifier.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/recovery/ProjectedRecoveryRefresh.h"
#include "workspace/recovery/PersistingRecoveryHold.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/visual/MacProjectedInputRecoveryAccess.h"
#include "workspace/visual/MacProjectedRecoveryObservation.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSet>

namespace lumaroo {

namespace {

using Store = MarkdownProjectedInputRecoveryStore;
using Record = Store::Record;

} // namespace

// The two lists are replaced together, so rows and issues that an earlier inventory had and this
// one lacks disappear.
void MarkdownWorkspace::publishProjectedRecoveryInventory(
    const MarkdownProjectedInputRecoveryStore::Inventory& inventory)
{
    launchRestore().setProjectedRecoveryRecords(QList<Record>(inventory.records.begin(), inventory.records.end()));
    launchRestore().setProjectedRecoveryIssues(
        QList<HistoryRecordIssue>(inventory.issues.begin(), inventory.issues.end()));
    // Announced last, so that whoever listens finds the records and issues of the same inventory.
    announce(&MarkdownWorkspace::recoveryChanged);
}

// Reads the store through an asynchronous operation and publishes the answer once it resumes.
// Without a store it does nothing, and after a failed listing the lists already shown stay, with
// only the message changed.
QCoro::Task<> MarkdownWorkspace::reloadProjectedRecoveryRecords()
{
    const std::shared_ptr<Store> store = launchRestore().projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<MarkdownWorkspace> weak(this);
    // The operation captures the shared store and not the workspace, so the listing can finish
    // even if the workspace is destroyed meanwhile.
    QFuture<RecoveryStoreResult<Store::Inventory>> listing =
        m_projectedRecovery->startRecoveryStoreOperation<Store::Inventory>([store] { return store->inventory(); });
    RecoveryStoreResult<Store::Inventory> inventory = co_await listing;
    // The workspace may have gone during the suspension; from here on no member may be touched
    // unless this pointer still holds.
    if (!weak)
        co_return;
    if (inventory.error) {
        setProjectedRecoveryMessage(recoveryErrorDescription(inventory.error));
        co_return;
    }
    // Issues do not hold back the readable records: with three records and one issue, all three
    // are published and the message follows.
    publishProjectedRecoveryInventory(*inventory.value);
    if (!inventory.value->issues.empty())
        setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message09")));
}

// The guarded pointer is taken by value, so it lives in the coroutine's own frame and can be
// tested again after the first wait.
QCoro::Task<> persistThenReloadProjectedRecovery(QPointer<MarkdownWorkspace> workspace)
{
    if (!workspace)
        co_return;
    QCoro::Task<bool> persisting = workspace->persistProjectedRecoveryRecords();
    co_await persisting;
    if (!workspace)
        co_return;
    QCoro::Task<> reloading = workspace->reloadProjectedRecoveryRecords();
    co_await reloading;
}

// The record is taken by value because it must outlast the suspension, whatever the caller does
// with its own copy.
QCoro::Task<> MarkdownWorkspace::copyProjectedRecoveryRecordText(ProjectedRecoveryRecord record)
{
    // Copying only reads the store, so neither a persistence run nor another action holds it back.
    const std::shared_ptr<Store> store = launchRestore().projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<MarkdownWorkspace> weak(this);
    QFuture<RecoveryStoreResult<QString>> reading = m_projectedRecovery->startRecoveryStoreOperation<QString>(
        [store, record] { return store->displayText(record); });
    RecoveryStoreResult<QString> text = co_await reading;
    if (!weak)
        co_return;
    if (text.error) {
        setProjectedRecoveryMessage(recoveryErrorDescription(text.error));
        co_return;
    }
    if (!pasteboard)
        co_return;
    pasteboard->replaceContents({*text.value, std::nullopt});
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message10")));
}

// Collects the evidence identifiers that some input still stands behind and allows removal only if
// the record's identifier is in none of the three sets.
bool MarkdownWorkspace::canRemoveProjectedRecoveryRecord(const ProjectedRecoveryRecord& record) const
{
    if (isPersistingProjectedRecovery())
        return false;
    const WorkspaceProjectedRecovery& recovery = *m_projectedRecovery;
    QSet<QUuid> live;
    for (const auto& [providerID, observation] :
         currentProjectedObservations(launchRestore().projectedInputProviders())) {
        // A pending write counts as live only while its provider is among the current
        // observations; one left under another provider identifier does not block removal here.
        const auto pending = recovery.projectedPendingWrites().constFind(providerID);
        if (pending != recovery.projectedPendingWrites().cend())
            live.insert(pending->evidenceID);
    }
    QSet<QUuid> detached;
    for (const MacDetachedProjectedRecoveryWrite& write : recovery.detachedProjectedWrites()) {
        // A detached write protects its record only as long as the boundary still accepts its
        // review.
        if (m_editorContentBoundary.isDetachedInputReviewValid(write.review))
            detached.insert(write.evidenceID);
    }
    QSet<QUuid> retained;
    for (const MacRetainedProjectedInput& input : launchRestore().retainedProjectedInputs()) {
        const auto written = recovery.retainedProjectedRecords().constFind(input.id);
        // A retained input already written protects the identifier its record carries, otherwise
        // its own. Input A saved under evidence E therefore blocks E; before that save it blocks
        // A.
        retained.insert(written != recovery.retainedProjectedRecords().cend() ? written->payload.evidenceID : input.id);
    }
    const QUuid& evidenceID = record.payload.evidenceID;
    return !live.contains(evidenceID) && !detached.contains(evidenceID) && !retained.contains(evidenceID);
}

QCoro::Task<> MarkdownWorkspace::deleteProjectedRecoveryRecord(ProjectedRecoveryRecord record)
{
    // Asked again here because an earlier answer may be out of date by the time the user acts. A
    // persistence task still in place also stops the deletion.
    if (!canRemoveProjectedRecoveryRecord(record) || m_projectedRecovery->projectedPersistenceTask())
        co_return;
    const std::shared_ptr<Store> store = launchRestore().projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<MarkdownWorkspace> weak(this);
    // Lives in the coroutine's frame, so the flag stays up across both waits and drops on each way
    // out, including the early returns below.
    const PersistingRecoveryHold persisting(*this);

    QFuture<RecoveryStoreResult<bool>> removal =
        m_projectedRecovery->startRecoveryStoreOperation<bool>([store, backing = record.backing] {
            // Only a record that still reads as a projected-input record is removed from this folder.
            Store::decodeRecord(backing);
            // Reached only if decoding did not throw; the decoded value itself is not needed.
            store->store().removeRecords(backing);
            return true;
        });
    RecoveryStoreResult<bool> removed = co_await removal;
    if (!weak)
        co_return;
    if (removed.error) {
        setProjectedRecoveryMessage(recoveryErrorDescription(removed.error));
        co_return;
    }
    // The list is reread from the store rather than edited in place, and the hold is still in
    // force while that happens.
    QCoro::Task<> reload = reloadProjectedRecoveryRecords();
    co_await reload;
}

} // namespace lumaroo
