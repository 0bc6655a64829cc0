#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QtGlobal>

#include <optional>

namespace lumaroo {

// Where a caret of the visual editor stands in the source. A caret inside a marker the display draws for hidden
// syntax (between a task box and the space after it) has no place of its own there: it stands for the first place
// after it on the same line that has one, where typed text goes. None when the line has no such place.
std::optional<qsizetype> visualTypingPlace(const MarkdownVisualProjection& projection, qsizetype displayCaret);

} // namespace lumaroo
