#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/assets/MarkdownImageReferenceRepairPlan.h"

namespace lumaroo::MarkdownImageReferenceRepair {

// Writes a planned repair into one tab's editing state as one undo step of its own, carrying the selection
// across the rewritten references, and returns the new selection. The edit is refused when its text no
// longer matches (DocumentTransactionError, or the error of folding the patches), when the state's owner
// or context moved on (MarkdownWorkspaceEditorEditError), or when it would change any line break of the
// file's bytes (MarkdownImageReferenceRepairError); the state is then left exactly as it was. `timestamp`
// is the moment of the edit in seconds. Main thread.
DocumentTextRange apply(const Plan& repair, MarkdownWorkspaceEditingState& state, double timestamp);

} // namespace lumaroo::MarkdownImageReferenceRepair
