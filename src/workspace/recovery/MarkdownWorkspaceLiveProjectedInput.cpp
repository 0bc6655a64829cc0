// What of a visual editor's unconfirmed input the recovery sheet lists (live, detached, earlier), whether any
// recovery input is pending at all, and the return of a live visual editor to its confirmed source.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "workspace/recovery/MacLiveProjectedInputReview.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/visual/MacProjectedInputRecoveryAccess.h"
#include "workspace/visual/MacProjectedRecoveryObservation.h"

#include <algorithm>

namespace lumaroo {

// Asks each registered provider for what its editor holds at this moment and pairs the snapshot
// with the provider's ID. Providers that cannot observe, or have nothing to show, are left out, so
// an empty list means no live projected input.
QList<std::pair<QUuid, MarkdownEditorContentSnapshot>> MarkdownWorkspace::liveProjectedInputObservations() const
{
    // A copy: an observation may reach into the editor, whose host could register or remove a provider meanwhile.
    const WorkspaceLaunchRestore::ProjectedInputProviders providers = launchRestore().projectedInputProviders();
    QList<std::pair<QUuid, MarkdownEditorContentSnapshot>> observations;
    for (const auto& [providerID, access] : providers) {
        if (!access.observe)
            continue;
        if (const std::optional<MacProjectedRecoveryObservation> observation = access.observe())
            observations.append({providerID, observation->snapshot});
    }
    return observations;
}

// Keeps the detached reviews that carry projected input. Snapshots without it belong to
// editorRecoveryCopies, which in turn skips the projected ones.
QList<MarkdownEditorContentBoundary::DetachedInputReview> MarkdownWorkspace::detachedProjectedInputReviews() const
{
    QList<MarkdownEditorContentBoundary::DetachedInputReview> reviews = m_editorContentBoundary.detachedInputReviews();
    reviews.removeIf([](const auto& review) { return !review.snapshot.projectedInput; });
    return reviews;
}

// True only while the retained input is still held unchanged and no live editor or detached review
// carries the very same snapshot. If an editor still shows the input, for example, the answer is
// false although the retained entry exists.
bool MarkdownWorkspace::isRetainedProjectedInputCurrent(const MacRetainedProjectedInput& input) const
{
    const QList<MacRetainedProjectedInput>& held = launchRestore().retainedProjectedInputs();
    // The ID alone is not enough: an entry whose snapshot was replaced under the same ID no longer
    // is what the caller was looking at.
    const bool retained = std::any_of(held.cbegin(), held.cend(), [&](const MacRetainedProjectedInput& entry) {
        return entry.id == input.id && entry.snapshot.matchesExactly(input.snapshot);
    });
    if (!retained)
        return false;
    // Editors are observed only after the entry is known to be held, since observing calls into
    // them.
    const auto live = liveProjectedInputObservations();
    if (std::any_of(live.cbegin(), live.cend(),
                    [&](const auto& observation) { return observation.second.matchesExactly(input.snapshot); }))
        return false;
    // The reviews are taken unfiltered here, because the exact snapshot match already decides
    // which of them count.
    const QList<MarkdownEditorContentBoundary::DetachedInputReview> detached =
        m_editorContentBoundary.detachedInputReviews();
    return std::none_of(detached.cbegin(), detached.cend(),
                        [&](const auto& review) { return review.snapshot.matchesExactly(input.snapshot); });
}

// Looks at what the workspace already stores first and asks the live editors only when that is
// empty. Recovery issues count as pending too, even with no input beside them.
bool MarkdownWorkspace::hasPendingRecoveryInput() const
{
    const WorkspaceLaunchRestore& restore = launchRestore();
    if (!restore.projectedRecoveryRecords().isEmpty() || !restore.retainedProjectedInputs().isEmpty() ||
        !retainedSourceInputs.isEmpty())
        return true;
    // An input method still composing is no pending input: the user is simply not done typing.
    const WorkspaceLaunchRestore::ProjectedInputProviders providers = restore.projectedInputProviders();
    for (const auto& [providerID, access] : providers) {
        if (!access.observe)
            continue;
        // With a single provider that is in active composition and nothing stored, detached or
        // reported, the whole method answers false; once the composition ends and input is still
        // observed, it answers true.
        if (const std::optional<MacProjectedRecoveryObservation> observation = access.observe();
            observation && !observation->isActiveComposition)
            return true;
    }
    return !detachedProjectedInputReviews().isEmpty() || !restore.projectedRecoveryIssues().isEmpty();
}

// Builds a review from one provider's observation, source registration and own review. It returns
// nullopt quietly when recovery is busy, the provider is gone or there is nothing to observe, and
// sets a recovery message when the editor's review throws or belongs to another registration.
std::optional<MacLiveProjectedInputReview> MarkdownWorkspace::makeLiveProjectedInputReview(const QUuid& providerID)
{
    if (isProjectedRecoveryBusy() || isPersistingProjectedRecovery())
        return std::nullopt;
    const WorkspaceLaunchRestore::ProjectedInputProviders providers = launchRestore().projectedInputProviders();
    const auto provider = std::find_if(providers.cbegin(), providers.cend(),
                                       [&](const auto& entry) { return entry.first == providerID; });
    if (provider == providers.cend())
        return std::nullopt;
    // This refers into the local copy of the providers, so it stays valid even if one of the calls
    // below changes the registered ones.
    const MacProjectedInputRecoveryAccess& access = provider->second;
    if (!access.observe || !access.sourceRegistration || !access.review)
        return std::nullopt;
    const std::optional<MacProjectedRecoveryObservation> observation = access.observe();
    if (!observation)
        return std::nullopt;
    const std::optional<MarkdownEditorContentBoundary::Registration> source = access.sourceRegistration();
    if (!source)
        return std::nullopt;
    // The core and the retained IDs start empty and are filled in below; a failure on the way
    // drops the whole review, so a half-filled one is never returned.
    MacLiveProjectedInputReview review{providerID, *observation, {}, *source, {}};
    try {
        review.core = access.review();
    } catch (...) {
        setProjectedRecoveryMessage(recoveryErrorDescription(std::current_exception()));
        return std::nullopt;
    }
    // The observation was taken before the editor's review. If the registrations differ, the
    // editor was registered anew in between and the two halves would describe different states.
    if (review.core.registration != observation->registration) {
        setProjectedRecoveryMessage(recoveryErrorDescription(std::make_exception_ptr(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged))));
        return std::nullopt;
    }
    // Notes which retained inputs hold exactly what was observed, by ID, the form in which
    // releaseRetainedProjectedInputs takes them.
    for (const MacRetainedProjectedInput& retained : launchRestore().retainedProjectedInputs()) {
        if (retained.snapshot.matchesExactly(observation->snapshot))
            review.retainedIDs.append(retained.id);
    }
    return review;
}

// An input is let go only when its ID is listed and its snapshot still matches, so one that
// changed under the same ID stays held. The change is announced even when no input was removed.
void MarkdownWorkspace::releaseRetainedProjectedInputs(const QList<QUuid>& retainedIDs,
                                                       const MarkdownEditorContentSnapshot& snapshot)
{
    // Works on a copy and writes it back through the setter only when something was removed, so an
    // unchanged list is not set again.
    QList<MacRetainedProjectedInput> inputs = launchRestore().retainedProjectedInputs();
    const qsizetype removed = inputs.removeIf([&](const MacRetainedProjectedInput& input) {
        return retainedIDs.contains(input.id) && input.snapshot.matchesExactly(snapshot);
    });
    if (removed > 0)
        launchRestore().setRetainedProjectedInputs(std::move(inputs));
    for (const QUuid& id : retainedIDs)
        m_projectedRecovery->retainedProjectedRecords().remove(id);
    announce(&MarkdownWorkspace::recoveryChanged);
}

QCoro::Task<bool> MarkdownWorkspace::restoreLiveProjectedInput(MacLiveProjectedInputReview review)
{
    Q_UNUSED(review);
    co_return false;
}

} // namespace lumaroo
