// The recovery sheet's list of projected-input records and its actions on one record: copying its display text,
// and deleting it once no live, detached or retained input still stands behind its evidence identifier.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "platform/localization/Localization.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSet>

namespace lumaroo {

namespace {

using Store = MarkdownProjectedInputRecoveryStore;
using Record = Store::Record;

} // namespace

// Shared by the reload and the persistence run. Records and issues are both replaced before the
// single announcement, so a listener sees the two halves of the same inventory.
void WorkspaceProjectedRecovery::publishProjectedRecoveryInventory(
    const MarkdownProjectedInputRecoveryStore::Inventory& inventory)
{
    m_components.launchRestore.setProjectedRecoveryRecords(
        QList<Record>(inventory.records.begin(), inventory.records.end()));
    m_components.launchRestore.setProjectedRecoveryIssues(
        QList<HistoryRecordIssue>(inventory.issues.begin(), inventory.issues.end()));
    m_announceRecovery();
}

// Reads the inventory anew and publishes it. Without a store it ends quietly, and on a read error
// the list shown so far stays and just the message changes.
QCoro::Task<> WorkspaceProjectedRecovery::reloadProjectedRecoveryRecords()
{
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<QObject> weak(&m_alive);
    QFuture<RecoveryStoreResult<Store::Inventory>> listing =
        startRecoveryStoreOperation<Store::Inventory>([store] { return store->inventory(); });
    RecoveryStoreResult<Store::Inventory> inventory = co_await listing;
    if (!weak)
        co_return;
    if (inventory.error) {
        setProjectedRecoveryMessage(recoveryErrorDescription(inventory.error));
        co_return;
    }
    publishProjectedRecoveryInventory(*inventory.value);
    // An inventory without issues leaves the message alone, so text set by an earlier step
    // survives the reload.
    if (!inventory.value->issues.empty())
        setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message09")));
}

// The answer of the run is not used: the list is read again after a failed or refused run too, as
// some records may have been written before the failure.
QCoro::Task<> WorkspaceProjectedRecovery::persistThenReloadProjectedRecovery()
{
    const QPointer<QObject> weak(&m_alive);
    QCoro::Task<bool> persisting = persistProjectedRecoveryRecords();
    co_await persisting;
    if (!weak)
        co_return;
    QCoro::Task<> reloading = reloadProjectedRecoveryRecords();
    co_await reloading;
}

// The text is read from the store at the time of the request and not taken from the listed record,
// so a record that can no longer be read gives an error message instead of stale text.
QCoro::Task<> WorkspaceProjectedRecovery::copyProjectedRecoveryRecordText(ProjectedRecoveryRecord record)
{
    // Copying only reads the store, so neither a persistence run nor another action holds it back.
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<QObject> weak(&m_alive);
    QFuture<RecoveryStoreResult<QString>> reading =
        startRecoveryStoreOperation<QString>([store, record] { return store->displayText(record); });
    RecoveryStoreResult<QString> text = co_await reading;
    if (!weak)
        co_return;
    if (text.error) {
        setProjectedRecoveryMessage(recoveryErrorDescription(text.error));
        co_return;
    }
    // A copy that the callback reports as not done ends without the closing message.
    if (!m_callbacks.copyText(*text.value))
        co_return;
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message10")));
}

// Collects the evidence identifiers that current inputs still rely on and allows removal when the
// record's identifier is in none of the three sets. While a persistence run or another holder of
// the flag is active the answer is false, because those links are still being changed.
bool WorkspaceProjectedRecovery::canRemoveProjectedRecoveryRecord(const ProjectedRecoveryRecord& record) const
{
    if (isPersistingProjectedRecovery())
        return false;
    const WorkspaceProjectedRecovery& recovery = *this;
    QSet<QUuid> live;
    for (const auto& [providerID, observation] :
         currentProjectedObservations(m_components.launchRestore.projectedInputProviders())) {
        // The entry counts by provider, even if the editor's observation has changed since it was
        // written. An entry whose editor now reports nothing is not reached by this loop and does
        // not hold its record back.
        const auto pending = recovery.projectedPendingWrites().constFind(providerID);
        if (pending != recovery.projectedPendingWrites().cend())
            live.insert(pending->evidenceID);
    }
    QSet<QUuid> detached;
    for (const MacDetachedProjectedRecoveryWrite& write : recovery.detachedProjectedWrites()) {
        // Writes stay in the list after their review has ended, so the validity test decides which
        // of them still protect a record.
        if (m_components.editorContentBoundary.isDetachedInputReviewValid(write.review))
            detached.insert(write.evidenceID);
    }
    QSet<QUuid> retained;
    for (const MacRetainedProjectedInput& input : m_components.launchRestore.retainedProjectedInputs()) {
        const auto written = recovery.retainedProjectedRecords().constFind(input.id);
        // An input with a linked record protects that record's identifier, which may come from a
        // live or detached write. For example, input X linked to a record with evidence E protects
        // E; without a link it protects X, the identifier a run would write it under.
        retained.insert(written != recovery.retainedProjectedRecords().cend() ? written->payload.evidenceID : input.id);
    }
    const QUuid& evidenceID = record.payload.evidenceID;
    return !live.contains(evidenceID) && !detached.contains(evidenceID) && !retained.contains(evidenceID);
}

// Removes one record from the store and then reads the list again. A failed removal leaves the
// list as it was and sets the message.
QCoro::Task<> WorkspaceProjectedRecovery::deleteProjectedRecoveryRecord(ProjectedRecoveryRecord record)
{
    // The task is tested as well because a finishing run clears its flag before its task.
    if (!canRemoveProjectedRecoveryRecord(record) || projectedPersistenceTask())
        co_return;
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    if (!store)
        co_return;
    const QPointer<QObject> weak(&m_alive);
    const PersistingHold persisting(*this);

    // The decoded value is not used: if decoding throws, the removal on the next line is not
    // reached.
    QFuture<RecoveryStoreResult<bool>> removal = startRecoveryStoreOperation<bool>([store, backing = record.backing] {
        // Only a record that still reads as a projected-input record is removed from this folder.
        Store::decodeRecord(backing);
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
    // The list comes from the store again instead of being edited here, so it shows what is stored
    // after the removal.
    QCoro::Task<> reload = reloadProjectedRecoveryRecords();
    co_await reload;
}

} // namespace lumaroo
