// Throwing away what the visual editor holds unconfirmed: a review that freezes both what would be lost and what
// would be kept, its validation, and the discard itself, which hands the document's editors the owner's text and
// retires the participant.

#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

namespace lumaroo {

MarkdownVisualEditorContentParticipant::DiscardReview MarkdownVisualEditorContentParticipant::makeDiscardReview()
{
    requireMainThread();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    // A submission is handing input to the owner right now: what it would throw away is not settled yet.
    if (m_isSuspended || m_submitting || !m_registration || !surface || !owner)
        refuse(ParticipantCase::suspended);

    MarkdownVisualOwnerRead read = owner->visualOwnerRead();
    // A later revision is expected (another editor's commit may be what the review is about), but not another owner.
    if (read.revision.ownerID != m_acknowledgedRevision.ownerID ||
        read.revision.documentID != m_acknowledgedRevision.documentID)
        refuse(ParticipantCase::ownerChanged);

    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    // In the middle of a native change the view's text is not a state anyone could review.
    if (native.mutationDepth > 0)
        refuse(BoundaryCase::inputInProgress);

    DiscardReview review;
    review.registration = *m_registration;
    review.sourceOwner = std::move(read);
    review.evidence = makeRecoveryEvidence(native);
    review.native = native;
    review.acknowledged = m_acknowledgedRevision;
    if (m_pending)
        review.pendingTransactionID = m_pending->proposal.transaction.id;
    if (m_composition) {
        review.compositionRange = m_composition->displayRange;
        review.compositionSelection = m_composition->sourceSelectionBefore;
        review.compositionGeneration = m_composition->originalGeneration;
    }
    return review;
}

void MarkdownVisualEditorContentParticipant::validateDiscardReview(const DiscardReview& review)
{
    requireMainThread();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    if (m_isSuspended || m_submitting || !m_registration || !(*m_registration == review.registration) || !surface ||
        !owner)
        refuse(ParticipantCase::suspended);

    if (!(m_acknowledgedRevision == review.acknowledged))
        refuse(ParticipantCase::unconfirmedInput);
    const std::optional<QUuid> pendingID =
        m_pending ? std::optional(m_pending->proposal.transaction.id) : std::optional<QUuid>();
    if (pendingID != review.pendingTransactionID)
        refuse(ParticipantCase::unconfirmedInput);
    const bool sameComposition =
        m_composition ? review.compositionRange == m_composition->displayRange &&
                            review.compositionSelection == m_composition->sourceSelectionBefore &&
                            review.compositionGeneration == m_composition->originalGeneration
                      : !review.compositionRange && !review.compositionSelection && !review.compositionGeneration;
    if (!sameComposition)
        refuse(ParticipantCase::unconfirmedInput);

    // What would be kept must still be exactly what the user was shown.
    const MarkdownVisualOwnerRead read = owner->visualOwnerRead();
    const MarkdownVisualOwnerRead& kept = review.sourceOwner;
    if (!(read.revision == kept.revision) || read.source != kept.source || read.selection != kept.selection ||
        !(read.rawSnapshot == kept.rawSnapshot))
        refuse(ParticipantCase::ownerChanged);

    // And so must what would be thrown away: a keystroke since the review is input nobody reviewed.
    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    const MarkdownVisualNativeObservation& seen = review.native;
    if (native.generation != seen.generation || native.mutationDepth != 0 ||
        native.hasMarkedText != seen.hasMarkedText || native.hasUnknownMutation != seen.hasUnknownMutation ||
        native.displayText != seen.displayText || native.selection != seen.selection)
        refuse(ParticipantCase::unconfirmedInput);
}

void MarkdownVisualEditorContentParticipant::discardReviewedInput(const DiscardReview& review,
                                                                  const Registration& sourceRegistration)
{
    requireMainThread();
    validateDiscardReview(review);
    // The registry asks again between its steps, since the editors it calls may run code that moves either side.
    m_boundary->applyDetachedInputReview(review.registration, std::nullopt, sourceRegistration,
                                         review.sourceOwner.source, review.sourceOwner.selection,
                                         [this, &review] { validateDiscardReview(review); });

    // The registry has already dropped this editor's entry; what the view still shows is no one's input now.
    m_isSuspended = true;
    m_registration.reset();
    m_pending.reset();
    m_composition.reset();
    m_committedRead.reset();
    m_recoveryEvidence.reset();
}

} // namespace lumaroo
