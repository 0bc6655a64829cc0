// One run makes all unconfirmed input durable: the retained source input first, then what the live visual editors
// show, what detached editors left behind and the earlier observations the workspace retained. At most one run
// exists; later requests join it. Each input keeps its evidence identifier across runs, so that writing it again
// finds its record instead of adding another.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace lumaroo {

namespace {

using Store = MarkdownProjectedInputRecoveryStore;
using Record = Store::Record;
using Review = MarkdownEditorContentBoundary::DetachedInputReview;

// Used both at the start and at the end of a run, so the two lists compared there have passed the
// same filter.
QList<Review> projectedReviews(const MarkdownEditorContentBoundary& boundary)
{
    QList<Review> reviews = boundary.detachedInputReviews();
    reviews.removeIf([](const Review& review) { return !review.snapshot.projectedInput.has_value(); });
    return reviews;
}

// Keeps the list order, so comparing two results notices a reordering as well as an added or
// removed input.
QList<QUuid> identifiersOf(const QList<MacRetainedProjectedInput>& inputs)
{
    QList<QUuid> ids;
    for (const MacRetainedProjectedInput& input : inputs)
        ids.append(input.id);
    return ids;
}

} // namespace

// Starts a run, joins the one in progress or refuses. With a task present the caller waits for
// that run's answer; with just the flag set, something other than a joinable run holds it, so the
// request is noted as refused and gets false; otherwise this call publishes a task and carries out
// the run itself.
QCoro::Task<bool> WorkspaceProjectedRecovery::persistProjectedRecoveryRecords()
{
    WorkspaceProjectedRecovery& recovery = *this;
    if (const std::optional<QFuture<bool>> running = recovery.projectedPersistenceTask()) {
        // The future is copied into this frame, and nothing of the recovery is used after the
        // wait, so a joined caller needs no check that it is still alive.
        QFuture<bool> joined = *running;
        const bool answer = co_await joined;
        co_return answer;
    }
    if (recovery.isPersistingProjectedRecovery()) {
        recovery.setHasRefusedPersistenceRequest(true);
        co_return false;
    }

    const QPointer<QObject> weak(&m_alive);
    // The flag and the task are both set before the first wait. A request that arrives while the
    // run is suspended therefore finds the task and joins.
    setIsPersistingProjectedRecovery(true);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    recovery.setProjectedPersistenceTask(promise->future());
    // Declared outside the block because the guard reads it when the block ends. Starting as
    // false, it also gives joined callers a defined answer if the run ends by an exception.
    bool answer = false;
    {
        // Joined callers wait on the promise: it is answered on every path, also when the recovery went away.
        const auto answerJoined = qScopeGuard([&promise, &answer] {
            promise->addResult(answer);
            promise->finish();
        });
        QCoro::Task<bool> run = runProjectedRecoveryPersistence();
        answer = co_await run;
    }
    // By now the block has ended and the promise is finished. Joined callers hold their own copy
    // of the future, so clearing the task does not take the answer from them.
    if (weak)
        setProjectedPersistenceTask(std::nullopt);
    co_return answer;
}

// Writes the captured inputs one after another, reads the inventory and then checks that the
// editors still show what was captured. True means that everything was written, the listing
// succeeded and nothing changed meanwhile.
QCoro::Task<bool> WorkspaceProjectedRecovery::runProjectedRecoveryPersistence()
{
    const QPointer<QObject> weak(&m_alive);
    // Cleared on every path, and only while the recovery is still there to hold the flag.
    const auto clearFlag = qScopeGuard([this, weak] {
        if (weak)
            setIsPersistingProjectedRecovery(false);
    });
    // Already set when persistProjectedRecoveryRecords is the caller; this covers a run that is
    // started without it.
    if (!isPersistingProjectedRecovery())
        setIsPersistingProjectedRecovery(true);

    QCoro::Task<bool> sourcePart = persistRetainedSourceInputs();
    // A false result does not stop the run. It is kept until the end, so the projected inputs are
    // still written when the source part did not succeed.
    const bool sourceResult = co_await sourcePart;
    if (!weak)
        co_return false;
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    if (!store) {
        setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message01")));
        co_return false;
    }

    // The three lists are captured after the source part has finished and with no wait between
    // them, so they belong to one moment. The writes below work from these copies, and the end of
    // the run compares them with the state then.
    const ProjectedObservations observations =
        currentProjectedObservations(m_components.launchRestore.projectedInputProviders());
    const QList<MacRetainedProjectedInput> retained = m_components.launchRestore.retainedProjectedInputs();
    const QList<Review> reviews = projectedReviews(m_components.editorContentBoundary);
    WorkspaceProjectedRecovery& recovery = *this;
    // A write that fails (a full store, input beyond the size limit) must not leave the inputs after it unwritten:
    // each gets its chance, and the first failure is what the user is told.
    std::exception_ptr firstFailure;
    const auto note = [&firstFailure](const std::exception_ptr& error) {
        if (!firstFailure)
            firstFailure = error;
    };

    for (const std::pair<QUuid, MacProjectedRecoveryObservation>& entry : observations) {
        const QUuid& providerID = entry.first;
        const MacProjectedRecoveryObservation& observation = entry.second;
        MacProjectedRecoveryPendingWrite pending{observation, QUuid::createUuid(), std::nullopt};
        const auto known = recovery.projectedPendingWrites().constFind(providerID);
        // An unchanged observation takes over its earlier entry with the identifier, and the
        // record if one was written. A changed one gets a new identifier, so it does not pass for
        // the older input.
        if (known != recovery.projectedPendingWrites().cend() && known->observation == observation)
            pending = *known;
        // Stored ahead of the write, so that a failed attempt still leaves its identifier for the
        // next run.
        recovery.projectedPendingWrites().insert(providerID, pending);
        QFuture<RecoveryStoreResult<Record>> job = recovery.startRecoveryStoreOperation<Record>(
            [store, evidence = observation.evidence, evidenceID = pending.evidenceID] {
                return writeLiveProjectedRecoveryRecord(*store, evidence, evidenceID);
            });
        RecoveryStoreResult<Record> written = co_await job;
        if (!weak)
            co_return false;
        if (written.error) {
            note(written.error);
            continue;
        }
        pending.record = written.value;
        // Looked up anew through insert, since an iterator into this container need not survive
        // the wait.
        recovery.projectedPendingWrites().insert(providerID, pending);
    }

    for (const Review& review : reviews) {
        QList<MacDetachedProjectedRecoveryWrite>& writes = recovery.detachedProjectedWrites();
        // An index is kept instead of an iterator or reference, because the list may grow and move
        // its elements during the wait. With two entries and an unknown review the search ends at
        // 2, which equals the size, so the new entry is appended at index 2 and the position
        // already fits it. The entry must still stand at that index when the write returns.
        qsizetype position =
            std::find_if(writes.cbegin(), writes.cend(),
                         [&](const MacDetachedProjectedRecoveryWrite& write) { return write.review.id == review.id; }) -
            writes.cbegin();
        if (position == writes.size())
            writes.append(MacDetachedProjectedRecoveryWrite{review, QUuid::createUuid(), std::nullopt});
        // Copied out of the list, so the operation does not refer to an element that may move.
        const QUuid evidenceID = writes[position].evidenceID;
        QFuture<RecoveryStoreResult<Record>> job =
            recovery.startRecoveryStoreOperation<Record>([store, snapshot = review.snapshot, evidenceID] {
                return writeDetachedProjectedRecoveryRecord(*store, snapshot, evidenceID);
            });
        RecoveryStoreResult<Record> written = co_await job;
        if (!weak)
            co_return false;
        if (written.error) {
            note(written.error);
            continue;
        }
        recovery.detachedProjectedWrites()[position].record = written.value;
    }

    // A retained input is settled in one of three ways: it takes over the record of a live or
    // detached input with the same snapshot, its own earlier record is checked, or a new record is
    // written. This order avoids a second record for text that was just written above.
    for (const MacRetainedProjectedInput& input : retained) {
        std::optional<Record> linked;
        const auto live = std::find_if(observations.cbegin(), observations.cend(), [&](const auto& entry) {
            return entry.second.snapshot.matchesExactly(input.snapshot);
        });
        // The lookup yields an entry without a record when the live write failed or the entry is
        // gone; the detached writes are then tried.
        if (live != observations.cend())
            linked = recovery.projectedPendingWrites().value(live->first).record;
        if (!linked) {
            const QList<MacDetachedProjectedRecoveryWrite>& writes = recovery.detachedProjectedWrites();
            const auto detached = std::find_if(writes.cbegin(), writes.cend(), [&](const auto& write) {
                return write.review.snapshot.matchesExactly(input.snapshot);
            });
            if (detached != writes.cend())
                linked = detached->record;
        }
        // This replaces an older link, so the input points to the record that covers it in this
        // run.
        if (linked) {
            recovery.retainedProjectedRecords().insert(input.id, *linked);
            continue;
        }

        const auto known = recovery.retainedProjectedRecords().constFind(input.id);
        if (known != recovery.retainedProjectedRecords().cend()) {
            // The text itself is not needed: reading it proves the record is still there, unchanged.
            QFuture<RecoveryStoreResult<QString>> job = recovery.startRecoveryStoreOperation<QString>(
                [store, record = *known] { return store->displayText(record); });
            RecoveryStoreResult<QString> checked = co_await job;
            if (!weak)
                co_return false;
            if (checked.error)
                note(checked.error);
            continue;
        }

        // The input's own id serves as the evidence identifier, so it is the same in each run
        // without being stored. canRemoveProjectedRecoveryRecord falls back on the same id.
        QFuture<RecoveryStoreResult<Record>> job =
            recovery.startRecoveryStoreOperation<Record>([store, snapshot = input.snapshot, evidenceID = input.id] {
                return writeEarlierProjectedObservationRecord(*store, snapshot, evidenceID);
            });
        RecoveryStoreResult<Record> written = co_await job;
        if (!weak)
            co_return false;
        if (written.error) {
            note(written.error);
            continue;
        }
        recovery.retainedProjectedRecords().insert(input.id, *written.value);
    }

    // Listed even after failed writes, because the records that did succeed should appear in the
    // sheet.
    QFuture<RecoveryStoreResult<Store::Inventory>> listing =
        recovery.startRecoveryStoreOperation<Store::Inventory>([store] { return store->inventory(); });
    RecoveryStoreResult<Store::Inventory> inventory = co_await listing;
    if (!weak)
        co_return false;
    if (inventory.error)
        note(inventory.error);
    if (firstFailure) {
        // What was written stays listed: those records are on disk whatever failed after them.
        if (inventory.value)
            publishProjectedRecoveryInventory(*inventory.value);
        setProjectedRecoveryMessage(m_context.localization().localizedFormat(
            QStringLiteral("visual.recovery.message08"), {recoveryErrorDescription(firstFailure)}));
        co_return false;
    }
    // The value can be read without a test: a listing error would have been noted as a failure and
    // left through the branch above.
    const bool hasIssues = !inventory.value->issues.empty();
    publishProjectedRecoveryInventory(*inventory.value);

    const QList<Review> reviewsNow = projectedReviews(m_components.editorContentBoundary);
    // The size catches a review that was added during the run, and the validity test covers the
    // captured ones. With two captured and three present now, the sizes differ and the run does
    // not count as complete.
    const bool reviewsUnchanged =
        reviewsNow.size() == reviews.size() && std::all_of(reviews.cbegin(), reviews.cend(), [this](const Review& r) {
            return m_components.editorContentBoundary.isDetachedInputReviewValid(r);
        });
    const bool unchanged =
        reviewsUnchanged && projectedObservationsUnchanged(observations) &&
        identifiersOf(m_components.launchRestore.retainedProjectedInputs()) == identifiersOf(retained);
    // The records just written are already published; false tells the caller that they may not
    // cover what the editors hold now.
    if (!unchanged) {
        setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message05")));
        co_return false;
    }
    // No message is set here, so the one already in place stays visible.
    if (!sourceResult)
        co_return false;
    // Issues with records in the store change the message but not the answer, since this run's own
    // inputs were all written.
    setProjectedRecoveryMessage(localizedString(hasIssues ? QStringLiteral("visual.recovery.message07")
                                                          : QStringLiteral("visual.recovery.message06")));
    co_return true;
}

// Providers without an observe function or without a current observation are skipped. Both sides
// of a later comparison are built here, so they leave out providers by the same rule.
WorkspaceProjectedRecovery::ProjectedObservations WorkspaceProjectedRecovery::currentProjectedObservations(
    const QList<std::pair<QUuid, MacProjectedInputRecoveryAccess>>& providers) const
{
    // A copy: an observation may reach into an editor whose host registers or removes a provider meanwhile.
    const QList<std::pair<QUuid, MacProjectedInputRecoveryAccess>> asked = providers;
    ProjectedObservations observations;
    for (const auto& [providerID, access] : asked) {
        if (!access.observe)
            continue;
        if (std::optional<MacProjectedRecoveryObservation> observation = access.observe())
            observations.append({providerID, std::move(*observation)});
    }
    return observations;
}

// Compares by provider id and not by position. Captured A and B against current B and A with equal
// observations gives true; captured A against current A and B fails on the sizes, 1 and 2. An
// editor that begins or stops reporting input is therefore a change.
bool WorkspaceProjectedRecovery::projectedObservationsUnchanged(const ProjectedObservations& captured) const
{
    const ProjectedObservations current =
        currentProjectedObservations(m_components.launchRestore.projectedInputProviders());
    if (current.size() != captured.size())
        return false;
    return std::all_of(captured.cbegin(), captured.cend(), [&](const auto& entry) {
        const auto now = std::find_if(current.cbegin(), current.cend(),
                                      [&](const auto& candidate) { return candidate.first == entry.first; });
        return now != current.cend() && now->second == entry.second;
    });
}

} // namespace lumaroo
