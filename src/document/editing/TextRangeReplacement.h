#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/history/DocumentEditOrigin.h"

#include <QList>

namespace lumaroo {

// Replaces the ranges of ascending, non-overlapping patches of the LF text as one undo step of the given
// origin, ending the typing group on both sides. Unlike a new version of the whole text, which writes the
// bytes between its first and last change afresh, only the ranges change: every byte between them stays,
// line breaks of every kind and the byte-order mark among them. The session's selection is carried across.
// Returns whether the text changed. Throws as the session's edits do and leaves the state as it was.
bool replaceTextRanges(MarkdownWorkspaceEditingState& state, const QList<DocumentTextPatch>& patches,
                       DocumentEditOrigin origin);

// The range once the patches (ascending, in the text the range is in) are applied: an end before or after
// a patch moves with the text, an end inside a replaced range goes to that range's start (the range's start)
// or to the end of its replacement (the range's end).
DocumentTextRange rangeAfterReplacements(DocumentTextRange range, const QList<DocumentTextPatch>& patches);

} // namespace lumaroo
