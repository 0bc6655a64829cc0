// Text from outside the keyboard (paste, drop, services, image references) enters the visual editor as Markdown
// source. Reading a clipboard or writing image files may take time and run callbacks, so an insertion is planned
// on a review of the exact state taken when it began, and proven against that state again before it is staged and
// once more when the owner commits it.

#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include "document/buffer/LineBreaks.h"
#include "workspace/visual/VisualEditTransaction.h"

namespace lumaroo {

namespace {

using ProjectionError = MarkdownVisualProjection::ProjectionError;

} // namespace

// The registration context is looked up by the acknowledged revision's document, so the value kept
// in a review and the one read later describe the same document only while that revision still
// names it.
MarkdownEditorContentBoundary::RegistrationContext
MarkdownVisualEditorContentParticipant::documentRegistryContext() const
{
    return m_boundary->registrationContext(m_acknowledgedRevision.documentID);
}

// Takes the snapshot that later steps are proven against: registration, registry context, owner
// read, view observation and the source selection. It changes nothing itself, and it refuses while
// the participant is busy, because a plan made then could be overtaken by the edit already under
// way.
MarkdownVisualEditorContentParticipant::SourceInsertionReview
MarkdownVisualEditorContentParticipant::makeSourceInsertionReview()
{
    requireMainThread();
    ensureActive();
    if (!isIdle())
        refuse(ParticipantCase::submissionAlreadyInProgress);
    const MarkdownEditorContentBoundary::RegistrationContext registry = documentRegistryContext();
    // The editors have to agree with the projection's source before any offset into it is worth
    // recording; otherwise the review would describe text that one of them does not hold.
    if (!m_boundary->editorsConfirmText(m_acknowledgedRevision.documentID, m_projection.source))
        refuse(ParticipantCase::unconfirmedInput);
    const MarkdownVisualNativeObservation native = currentObservation(false);
    const DocumentTextRange selection = toDocument(m_projection.sourceRange(toProjection(native.selection)));
    const MarkdownVisualOwnerRead owner = readConfirmedOwner();
    return {QUuid::createUuid(), *m_registration, registry, owner, native, selection};
}

// Reads the live state afresh and compares it with the review, throwing on the first difference.
// It needs an idle participant, so it serves only until the edit is staged; after that
// validateSourceInsertionCommit takes over with its own conditions.
void MarkdownVisualEditorContentParticipant::validateSourceInsertionReview(const SourceInsertionReview& review)
{
    requireMainThread();
    ensureActive();
    if (!(*m_registration == review.registration))
        refuse(ParticipantCase::submissionAlreadyInProgress);
    if (!isIdle())
        refuse(ParticipantCase::submissionAlreadyInProgress);
    if (!(documentRegistryContext() == review.registry))
        refuse(ParticipantCase::unconfirmedInput);
    if (!sameOwnerRead(readConfirmedOwner(), review.sourceOwner))
        refuse(ParticipantCase::unconfirmedInput);
    const MarkdownVisualNativeObservation native = currentObservation(false);
    // Generation, selection and text are compared separately because a caret can move while the
    // text stays the same, and the same text can return under a new generation.
    if (native.generation != review.native.generation || native.selection != review.native.selection ||
        native.displayText != review.native.displayText)
        refuse(ParticipantCase::unconfirmedInput);
}

// Plans the insertion as one patch, predicts the projection and caret it gives, and stages it in
// m_pending. Nothing is staged if a step throws, but the owner's selection may already have moved
// by then. The caller's check may run other code, so each call to it is followed by a fresh
// validation.
MarkdownVisualEditorContentParticipant::PreparedSourceNativeChange
MarkdownVisualEditorContentParticipant::prepareSourceInsertion(const SourceInsertionReview& review, const QString& text,
                                                               DocumentEditOrigin origin,
                                                               const std::function<void()>& check,
                                                               DocumentTextRange sourceRange, bool atReviewedSelection)
{
    requireMainThread();
    if (check)
        check();
    validateSourceInsertionReview(review);
    // The patch, the caret arithmetic and the predicted source all use the normalized text, whose
    // length can differ from the text passed in. Empty text is refused, so this path cannot serve
    // as a plain deletion.
    const QString normalized = normalizedLineBreaks(text);
    if (normalized.isEmpty())
        refuse(ParticipantCase::unsupportedDisplayChange);

    const MarkdownVisualNativeObservation native = currentObservation(false);
    const QString source = m_projection.source.sliced(0);
    DocumentTextRange range = sourceRange;
    // With atReviewedSelection the sourceRange argument is ignored and the range comes from the
    // view's selection, which must still map to the one in the review.
    if (atReviewedSelection) {
        range = toDocument(m_projection.sourceRange(toProjection(native.selection)));
        if (range != review.sourceSelection)
            refuse(ParticipantCase::unsupportedDisplayChange);
        MarkdownVisualProjection::validateRange(range.location, range.length, m_projection.source);
        const qsizetype start = m_projection.convertLocation(range.location, false);
        // An empty range reuses the start, since converting the same offset as an end could land
        // on the other side of hidden syntax and give a caret a width.
        const qsizetype end =
            range.length == 0 ? start : m_projection.convertLocation(range.location + range.length, true);
        if (end < start)
            throw ProjectionError(ProjectionError::Case::crossesSyntaxBoundary);
        // The source range has to map back to exactly the selection on screen; if it does not, the
        // patch would replace something other than what the user sees selected.
        if (start != native.selection.location || end - start != native.selection.length)
            refuse(ParticipantCase::unsupportedDisplayChange);
    } else if (range.location < 0 || range.length < 0 || range.location + range.length > source.size()) {
        // A range given by the caller needs only to lie within the source. For a source of 10
        // units, {8, 2} and the appending {10, 0} pass, while {8, 3} is refused.
        refuse(ParticipantCase::unsupportedDisplayChange);
    }
    const DocumentTextPatch patch{range, source.mid(range.location, range.length), normalized};

    // The plan is made on the owner's text as the review read it, which must still be what the view projects.
    if (!requireOwner())
        refuse(ParticipantCase::unconfirmedInput);
    if (review.sourceOwner.source != source)
        refuse(ParticipantCase::ownerChanged);
    const MarkdownVisualProjection::Update update = m_projection.applying(patch);
    const MarkdownVisualProjection& next = update.projection;
    // The result is built a second time by plain text replacement, so an error in the incremental
    // projection update is caught here and not after the view has changed.
    QString expectedNext = source;
    expectedNext.replace(range.location, range.length, normalized);
    if (!next.blocksTileSource() || next.source != expectedNext)
        refuse(ParticipantCase::unsupportedDisplayChange);

    // The caret goes behind the inserted text: replacing {3, 2} with three units puts it at 6,
    // whatever the length of the text replaced.
    const qsizetype caret = range.location + normalized.size();
    MarkdownVisualProjection::validateRange(caret, 0, next.source);
    const qsizetype displayCaret = next.convertLocation(caret, false);
    // The caret is mapped to the display and back, so the selection recorded for the owner is the
    // one the new projection gives for that display caret, even where hidden syntax lies beside
    // it.
    const DocumentTextRange selectionAfter = toDocument(next.sourceRange({displayCaret, 0}));

    // Selecting the range changes the owner's state, so the owner read in the original review may
    // no longer match. The copy takes a new read after the selection; the other reviewed values
    // stay as they were.
    selectOwnerSource(range);
    SourceInsertionReview refreshed = review;
    refreshed.sourceOwner = readConfirmedOwner();

    if (check)
        check();
    validateSourceInsertionReview(refreshed);
    if (!m_boundary->editorsConfirmText(m_acknowledgedRevision.documentID, m_projection.source))
        refuse(ParticipantCase::unconfirmedInput);

    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = requireOwner();
    const EditorRevision expected = m_acknowledgedRevision;
    const DocumentEditTransaction transaction =
        makeVisualEditTransaction(expected, patch, range, selectionAfter, origin);
    owner->validateVisualEdit(expected, transaction);

    if (check)
        check();
    validateSourceInsertionReview(refreshed);
    if (transaction.patch != patch)
        refuse(ParticipantCase::unsupportedDisplayChange);

    Pending pending;
    pending.proposal = {transaction, expected, std::nullopt};
    pending.nextProjection = next;
    pending.originalGeneration = native.generation;
    pending.displaySelectionAfter = {displayCaret, 0};
    // When only text missing from the display changes, the view has nothing new to show and its
    // generation may stay the same; the staged edit has to accept that.
    pending.allowsUnchangedNativeGeneration = m_projection.displayText == next.displayText;
    pending.changedBlocks = MarkdownVisualNativeSurface::ChangedBlocks{update.oldBlockRange, update.newBlockRange};
    const std::weak_ptr<MarkdownVisualEditorContentParticipant> weakSelf = weak_from_this();
    const QUuid transactionID = transaction.id;
    // The callback is stored inside the participant's own pending edit, so it holds the
    // participant weakly; a shared pointer here would form a cycle and keep it alive.
    pending.validateBeforeCommit = [weakSelf, check, refreshed, transactionID] {
        validateSourceInsertionCommit(weakSelf, check, refreshed, transactionID);
    };
    m_pending = std::move(pending);
    return {next, update.displayPatch, {displayCaret, 0}};
}

void MarkdownVisualEditorContentParticipant::validateSourceInsertionCommit(
    const std::weak_ptr<MarkdownVisualEditorContentParticipant>& participant, const std::function<void()>& check,
    const SourceInsertionReview& review, const QUuid& transactionID)
{
    if (check)
        check();
    // The lock comes after the check, because the check can run code that releases or suspends the
    // participant or replaces its pending edit. The transaction id ties this callback to the one
    // edit it was made for.
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> self = participant.lock();
    if (!self || self->m_isSuspended || !self->m_submitting || !self->m_registration ||
        !(*self->m_registration == review.registration) || !self->m_pending ||
        self->m_pending->proposal.transaction.id != transactionID)
        refuse(ParticipantCase::ownerChanged);
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = self->m_surface.lock();
    if (!surface)
        refuse(ParticipantCase::ownerChanged);
    // The result is dropped; the call is made for the checks that reading a confirmed owner
    // involves.
    self->readConfirmedOwner();
    if (!(self->documentRegistryContext() == review.registry))
        refuse(ParticipantCase::unconfirmedInput);
    // The last proof uses a snapshot taken now, since everything before it may have given the view
    // time to change.
    self->m_pending->validate(surface->makeSurfaceContentSnapshot());
}

} // namespace lumaroo
