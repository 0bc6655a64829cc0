/*
 * Decides whether two looks at a visual editor found the same unconfirmed input, so that repeated
 * looks are not taken for new input. Registration and owner revision must agree before view and
 * snapshot are compared by the helpers, which pick fields by hand. The active composition flag is
 * not compared either.
 */
#include "workspace/tabs/MacProjectedRecoveryObservation.h"

namespace lumaroo {

namespace {

bool sameView(const MarkdownVisualNativeObservation& a, const MarkdownVisualNativeObservation& b)
{
    return a.generation == b.generation && a.mutationDepth == b.mutationDepth && a.hasMarkedText == b.hasMarkedText &&
           a.hasUnknownMutation == b.hasUnknownMutation && a.selection == b.selection && a.displayText == b.displayText;
}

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

} // namespace lumaroo
