// What of a visual editor's unconfirmed input the recovery sheet lists (live, detached, earlier), whether any
// recovery input is pending at all, and the return of a live visual editor to its confirmed source.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/recovery/MacLiveProjectedInputReview.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace lumaroo {

namespace {

// Hands out a copy of the access, so the caller can keep it across waits while the provider list
// changes. The result is empty once the provider has been unregistered, which is why
// restoreLiveProjectedInput looks it up again after waiting.
std::optional<MacProjectedInputRecoveryAccess>
projectedInputProviderOf(const WorkspaceLaunchRestore::ProjectedInputProviders& providers, const QUuid& providerID)
{
    const auto provider = std::find_if(providers.cbegin(), providers.cend(),
                                       [&](const auto& entry) { return entry.first == providerID; });
    if (provider == providers.cend())
        return std::nullopt;
    return provider->second;
}

} // namespace

// Asks each registered editor for what it shows now. Providers without an observe function, or
// with nothing to report, are left out, so the result may be shorter than the provider list.
QList<std::pair<QUuid, MarkdownEditorContentSnapshot>>
WorkspaceProjectedRecovery::liveProjectedInputObservations() const
{
    // A copy: an observation may reach into the editor, whose host could register or remove a provider meanwhile.
    const WorkspaceLaunchRestore::ProjectedInputProviders providers =
        m_components.launchRestore.projectedInputProviders();
    QList<std::pair<QUuid, MarkdownEditorContentSnapshot>> observations;
    for (const auto& [providerID, access] : providers) {
        if (!access.observe)
            continue;
        if (const std::optional<MacProjectedRecoveryObservation> observation = access.observe())
            observations.append({providerID, observation->snapshot});
    }
    return observations;
}

// Detached reviews can also exist without projected input; those are removed from the local list,
// and the boundary's own state stays as it is.
QList<MarkdownEditorContentBoundary::DetachedInputReview>
WorkspaceProjectedRecovery::detachedProjectedInputReviews() const
{
    QList<MarkdownEditorContentBoundary::DetachedInputReview> reviews =
        m_components.editorContentBoundary.detachedInputReviews();
    reviews.removeIf([](const auto& review) { return !review.snapshot.projectedInput; });
    return reviews;
}

// Decides whether an earlier input still needs an entry of its own. It must still be held under
// the same id with an exactly matching snapshot, and neither a live editor nor a detached review
// may show that snapshot. For example, a retained input whose snapshot equals that of a live
// editor gives false, because the live entry already stands for it.
bool WorkspaceProjectedRecovery::isRetainedProjectedInputCurrent(const MacRetainedProjectedInput& input) const
{
    const QList<MacRetainedProjectedInput>& held = m_components.launchRestore.retainedProjectedInputs();
    const bool retained = std::any_of(held.cbegin(), held.cend(), [&](const MacRetainedProjectedInput& entry) {
        return entry.id == input.id && entry.snapshot.matchesExactly(input.snapshot);
    });
    if (!retained)
        return false;
    const auto live = liveProjectedInputObservations();
    if (std::any_of(live.cbegin(), live.cend(),
                    [&](const auto& observation) { return observation.second.matchesExactly(input.snapshot); }))
        return false;
    // The unfiltered list serves here, since a review counts against the input just when its
    // snapshot matches exactly.
    const QList<MarkdownEditorContentBoundary::DetachedInputReview> detached =
        m_components.editorContentBoundary.detachedInputReviews();
    return std::none_of(detached.cbegin(), detached.cend(),
                        [&](const auto& review) { return review.snapshot.matchesExactly(input.snapshot); });
}

// The stored lists are asked first, so the editors are observed just when those are empty. Issues
// found in the store count as pending even without a readable record.
bool WorkspaceProjectedRecovery::hasPendingRecoveryInput() const
{
    const WorkspaceLaunchRestore& restore = m_components.launchRestore;
    if (!restore.projectedRecoveryRecords().isEmpty() || !restore.retainedProjectedInputs().isEmpty() ||
        !m_callbacks.retainedSourceInputs(false).isEmpty())
        return true;
    // An input method still composing is no pending input: the user is simply not done typing.
    const WorkspaceLaunchRestore::ProjectedInputProviders providers = restore.projectedInputProviders();
    for (const auto& [providerID, access] : providers) {
        if (!access.observe)
            continue;
        // A running composition discounts this one provider; the loop still asks the others, and
        // the detached reviews and issues are still looked at afterwards.
        if (const std::optional<MacProjectedRecoveryObservation> observation = access.observe();
            observation && !observation->isActiveComposition)
            return true;
    }
    return !detachedProjectedInputReviews().isEmpty() || !restore.projectedRecoveryIssues().isEmpty();
}

// Gathers, at one moment, everything restoreLiveProjectedInput needs to act on and to check again
// later. A missing provider, function, observation or source gives an empty result without a
// message, while a review that throws or no longer fits the observation also sets the recovery
// message.
std::optional<MacLiveProjectedInputReview>
WorkspaceProjectedRecovery::makeLiveProjectedInputReview(const QUuid& providerID)
{
    if (m_callbacks.isProjectedRecoveryBusy() || isPersistingProjectedRecovery())
        return std::nullopt;
    const WorkspaceLaunchRestore::ProjectedInputProviders providers =
        m_components.launchRestore.projectedInputProviders();
    const auto provider = std::find_if(providers.cbegin(), providers.cend(),
                                       [&](const auto& entry) { return entry.first == providerID; });
    if (provider == providers.cend())
        return std::nullopt;
    const MacProjectedInputRecoveryAccess& access = provider->second;
    // The functions needed to build the review are tested here; validate, discard and stageSource
    // are tested by restoreLiveProjectedInput shortly before it uses them.
    if (!access.observe || !access.sourceRegistration || !access.review)
        return std::nullopt;
    const std::optional<MacProjectedRecoveryObservation> observation = access.observe();
    if (!observation)
        return std::nullopt;
    const std::optional<MarkdownEditorContentBoundary::Registration> source = access.sourceRegistration();
    if (!source)
        return std::nullopt;
    // The core part and the retained ids start empty: the first comes from a call that may throw,
    // the second is filled once the review is known to fit.
    MacLiveProjectedInputReview review{providerID, *observation, {}, *source, {}};
    try {
        review.core = access.review();
    } catch (...) {
        setProjectedRecoveryMessage(recoveryErrorDescription(std::current_exception()));
        return std::nullopt;
    }
    // The observation and the review come from two separate calls into the editor. Differing
    // registrations mean that they do not describe the same editor state, so the pair must not be
    // offered as one review.
    if (review.core.registration != observation->registration) {
        setProjectedRecoveryMessage(recoveryErrorDescription(std::make_exception_ptr(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged))));
        return std::nullopt;
    }
    // Earlier inputs with exactly this snapshot are noted, so that the restore can link them to
    // the same record and release them together with the live input.
    for (const MacRetainedProjectedInput& retained : m_components.launchRestore.retainedProjectedInputs()) {
        if (retained.snapshot.matchesExactly(observation->snapshot))
            review.retainedIDs.append(retained.id);
    }
    return review;
}

// Ends the retention of inputs that a restore has dealt with. An input leaves the list when both
// its id and its snapshot match, so one that now holds a different snapshot under the same id
// stays listed. The links to written records are removed for all the given ids, and the
// announcement is made even when the list did not change.
void WorkspaceProjectedRecovery::releaseRetainedProjectedInputs(const QList<QUuid>& retainedIDs,
                                                                const MarkdownEditorContentSnapshot& snapshot)
{
    // A copy is edited and handed back through the setter, and just when something was removed.
    QList<MacRetainedProjectedInput> inputs = m_components.launchRestore.retainedProjectedInputs();
    const qsizetype removed = inputs.removeIf([&](const MacRetainedProjectedInput& input) {
        return retainedIDs.contains(input.id) && input.snapshot.matchesExactly(snapshot);
    });
    if (removed > 0)
        m_components.launchRestore.setRetainedProjectedInputs(std::move(inputs));
    for (const QUuid& id : retainedIDs)
        retainedProjectedRecords().remove(id);
    m_announceRecovery();
}

// The last gate before a live input is discarded: the record must be readable from the store, and
// the editors must still be as seen after that read. The text itself is not used. Each refusal
// goes through fail, except when the recovery is gone, because the callback passed in works on the
// recovery object.
QCoro::Task<bool>
WorkspaceProjectedRecovery::readBackBeforeDrop(std::shared_ptr<MarkdownProjectedInputRecoveryStore> store,
                                               ProjectedRecoveryRecord record, std::function<bool()> stillAsSeen,
                                               std::function<void(const std::exception_ptr&)> fail)
{
    const QPointer<QObject> weak(&m_alive);
    QFuture<RecoveryStoreResult<QString>> reading =
        startRecoveryStoreOperation<QString>([store, record] { return store->displayText(record); });
    RecoveryStoreResult<QString> readBack = co_await reading;
    if (!weak)
        co_return false;
    if (readBack.error) {
        fail(readBack.error);
        co_return false;
    }
    // Asked after the read and not before it, since the editors can change while the store works.
    if (!stillAsSeen()) {
        fail(std::make_exception_ptr(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged)));
        co_return false;
    }
    co_return true;
}

// Returns a live editor to its confirmed source without losing the unconfirmed input. The order
// carries the guarantee: validate the review, write the record, check the editors, read the record
// back, check again, and then discard. A failure before the discard leaves the editor's input
// where it is. Retained copies are released and the source is staged after that.
QCoro::Task<bool> WorkspaceProjectedRecovery::restoreLiveProjectedInput(MacLiveProjectedInputReview review)
{
    using Store = MarkdownProjectedInputRecoveryStore;
    using Record = Store::Record;
    // The persistence task is tested besides the flag because a run clears its flag first and its
    // task a little later.
    if (m_callbacks.isProjectedRecoveryBusy() || isPersistingProjectedRecovery() || projectedPersistenceTask())
        co_return false;
    std::optional<MacProjectedInputRecoveryAccess> access =
        projectedInputProviderOf(m_components.launchRestore.projectedInputProviders(), review.providerID);
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    if (!access || !store)
        co_return false;
    const auto failWith = [this](const std::exception_ptr& error) {
        setProjectedRecoveryMessage(m_context.localization().localizedFormat(
            QStringLiteral("visual.recovery.message12"), {recoveryErrorDescription(error)}));
    };
    const auto changedError = [] {
        return std::make_exception_ptr(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged));
    };
    // Validation comes before the write, so a review that is already out of date leaves no new
    // record behind.
    try {
        if (!access->validate)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::editorUnavailable);
        access->validate(review.core);
    } catch (...) {
        failWith(std::current_exception());
        co_return false;
    }

    const QPointer<QObject> weak(&m_alive);
    // As a local of the coroutine this lives across the waits below and is destroyed on each way
    // out.
    const PersistingHold persisting(*this);
    // The observations of all providers are captured, not just this one, so a change in another
    // editor also stops the restore.
    const ProjectedObservations captured =
        currentProjectedObservations(m_components.launchRestore.projectedInputProviders());

    // The same input keeps the evidence identifier it was written under before, so that this write finds that
    // record instead of adding a second copy.
    MacProjectedRecoveryPendingWrite pending{review.observation, QUuid::createUuid(), std::nullopt};
    const auto known = projectedPendingWrites().constFind(review.providerID);
    // An entry left from a different observation of this editor is not reused; the new identifier
    // stays in place and the insert below replaces the old entry.
    if (known != projectedPendingWrites().cend() && known->observation == review.observation)
        pending = *known;
    // Stored before the write starts, so a retry after a failed write finds the same identifier as
    // long as the observation is unchanged.
    projectedPendingWrites().insert(review.providerID, pending);

    // The operation captures the shared store and copies of the values instead of this object, so
    // it does not depend on the recovery still being there.
    QFuture<RecoveryStoreResult<Record>> writing = startRecoveryStoreOperation<Record>(
        [store, evidence = review.observation.evidence, evidenceID = pending.evidenceID] {
            return writeLiveProjectedRecoveryRecord(*store, evidence, evidenceID);
        });
    RecoveryStoreResult<Record> written = co_await writing;
    if (!weak)
        co_return false;
    if (written.error) {
        failWith(written.error);
        co_return false;
    }
    const Record record = *written.value;
    pending.record = record;
    projectedPendingWrites().insert(review.providerID, pending);
    // The retained inputs with the same snapshot now point to this record. The links remain if a
    // later check fails, and canRemoveProjectedRecoveryRecord uses them to refuse deletion while
    // those inputs are held.
    for (const QUuid& id : review.retainedIDs)
        retainedProjectedRecords().insert(id, record);
    // Anything may have run while the store worked; nothing irreversible happens unless the editors are as seen.
    const auto editorsAsSeen = [&]() -> bool {
        // The lookup also refreshes the outer access variable, so the discard and staging below
        // use the functions registered now and not those from before the waits.
        access = projectedInputProviderOf(m_components.launchRestore.projectedInputProviders(), review.providerID);
        std::optional<MarkdownEditorContentBoundary::Registration> source;
        if (access && access->sourceRegistration)
            source = access->sourceRegistration();
        return !m_callbacks.isProjectedRecoveryBusy() && projectedObservationsUnchanged(captured) && source &&
               *source == review.source;
    };
    if (!editorsAsSeen()) {
        failWith(changedError());
        co_return false;
    }

    // The check captures locals of this coroutine by reference. That holds because this frame
    // stays suspended, with its locals alive, until the read-back has finished.
    QCoro::Task<bool> readBack = readBackBeforeDrop(store, record, editorsAsSeen, failWith);
    if (!co_await readBack)
        co_return false;
    try {
        // The access is known to be present here, since editorsAsSeen cannot return true without a
        // source obtained through it.
        if (!access->discard || !access->stageSource)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::editorUnavailable);
        access->discard(review.core, review.source);
        // Discarding calls into the editor, and the recovery may be gone when that call returns,
        // so this is tested before any member is used. The catch block tests it again for the same
        // reason.
        if (!weak)
            co_return false;
        // Released after the discard has succeeded and before staging. If staging throws, the
        // retained copies are already gone, but the record read back above still holds the input.
        releaseRetainedProjectedInputs(review.retainedIDs, review.observation.snapshot);
        access->stageSource(review.core.sourceOwner.revision);
    } catch (...) {
        if (!weak)
            co_return false;
        failWith(std::current_exception());
        co_return false;
    }
    // A false result here does not mean that the input was kept: the discard is done, and just the
    // owner of the messages and lists is gone.
    if (!weak)
        co_return false;

    QCoro::Task<> reload = reloadProjectedRecoveryRecords();
    co_await reload;
    if (!weak)
        co_return false;
    // Set after the reload, because the reload may put its own message about issues or an error in
    // place.
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message11")));
    co_return true;
}

} // namespace lumaroo
