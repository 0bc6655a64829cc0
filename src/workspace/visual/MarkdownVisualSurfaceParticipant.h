#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QString>

namespace lumaroo {

// The visual editor's participant as its surface sees it while the user types: asked before the view changes
// whether a display change is one exact source edit, and told afterwards to submit it. The surface holds no
// document state of its own; every answer comes from here.
class MarkdownVisualSurfaceParticipant {
public:
    virtual ~MarkdownVisualSurfaceParticipant() = default;

    virtual bool isSuspended() const = 0;
    // An input-method composition is open; its changes pass without proposals until it ends.
    virtual bool hasComposition() const = 0;
    // Stages the replacement of a display range; throws when it is not exactly one source edit.
    virtual void proposeNativeReplacement(DocumentTextRange displayRange, const QString& replacement) = 0;
    // Submits what was staged, stamped with a monotonic time in seconds; throws what the commit refused.
    virtual void submitPendingEdit(double uptimeSeconds) = 0;
};

} // namespace lumaroo
