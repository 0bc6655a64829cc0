#pragma once

#include "editor/visual/VisualAttributedString.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QString>
#include <QTextCharFormat>

namespace lumaroo {

class MarkdownVisualSafetyNet;

// The layers of the visual display over the run styling: quote depth and the blocks left as Markdown source. Both
// style `range` (display positions) of a string that holds the display from display offset `offset` on, so that the
// same code styles the whole display and the fragment of one update.
void applyQuoteDepthAttributes(VisualAttributedString& storage, const MarkdownVisualProjection& projection,
                               ProjectionRange range, qsizetype offset);
void styleSourceFallbackBlocks(VisualAttributedString& storage, MarkdownVisualSafetyNet& safetyNet,
                               const MarkdownVisualProjection& projection, ProjectionRange range, qsizetype offset,
                               const VisualDisplayPalette& palette);

// Whether a format already in the view shows what `target` asks for: equal properties, the font token deciding
// over the font where both have one, images and tables compared by their records.
bool attributesEquivalent(const QTextCharFormat& existing, const QTextCharFormat& target);

// The format typed text takes: without the decoration of the text it follows (colour, background, baseline,
// rule, decoration) and in the plain system font of the applied size.
QTextCharFormat sanitizedTypingAttributes(const QTextCharFormat& proposed, qreal appliedFontSize);

} // namespace lumaroo
