#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/tabs/MarkdownVisualNativeObservation.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"

namespace lumaroo {

// One look at the input a live visual editor shows but the document has not confirmed, as the workspace keeps it
// for recovery.
struct MacProjectedRecoveryObservation {
    MarkdownEditorContentBoundary::Registration registration;
    MarkdownWorkspaceEditingState::EditorRevision ownerRevision; // of a fresh owner read
    MarkdownVisualNativeObservation native;
    MarkdownEditorContentSnapshot snapshot; // carries the projected input
    MarkdownVisualRecoveryEvidence evidence;
    bool isActiveComposition = false;

    // The same unconfirmed input, however often it was looked at: focus, the caret's line and column, the pending
    // flag and the evidence (rebuilt on every look) take no part; texts compare unit for unit.
    bool operator==(const MacProjectedRecoveryObservation& other) const;
};

} // namespace lumaroo
