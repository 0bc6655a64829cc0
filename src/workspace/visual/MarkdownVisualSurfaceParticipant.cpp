#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include "workspace/tabs/MarkdownVisualNativeObservation.h"

namespace lumaroo {

bool compositionIsActive(const MarkdownVisualSurfaceParticipant& participant,
                         const MarkdownVisualNativeObservation& native)
{
    // Evidence or a staged edit means a submission already failed or is under way: that input waits for recovery.
    return participant.hasComposition() && !participant.holdsRecoveryEvidence() && !participant.hasPendingEdit() &&
           native.hasMarkedText && !native.hasUnknownMutation && native.mutationDepth == 0;
}

} // namespace lumaroo
