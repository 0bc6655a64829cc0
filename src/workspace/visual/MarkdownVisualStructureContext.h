#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <optional>

namespace lumaroo::MarkdownVisualStructureContext {

// Where the visual editor's structural keys belong to a block quote or a list instead of being typed text. A block
// contains the display offsets from its start up to before its end; the last block of a document without a final
// line break also owns the offset at its end, since nothing follows it there.

// Some block quote contains the offset.
bool isInQuote(const MarkdownVisualProjection& projection, qsizetype displayOffset);
// The first containing block that is a list, or a list left as its source, decides.
bool isInList(const MarkdownVisualProjection& projection, qsizetype displayOffset);
// The list-marker run (start <= offset < end) under the offset: where a click on a task box lands.
std::optional<MarkdownVisualProjection::Run> listMarkerRun(const MarkdownVisualProjection& projection,
                                                           qsizetype displayOffset);

} // namespace lumaroo::MarkdownVisualStructureContext
