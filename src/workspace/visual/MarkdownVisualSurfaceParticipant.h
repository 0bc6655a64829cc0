#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/history/DocumentEditOrigin.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/visual/VisualStructureCommand.h"

#include <QString>

#include <exception>
#include <optional>

namespace lumaroo {

struct MarkdownVisualNativeObservation;

// What one submission of the visual editor came to.
struct MarkdownVisualSubmission {
    enum class Outcome {
        nothingToSubmit, // no staged edit, or a composition that changed nothing
        committed,       // the owner committed the edit
    };
    Outcome outcome = Outcome::nothingToSubmit;
    // Set when the owner committed but something failed afterwards: returned, not thrown, since the edit stands.
    std::exception_ptr deferredError;
};

// The visual editor's participant as its surface sees it while the user types: asked before the view changes
// whether a display change is one exact source edit, and told afterwards to submit it. The surface holds no
// document state of its own; every answer comes from here.
class MarkdownVisualSurfaceParticipant {
public:
    virtual ~MarkdownVisualSurfaceParticipant() = default;

    virtual bool isSuspended() const = 0;
    // An input-method composition is open; its changes pass without proposals until it ends.
    virtual bool hasComposition() const = 0;
    // An edit is staged and not yet acknowledged.
    virtual bool hasPendingEdit() const = 0;
    // Input the document did not take is held as evidence; the participant refuses all work meanwhile.
    virtual bool holdsRecoveryEvidence() const = 0;
    virtual std::optional<MarkdownEditorContentBoundary::Registration> registration() const = 0;
    virtual MarkdownWorkspaceEditingState::EditorRevision acknowledgedRevision() const = 0;

    // Stages the replacement of a display range; throws when it is not exactly one source edit.
    virtual void proposeNativeReplacement(DocumentTextRange displayRange, const QString& replacement,
                                          DocumentEditOrigin origin) = 0;
    // Records the start of a composition over a display range; a second start while one is open changes nothing.
    virtual void beginComposition(DocumentTextRange displayRange) = 0;
    // Submits what was staged or composed, stamped with a monotonic time in seconds; throws what the commit refused
    // before anything was committed.
    virtual MarkdownVisualSubmission submitPendingEdit(double uptimeSeconds) = 0;
    // The participant's confirmed content; throws when it cannot vouch for it.
    virtual MarkdownEditorContentSnapshot confirmedSnapshot() = 0;

    // The projection the view shows once everything staged is acknowledged.
    virtual const MarkdownVisualProjection& projection() const = 0;
    // Plans a structural command of a block quote or a list on the source and stages it as the one pending edit;
    // answers what the view shows next. Throws the refusal when the command does not apply or needs the source.
    virtual MarkdownVisualPreparedNativeChange prepareQuoteNativeChange(VisualStructureCommand command) = 0;
    virtual MarkdownVisualPreparedNativeChange prepareListNativeChange(VisualStructureCommand command) = 0;
};

// An input method is still composing: nothing failed, the user is simply not done typing.
bool compositionIsActive(const MarkdownVisualSurfaceParticipant& participant,
                         const MarkdownVisualNativeObservation& native);

} // namespace lumaroo
