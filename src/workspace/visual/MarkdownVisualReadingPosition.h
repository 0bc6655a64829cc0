#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QtGlobal>

#include <optional>

namespace lumaroo {

// What carries a tab's reading position and caret across a switch between its source and visual editor. The
// reading position travels as a source offset: the visual editor maps the first character in its view to the
// source, the other editor maps it back. None of these keep state.

// A source range as the visual editor selects it: its start on the leading edge, a non-empty range's end on the
// trailing edge. Throws the projection's range errors, and ProjectionError(crossesSyntaxBoundary) when the two ends
// map backwards.
DocumentTextRange displayRangeOfSource(const MarkdownVisualProjection& projection, DocumentTextRange source);

// The source offset a display offset reads from (clamped into the display text); an image or a table reads as its
// start. None where neither a run nor a block holds the offset.
std::optional<qint64> readingSourceOffset(const MarkdownVisualProjection& projection, qint64 displayOffset);

// The display offset where a source offset (clamped into the source) is shown; an offset inside an image's or a
// table's Markdown shows as the attachment's start, one inside hidden syntax as the start of its block.
std::optional<qint64> readingDisplayOffset(const MarkdownVisualProjection& projection, qint64 sourceOffset);

// The source selection the visual editor can show for the document's selection: the selection itself when the
// display represents it exactly, a selection touching a table widened to the whole table, a caret inside opening
// syntax moved forward onto the first character it marks up. Throws MacEditorRouteError(unsupportedSelection)
// for anything else, and passes on the projection's range errors.
DocumentTextRange visualEntrySelection(DocumentTextRange sourceSelection, const MarkdownVisualProjection& projection);

} // namespace lumaroo
