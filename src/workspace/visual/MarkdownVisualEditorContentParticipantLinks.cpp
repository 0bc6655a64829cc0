// Changing where a link points, or making selected plain text a link, from the visual editor. The display text does
// not change, so nothing the view does would submit the edit: the apply stages it and submits it at once. Every step
// compares the whole state the review saw, and the commit compares it once more, so a link edit never lands on a
// document or a view that moved while the dialog was open.

#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include "workspace/visual/VisualEditTransaction.h"

#include <type_traits>

namespace lumaroo {

namespace {

using LinkError = MarkdownVisualProjection::LinkTargetEditError;

[[noreturn]] void staleReview()
{
    throw LinkError(LinkError::Case::staleReview);
}

// An equal text is not enough: a view that changed and changed back has another generation and
// counts as moved.
bool showsSameText(const MarkdownVisualNativeObservation& now, const MarkdownVisualNativeObservation& recorded)
{
    return now.generation == recorded.generation && now.displayText == recorded.displayText &&
           now.selection == recorded.selection && now.isSettled();
}

} // namespace

bool MarkdownVisualEditorContentParticipant::sameOwnerRead(const MarkdownVisualOwnerRead& a,
                                                           const MarkdownVisualOwnerRead& b)
{
    return a.revision == b.revision && a.source == b.source && a.selection == b.selection &&
           a.rawSnapshot == b.rawSnapshot;
}

// Records the view, the owner's read, the registration and the link under the selection, all of
// which validateLinkTargetReview compares later. The review stays usable only while its id is the
// active one.
MarkdownVisualEditorContentParticipant::LinkTargetReview
MarkdownVisualEditorContentParticipant::makeLinkTargetReview(bool allowsCreation)
{
    requireMainThread();
    ensureActive();
    if (m_pending || m_submitting)
        refuse(ParticipantCase::submissionAlreadyInProgress);

    idleObservation();
    const MarkdownEditorContentBoundary::RegistrationContext context = documentRegistryContext();
    if (!m_boundary->editorsConfirmText(m_acknowledgedRevision.documentID, m_projection.source))
        refuse(ParticipantCase::unconfirmedInput);

    LinkTargetReview review;
    // The recorded observation is taken after the registry was asked about the text, so the review
    // does not rest on the earlier one.
    review.native = idleObservation();
    review.sourceOwner = readConfirmedOwner();
    review.registration = *m_registration;
    const ProjectionRange selection = toProjection(review.native.selection);
    try {
        MarkdownVisualProjection::InlineLinkReview link = m_projection.reviewInlineLink(selection);
        review.destination = link.destination;
        review.isCreating = false;
        review.link = std::move(link);
    } catch (const LinkError& error) {
        // Only the absence of a single supported link may turn into a creation, and only if the
        // caller allows it; other link errors are passed on.
        if (error.errorCase() != LinkError::Case::noSingleSupportedLink || !allowsCreation)
            throw;
        review.link = m_projection.reviewPlainLink(selection);
        // The context was taken before the link was examined. If it has changed by now, the review
        // would be tied to a registry state that is already gone.
        if (!(documentRegistryContext() == context))
            staleReview();
        review.destination.clear();
        review.isCreating = true;
        review.creationRegistry = context;
    }

    review.id = QUuid::createUuid();
    // There is one slot, so starting a second review makes the first one stale.
    activeLinkReviewID = review.id;
    return review;
}

// Compares the present state with the review and changes nothing itself. It refuses while an edit
// is pending or being submitted, so it serves only up to staging; the commit uses
// validateLinkTargetCommit.
void MarkdownVisualEditorContentParticipant::validateLinkTargetReview(const LinkTargetReview& review)
{
    requireMainThread();
    ensureActive();
    if (activeLinkReviewID != review.id)
        staleReview();
    if (!m_registration || !(*m_registration == review.registration))
        staleReview();
    if (m_pending || m_submitting)
        staleReview();
    if (review.creationRegistry && !(documentRegistryContext() == *review.creationRegistry))
        staleReview();
    if (!sameOwnerRead(readConfirmedOwner(), review.sourceOwner))
        staleReview();
    if (!showsSameText(idleObservation(), review.native))
        staleReview();
}

// Validates, prepares the edit, validates again, aligns the owner's selection, validates once
// more, then stages and submits. The repeats are needed because the calls in between go to the
// registry, the owner and the caller's check.
MarkdownVisualSubmission MarkdownVisualEditorContentParticipant::applyLinkTarget(const LinkTargetReview& review,
                                                                                 const QString& destination,
                                                                                 const std::function<void()>& check,
                                                                                 double uptimeSeconds)
{
    requireMainThread();
    const auto validate = [&](const LinkTargetReview& current) {
        if (check)
            check();
        validateLinkTargetReview(current);
    };
    validate(review);

    const MarkdownVisualProjection::PreparedEdit prepared = std::visit(
        [&](const auto& link) {
            using Link = std::decay_t<decltype(link)>;
            if constexpr (std::is_same_v<Link, MarkdownVisualProjection::PlainLinkReview>)
                return m_projection.prepareLinkCreation(link, destination);
            else
                return m_projection.prepareLinkTargetEdit(link, destination);
        },
        review.link);
    // An unchanged destination ends the review without a commit. A creation records an empty
    // destination, so without the first test an empty input would be mistaken for no change.
    if (!review.isCreating && destination == review.destination) {
        activeLinkReviewID.reset();
        return {};
    }
    if (!m_boundary->editorsConfirmText(m_acknowledgedRevision.documentID, m_projection.source))
        refuse(ParticipantCase::unconfirmedInput);
    validate(review);

    const MarkdownVisualNativeObservation native = currentObservation(false);
    const MarkdownVisualProjection& next = prepared.update.projection;
    const DocumentTextRange selectionBefore = sourceSelection(native);
    // The display selection stays as it is, but its source range is looked up in the next
    // projection, since the patch can shift source offsets.
    const DocumentTextRange selectionAfter = toDocument(next.sourceRange(toProjection(native.selection)));

    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = requireOwner();
    selectOwnerSource(selectionBefore);
    // Selecting in the owner may alter what its read returns. The later comparisons therefore use
    // a copy with a fresh read, or this method's own step would make the review stale.
    LinkTargetReview refreshed = review;
    refreshed.sourceOwner = readConfirmedOwner();

    const EditorRevision expected = m_acknowledgedRevision;
    const DocumentEditTransaction transaction = makeVisualEditTransaction(
        expected, prepared.patch, selectionBefore, selectionAfter, DocumentEditOrigin::formatting);
    owner->validateVisualEdit(expected, transaction);

    validate(refreshed);
    // A line break the projection would keep but the document would not, or a label that would read differently:
    // the view and the document would part as soon as the edit landed.
    if (transaction.patch != prepared.patch || !(native.displayText == next.displayText))
        refuse(ParticipantCase::unsupportedDisplayChange);

    activeLinkReviewID.reset();
    Pending pending;
    pending.proposal = {transaction, expected, std::nullopt};
    pending.nextProjection = next;
    pending.originalGeneration = native.generation;
    pending.displaySelectionAfter = native.selection;
    // The label reads the same, so the view has no reason to change; without this,
    // Pending::validate would refuse the equal generation.
    pending.allowsUnchangedNativeGeneration = true;
    const std::weak_ptr<MarkdownVisualEditorContentParticipant> weakSelf = weak_from_this();
    // The function is stored in m_pending, which the participant owns, so a strong pointer would
    // keep the participant alive through itself. The review, transaction and check are held as
    // copies.
    pending.validateBeforeCommit = [weakSelf, refreshed, transaction, check] {
        const std::shared_ptr<MarkdownVisualEditorContentParticipant> self = weakSelf.lock();
        if (!self) {
            if (check)
                check();
            refuse(ParticipantCase::ownerChanged);
        }
        self->validateLinkTargetCommit(refreshed, transaction, check);
    };
    m_pending = std::move(pending);

    try {
        return submitPendingEdit(uptimeSeconds);
    } catch (...) {
        rollBackLinkSubmission(refreshed, transaction);
        throw;
    }
}

// The last comparison, made while the owner commits. It requires a raised m_submitting and this
// very transaction in m_pending, the two things validateLinkTargetReview refuses.
void MarkdownVisualEditorContentParticipant::validateLinkTargetCommit(const LinkTargetReview& review,
                                                                      const DocumentEditTransaction& transaction,
                                                                      const std::function<void()>& check)
{
    if (check)
        check();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    if (m_isSuspended || !m_submitting || !m_registration || !(*m_registration == review.registration) || !m_pending ||
        !(m_pending->proposal.transaction == transaction) || !surface)
        refuse(ParticipantCase::ownerChanged);
    readConfirmedOwner();
    if (review.creationRegistry && !(documentRegistryContext() == *review.creationRegistry))
        staleReview();
    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    if (native.generation != review.native.generation || native.selection != review.native.selection ||
        !(native.displayText == review.native.displayText))
        refuse(ParticipantCase::unconfirmedInput);
    m_pending->validate(native);
    // Asked again after the view was read, so that a creation holds the same registry context on
    // both sides of that step.
    if (review.creationRegistry && !(documentRegistryContext() == *review.creationRegistry))
        staleReview();
}

// Takes the staged link edit back after a failed submission, but only if owner and view both still
// match the review. In every other case it returns quietly and leaves the pending edit and the
// evidence in place.
void MarkdownVisualEditorContentParticipant::rollBackLinkSubmission(const LinkTargetReview& review,
                                                                    const DocumentEditTransaction& transaction)
{
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    // A committed read means that the owner took the edit, and another transaction id means that
    // the pending edit is not this one; neither may be cleared here.
    if (m_committedRead || m_isSuspended || m_composition || !m_pending ||
        m_pending->proposal.transaction.id != transaction.id || !surface || !owner)
        return;
    try {
        if (!sameOwnerRead(owner->visualOwnerRead(), review.sourceOwner))
            return;
    } catch (...) {
        // An owner that cannot be read may have taken the edit: the evidence stays.
        return;
    }
    if (!showsSameText(surface->makeSurfaceContentSnapshot(), review.native))
        return;
    // Nothing was lost, so the evidence captured for the failure goes too, and a new edit can be
    // staged.
    m_pending.reset();
    m_recoveryEvidence.reset();
}

// The id is compared so that closing an older review does not end a newer one.
void MarkdownVisualEditorContentParticipant::endLinkTargetReview(const LinkTargetReview& review)
{
    requireMainThread();
    if (activeLinkReviewID == review.id)
        activeLinkReviewID.reset();
}

} // namespace lumaroo
