#pragma once

#include "markdown/projection/ProjectionFragment.h"

#include <QStringView>

#include <optional>

namespace lumaroo::VisualProjection {

// The re-projection of one fenced-code or table block after an edit that lies inside it, as a projection of the
// block's new text on its own: the fragment a local update splices in place of block `blockIndex` of `old`. Its
// trailing empty block is dropped unless the block ends the document, where the full build keeps it too.
//
// None when the edit might change the block's extent or kind, or how any line outside it reads: a fence must keep its
// opening line and close at its last line (and the preview renderer must read it the same way before and after), a
// table must keep its header and delimiter row and every line must stay one of its rows. A fence left open to the end
// of the document may change freely inside, since nothing follows it.
//
// It relies on what `splicing` checks: that the preview renderer starts the block outside code and math.
std::optional<ProjectionFragment> containedBlockFragment(const MarkdownVisualProjection& old, qsizetype blockIndex,
                                                         ProjectionRange edit, QStringView replacement);

} // namespace lumaroo::VisualProjection
