#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/tabs/MacProjectedRecoveryObservation.h"
#include "workspace/tabs/MarkdownVisualDiscardReview.h"

#include <functional>
#include <optional>

namespace lumaroo {

// How the workspace reaches one mounted visual editor to look at, review, discard or return its unconfirmed input.
// The host builds one per mounted editor and removes it when it detaches; every callback holds the host weakly and
// reports a vanished editor as none or by throwing.
struct MacProjectedInputRecoveryAccess {
    using DiscardReview = MarkdownVisualDiscardReview;
    using Registration = MarkdownEditorContentBoundary::Registration;

    // The editor's current unconfirmed input; none when everything is confirmed or the editor is gone.
    std::function<std::optional<MacProjectedRecoveryObservation>()> observe;
    std::function<DiscardReview()> review;
    std::function<void(const DiscardReview&)> validate;
    std::function<void(const DiscardReview&, const Registration& sourceRegistration)> discard;
    // The content registration of the route's source editor, the target a discard hands the owner's text to.
    std::function<std::optional<Registration>()> sourceRegistration;
    // Stages the reviewed source in the route for that revision.
    std::function<void(const MarkdownWorkspaceEditingState::EditorRevision&)> stageSource;
};

} // namespace lumaroo
