/*
 * Finds the line feed-delimited line around an offset and gathers facts about that line into one
 * value, which two calls can compare with `==`.
 */
#include "markdown/projection/LineContext.h"

#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/render/MarkdownTableRenderer.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <algorithm>

namespace lumaroo::VisualProjection {

LineContext lineContext(QStringView text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    // An offset of 0 skips the search because `lastIndexOf` takes -1 to mean the last character.
    // In "ab\ncd", offset 2 gives the line "ab" and offset 3 gives "cd".
    const qsizetype start = offset == 0 ? 0 : text.lastIndexOf(u'\n', offset - 1) + 1;
    qsizetype end = text.indexOf(u'\n', offset);
    if (end < 0)
        end = text.size();
    const QStringView line = text.sliced(start, end - start);
    LineContext context;
    context.hasTablePipes = pipeCount(line) > 1;
    if (const std::optional<QString> row = tableRowCandidate(line))
        context.tableCellCount = MarkdownRenderer::splitTableRowCells(*row).size();
    context.hasForeignLineBreak = containsForeignLineBreak(line);
    context.isFootnoteLine = isFootnoteDefinition(line);
    context.isHeadingLine = patternMatches(Patterns::headingPrefix, trimmedWhiteSpace(line)).value_or(false);
    return context;
}

} // namespace lumaroo::VisualProjection
