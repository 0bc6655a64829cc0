// The road of one typed change or finished composition: staged as one exact source edit before the view changes,
// confirmed against the view afterwards, committed by the owner and acknowledged through the registry.

#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include "document/buffer/LineBreaks.h"
#include "workspace/visual/VisualEditTransaction.h"

namespace lumaroo {

namespace {

using ProjectionError = MarkdownVisualProjection::ProjectionError;

// The probe text of a composition start: any plain word shows whether typed text can land in the range.
const QString compositionProbe = QStringLiteral("placeholder");

} // namespace

// Proves that the view shows exactly the staged edit: settled input, a fitting generation, the
// predicted display text and the predicted selection. It changes nothing and answers by refusing,
// so submitStaged can run it before the handover and validateLinkTargetCommit again as part of the
// check given to the owner.
void MarkdownVisualEditorContentParticipant::Pending::validate(const MarkdownVisualNativeObservation& native) const
{
    if (native.mutationDepth != 0 || native.hasMarkedText)
        refuse(BoundaryCase::inputInProgress);
    // Only a view that changed since staging can be showing the staged edit, unless the edit shows nothing new.
    bool confirmed = false;
    // Staged at generation 7, a view at 8 needs only to be free of unknown mutations. A view still
    // at 7 also needs allowsUnchangedNativeGeneration, which applyLinkTarget sets. A view at 6
    // fits neither branch and is refused.
    if (native.generation > originalGeneration)
        confirmed = !native.hasUnknownMutation;
    else if (native.generation == originalGeneration)
        confirmed = allowsUnchangedNativeGeneration && !native.hasUnknownMutation;
    // The selection counts as much as the text: the transaction's selectionAfter was derived from
    // displaySelectionAfter, so a caret elsewhere would commit a selection the view does not have.
    confirmed =
        confirmed && nextProjection.displayText == native.displayText && native.selection == displaySelectionAfter;
    if (!confirmed)
        refuse(ParticipantCase::unconfirmedInput);
}

// Turns a replacement in display text into one source edit and leaves it in m_pending; nothing
// reaches the document until submitPendingEdit runs. Staging is the last step, so a failed check
// before it leaves no new edit behind.
void MarkdownVisualEditorContentParticipant::proposeNativeReplacement(DocumentTextRange displayRange,
                                                                      const QString& replacement,
                                                                      DocumentEditOrigin origin)
{
    requireMainThread();
    ensureActive();
    // There is room for one edit only: a second would overwrite m_pending. During a composition
    // the text is staged by stageComposition once it is finished, not piece by piece here.
    if (m_pending || m_composition || m_submitting)
        refuse(ParticipantCase::submissionAlreadyInProgress);

    // Called from inside the view's change, so an open native mutation is expected here.
    const MarkdownVisualNativeObservation native = currentObservation(true);
    const DocumentTextRange selectionBefore = sourceSelection(native);
    selectOwnerSource(selectionBefore);

    // Normalized before the projection sees it, so that the prepared edit and the display
    // comparison below judge the same text.
    const QString normalized = normalizedLineBreaks(replacement);
    const ProjectionRange range = toProjection(displayRange);
    MarkdownVisualProjection::PreparedEdit prepared = m_projection.prepareEdit(range, normalized);
    // Which error is raised depends on the projection's own verdict: if it also reports a
    // mismatch, the edit has to be made in the source; if it claimed a match that the update does
    // not bear out, the display change is unsupported.
    if (!prepared.update.displayPatchMatches(range, normalized)) {
        if (!prepared.matchesRequestedDisplay)
            throw ProjectionError(ProjectionError::Case::structuralEditRequiresSource);
        refuse(ParticipantCase::unsupportedDisplayChange);
    }
    // The next projection's source becomes the snapshot text at submission, so one whose blocks do
    // not tile that source is refused before staging.
    if (!prepared.update.projection.blocksTileSource())
        refuse(ParticipantCase::unsupportedDisplayChange);
    prepared.matchesRequestedDisplay = true;
    // The empty range is only a filler: the final true makes stagePendingEdit work out the caret
    // itself.
    stagePendingEdit(prepared, selectionBefore, native.generation, origin, {}, true);
}

// Predicts the selection after the edit, has the owner validate the transaction and writes
// m_pending last. The selection before is a source range, while displaySelectionAfter is a display
// range and is ignored when the caret is to be placed after the replacement.
void MarkdownVisualEditorContentParticipant::stagePendingEdit(const MarkdownVisualProjection::PreparedEdit& prepared,
                                                              DocumentTextRange selectionBefore,
                                                              quint64 nativeGeneration, DocumentEditOrigin origin,
                                                              DocumentTextRange displaySelectionAfter,
                                                              bool placeCaretAfterReplacement)
{
    requireMainThread();
    readConfirmedOwner();
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = requireOwner();

    const MarkdownVisualProjection& next = prepared.update.projection;
    DocumentTextRange displayAfter = displaySelectionAfter;
    if (placeCaretAfterReplacement) {
        // The caret is an offset in the new source: a patch at 10 that puts in three characters
        // gives 13, however many it removed. It is checked against the new source before being
        // converted to a display location.
        const qsizetype caret = prepared.patch.range.location + prepared.patch.replacementText.size();
        MarkdownVisualProjection::validateRange(caret, 0, next.source);
        displayAfter = {next.convertLocation(caret, true), 0};
    }
    const DocumentTextRange selectionAfter = toDocument(next.sourceRange(toProjection(displayAfter)));

    const EditorRevision expected = m_acknowledgedRevision;
    const DocumentEditTransaction transaction =
        makeVisualEditTransaction(expected, prepared.patch, selectionBefore, selectionAfter, origin);
    owner->validateVisualEdit(expected, transaction);
    // A carriage return the view would keep but the document would not: the two would part at once.
    if (transaction.patch != prepared.patch)
        refuse(ParticipantCase::unsupportedDisplayChange);

    Pending pending;
    pending.proposal = {transaction, expected, std::nullopt};
    pending.nextProjection = next;
    // The caller's generation, not a fresh one: for a composition it dates from the start, so the
    // changes made while composing count as later than staging.
    pending.originalGeneration = nativeGeneration;
    pending.displaySelectionAfter = displayAfter;
    pending.changedBlocks =
        MarkdownVisualNativeSurface::ChangedBlocks{prepared.update.oldBlockRange, prepared.update.newBlockRange};
    m_pending = std::move(pending);
}

// Opens a composition without staging anything. A range that cannot take text fails here, before
// the user has composed a word. A repeated call keeps the first range, selection and generation,
// because stageComposition measures against the text from before the composition.
void MarkdownVisualEditorContentParticipant::beginComposition(DocumentTextRange displayRange)
{
    requireMainThread();
    ensureActive();
    if (m_composition)
        return;
    if (m_pending || m_submitting)
        refuse(ParticipantCase::submissionAlreadyInProgress);

    const MarkdownVisualNativeObservation native = currentObservation(false);
    const ProjectionRange range = toProjection(displayRange);
    // The probe is only examined and then dropped. Either sign of a match is enough here, while
    // stageComposition insists that the real text's display patch matches.
    const MarkdownVisualProjection::PreparedEdit probe = m_projection.prepareEdit(range, compositionProbe);
    if (!probe.matchesRequestedDisplay && !probe.update.displayPatchMatches(range, compositionProbe))
        throw ProjectionError(ProjectionError::Case::structuralEditRequiresSource);

    const DocumentTextRange selectionBefore = sourceSelection(native);
    selectOwnerSource(selectionBefore);
    m_composition = Composition{displayRange, selectionBefore, native.generation};
}

// Stages a finished composition if there is one, then submits whatever is staged. Every exception
// passes through afterSubmissionError, which either throws it on or returns it beside a committed
// outcome.
MarkdownVisualSubmission MarkdownVisualEditorContentParticipant::submitPendingEdit(double uptimeSeconds)
{
    requireMainThread();
    // Cleared first because m_committedRead may still hold the read of an earlier submission; an
    // error before the handover must not pass for a committed edit.
    m_handedToOwner = false;
    try {
        ensureActive();
        const MarkdownVisualNativeObservation native = requireSurface()->makeSurfaceContentSnapshot();
        if (native.mutationDepth != 0 || native.hasMarkedText)
            refuse(BoundaryCase::inputInProgress);
        if (native.hasUnknownMutation)
            refuse(ParticipantCase::unconfirmedInput);

        if (m_composition) {
            if (m_projection.displayText == native.displayText) {
                // Cancelled, or composed back to what was there: only the caret may have moved.
                m_composition.reset();
                selectOwnerSource(sourceSelection(native));
                return {};
            }
            stageComposition(native);
        }
        return submitStaged(native, uptimeSeconds);
    } catch (...) {
        return afterSubmissionError(std::current_exception());
    }
}

// Works out the composed text by comparing the view with the projection from before the
// composition, then stages it as a single edit.
void MarkdownVisualEditorContentParticipant::stageComposition(const MarkdownVisualNativeObservation& native)
{
    const Composition composition = *m_composition;
    const QString& before = m_projection.displayText;
    const QString& after = native.displayText;
    const qsizetype start = composition.displayRange.location;
    const qsizetype replaced = composition.displayRange.length;
    // With "ab cd ef" before, range 3 of length 2, and "ab xyz ef" after, the suffix is 8 - 5 = 3
    // and the composed length 9 - 3 - 3 = 3, which gives "xyz". Either value can be negative, so
    // the signs are tested before the views are sliced.
    const qsizetype suffix = before.size() - (start + replaced);
    const qsizetype composedLength = after.size() - start - suffix;

    // The composed text is what the view gained between the untouched prefix and suffix; a change anywhere else
    // was not made by this composition.
    if (suffix < 0 || composedLength < 0 || QStringView(after).first(start) != QStringView(before).first(start) ||
        QStringView(after).sliced(start + composedLength) != QStringView(before).sliced(start + replaced))
        refuse(ParticipantCase::unconfirmedInput);

    const QString composed = after.mid(start, composedLength);
    const ProjectionRange range = toProjection(composition.displayRange);
    MarkdownVisualProjection::PreparedEdit prepared = m_projection.prepareEdit(range, composed);
    if (!prepared.update.displayPatchMatches(range, composed)) {
        if (!prepared.matchesRequestedDisplay)
            throw ProjectionError(ProjectionError::Case::structuralEditRequiresSource);
        refuse(ParticipantCase::unsupportedDisplayChange);
    }

    const DocumentTextRange selection = native.selection;
    // The selection must lie within the composed text. If that runs from 3 to 6, a caret at 6 is
    // accepted and one at 7 is refused.
    if (selection.location < start || selection.length < 0 ||
        selection.location + selection.length > start + composedLength)
        refuse(ParticipantCase::unconfirmedInput);

    prepared.matchesRequestedDisplay = true;
    stagePendingEdit(prepared, composition.sourceSelectionBefore, composition.originalGeneration,
                     DocumentEditOrigin::inputMethod, selection, false);
    // Dropped only after staging succeeded, so a refused composition is still on record.
    m_composition.reset();
}

// Hands the staged edit to the owner. An acknowledgement is expected to clear m_pending during the
// commit, and that is how success is told from a commit the view never heard of.
MarkdownVisualSubmission
MarkdownVisualEditorContentParticipant::submitStaged(const MarkdownVisualNativeObservation& native,
                                                     double uptimeSeconds)
{
    if (!m_pending) {
        currentObservation(false);
        return {};
    }
    m_pending->validate(native);
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    if (m_submitting || !owner || !m_registration)
        refuse(ParticipantCase::submissionAlreadyInProgress);

    // Copies: the acknowledgement clears the staged edit while the owner still runs the commit.
    const PreparedEditorEdit proposal = m_pending->proposal;
    // Empty for typed and composed edits; for a link edit it leads to validateLinkTargetCommit.
    const std::function<void()> check = m_pending->validateBeforeCommit;
    const Registration registration = *m_registration;

    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = m_acknowledgedRevision.documentID;
    snapshot.acknowledgedText = m_sourceStrings.of(m_projection.source);
    snapshot.text = m_sourceStrings.of(m_pending->nextProjection.source);
    snapshot.selection = proposal.transaction.selectionAfter;
    snapshot.hasPendingChanges = true;
    snapshot.isFocused = native.isFocused;

    // Raised for the whole commit, so that owner code calling back in cannot stage or review
    // anything. Each way out below has to lower it again.
    m_submitting = true;
    m_committedRead.reset();
    const std::weak_ptr<MarkdownVisualEditorContentParticipant> weakSelf = weak_from_this();
    const auto recordCommittedRead = [weakSelf](const MarkdownVisualOwnerRead& read) {
        if (const auto self = weakSelf.lock())
            self->m_committedRead = read;
    };

    std::exception_ptr deferred;
    // Set before the call, since an exception thrown from within the commit may come after the
    // owner has taken the edit.
    m_handedToOwner = true;
    try {
        deferred = owner->commitVisualEdit(proposal, registration, snapshot, recordCommittedRead, check, uptimeSeconds);
    } catch (...) {
        m_submitting = false;
        throw;
    }
    // The edit stands although a later step failed, so the outcome is committed and the error
    // travels with it.
    if (deferred) {
        captureRecoveryEvidence();
        m_submitting = false;
        return {MarkdownVisualSubmission::Outcome::committed, deferred};
    }
    if (!m_pending) {
        m_committedRead.reset();
        m_submitting = false;
        return {MarkdownVisualSubmission::Outcome::committed, nullptr};
    }
    // Committed, but the view was never told: what it shows is no longer vouched for.
    captureRecoveryEvidence();
    m_submitting = false;
    return {MarkdownVisualSubmission::Outcome::committed,
            std::make_exception_ptr(MarkdownVisualParticipantError(ParticipantCase::unexpectedAcknowledgement))};
}

// Decides whether a failure is thrown or reported beside a commit. It is thrown unless the edit
// was handed over and the owner's committed read arrived.
MarkdownVisualSubmission MarkdownVisualEditorContentParticipant::afterSubmissionError(const std::exception_ptr& error)
{
    bool inputInProgress = false;
    try {
        std::rethrow_exception(error);
    } catch (const MarkdownEditorContentBoundaryError& boundaryError) {
        inputInProgress = boundaryError.errorCase() == BoundaryCase::inputInProgress;
    } catch (...) {
        // Every other error blocks the participant below.
        inputInProgress = false;
    }
    // Input still in progress is a passing state, so no recovery evidence is captured for it and a
    // later submission can try again.
    if (!inputInProgress)
        captureRecoveryEvidence();
    // Once the owner has committed, the edit stands: the error is reported beside it, not in its place.
    if (!m_handedToOwner || !m_committedRead)
        std::rethrow_exception(error);
    return {MarkdownVisualSubmission::Outcome::committed, error};
}

} // namespace lumaroo
