#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/history/DocumentEditOrigin.h"
#include "document/history/DocumentEditTransaction.h"

namespace lumaroo {

// The transaction the visual editor proposes for one source patch on the revision it was acknowledged at: a new
// id, and the replacement with line feeds only, as the document keeps it. Callers compare its patch with the one
// they planned, since a carriage return the view kept would part the two.
DocumentEditTransaction makeVisualEditTransaction(const MarkdownWorkspaceEditingState::EditorRevision& expected,
                                                  const DocumentTextPatch& patch, DocumentTextRange selectionBefore,
                                                  DocumentTextRange selectionAfter, DocumentEditOrigin origin);

} // namespace lumaroo
