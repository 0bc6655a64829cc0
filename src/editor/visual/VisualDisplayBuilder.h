#pragma once

#include "editor/visual/VisualAttributedString.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/MarkdownVisualSafetyNet.h"

#include <QTextBlockFormat>

class QTextDocument;

namespace lumaroo {

// Builds the styled display of a projection, or of a stretch of whole blocks of it, in the layers the visual
// editor shows: the runs, quote depth, blocks left as source, the writer's font size, then the characters that
// stand for images and tables. Owns the presentation cache of the blocks left as source; main thread only.
class VisualDisplayBuilder final {
public:
    using Range = ProjectionRange;

    // The display of `range` (positions start at its location). Throws MarkdownEditorContentBoundaryError
    // (invalidSelection) for a range outside the display text.
    VisualAttributedString build(const MarkdownVisualProjection& projection, Range range,
                                 const VisualDisplayPalette& palette, qreal fontSize);
    VisualAttributedString buildWhole(const MarkdownVisualProjection& projection, const VisualDisplayPalette& palette,
                                      qreal fontSize);

    // `range` widened to the blocks it meets, with the line break after the last of them.
    static Range wholeBlocks(const MarkdownVisualProjection& projection, Range range);

    // The block format of a line whose first character has `format`.
    static QTextBlockFormat blockFormat(const QTextCharFormat& format);
    // Writes the display into an empty document, one block per line, each with its block format.
    static void fillDocument(QTextDocument& document, const VisualAttributedString& display);
    // Puts the formats of `display`, which shows the document's text from `offset` on, onto the document where they
    // differ from what it holds; answers whether anything was written. The characters are the caller's to have
    // made equal.
    static bool restyleDocument(QTextDocument& document, const VisualAttributedString& display, qsizetype offset);

private:
    static void applyAttachmentFormats(VisualAttributedString& display, const MarkdownVisualProjection& projection,
                                       Range range);

    MarkdownVisualSafetyNet m_safetyNet;
};

} // namespace lumaroo
