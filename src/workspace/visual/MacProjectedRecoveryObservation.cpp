/*
 * Decides whether two recovery observations show the same input, and whether a composition is
 * still being typed. Equality needs the same registration and owner revision, and the view and
 * snapshot are compared field by field in two helpers.
 */
#include "workspace/visual/MacProjectedRecoveryObservation.h"

#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

namespace lumaroo {

namespace {

bool sameView(const MarkdownVisualNativeObservation& a, const MarkdownVisualNativeObservation& b)
{
    return a.generation == b.generation && a.mutationDepth == b.mutationDepth && a.hasMarkedText == b.hasMarkedText &&
           a.hasUnknownMutation == b.hasUnknownMutation && a.selection == b.selection && a.displayText == b.displayText;
}

// hasPendingChanges is left out, so snapshots that differ only in it compare equal.
bool sameInput(const MarkdownEditorContentSnapshot& a, const MarkdownEditorContentSnapshot& b)
{
    return a.documentID == b.documentID && a.selection == b.selection && a.text == b.text &&
           a.acknowledgedText == b.acknowledgedText && a.projectedInput == b.projectedInput;
}

} // namespace

bool MacProjectedRecoveryObservation::operator==(const MacProjectedRecoveryObservation& other) const
{
    return registration == other.registration && ownerRevision == other.ownerRevision &&
           sameView(native, other.native) && sameInput(snapshot, other.snapshot);
}

// The participant and the view must both report a composition, and the view must have no mutation
// running or unexplained.
bool MacProjectedRecoveryObservation::compositionIsActive(const MarkdownVisualSurfaceParticipant& participant,
                                                          const MarkdownVisualNativeObservation& native)
{
    // Evidence or a staged edit means a submission already failed or is under way: that input waits for recovery.
    return participant.hasComposition() && !participant.holdsRecoveryEvidence() && !participant.hasPendingEdit() &&
           native.hasMarkedText && !native.hasUnknownMutation && native.mutationDepth == 0;
}

} // namespace lumaroo
