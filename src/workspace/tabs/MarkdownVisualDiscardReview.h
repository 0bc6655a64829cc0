#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/tabs/MarkdownVisualNativeObservation.h"
#include "workspace/tabs/MarkdownVisualOwnerRead.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"

#include <QUuid>

#include <optional>

namespace lumaroo {

// Both sides of a discard, frozen when it was offered: the input that would be thrown away and the owner's
// confirmed state that would be kept. Valid only while nothing of either has moved.
struct MarkdownVisualDiscardReview {
    MarkdownEditorContentBoundary::Registration registration;
    MarkdownVisualOwnerRead sourceOwner;     // kept
    MarkdownVisualRecoveryEvidence evidence; // thrown away
    MarkdownVisualNativeObservation native;
    MarkdownWorkspaceEditingState::EditorRevision acknowledged;
    std::optional<QUuid> pendingTransactionID;
    // All three present (an open composition) or all absent.
    std::optional<DocumentTextRange> compositionRange;
    std::optional<DocumentTextRange> compositionSelection;
    std::optional<quint64> compositionGeneration;
};

} // namespace lumaroo
