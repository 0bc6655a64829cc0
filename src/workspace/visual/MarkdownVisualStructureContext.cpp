/*
 * Answers structural questions about a display offset by searching the projection's ordered
 * ranges, never by reading the text shown. The quote and list questions share one walk over the
 * blocks, which applies the containment rule and leaves the choice of kind to a small predicate.
 * The marker question searches the runs instead, with a stricter end. Both searches jump to the
 * first candidate with a partition point and stop at the first range starting past the offset, so
 * they depend on ranges being in display order.
 */
#include "workspace/visual/MarkdownVisualStructureContext.h"

namespace lumaroo::MarkdownVisualStructureContext {

namespace {

using Block = MarkdownVisualProjection::Block;
using BlockKind = MarkdownVisualProjection::BlockKind;

// Compared exactly in isInList: a source block with any other fallback reason does not count as a
// list.
const QString complexListSourceReason = QStringLiteral("complex-list-source");

bool contains(const MarkdownVisualProjection& projection, const Block& block, qsizetype offset)
{
    // A block shown at 4 with length 3 holds 4, 5 and 6 here; 7 is left to the end-of-document
    // rule below.
    const ProjectionRange display = block.displayRange;
    if (display.location <= offset && offset < display.end())
        return true;
    // The end of the document belongs to its last block only when no line break closes that block.
    const QString& source = projection.source;
    return offset == display.end() && block.sourceRange.end() == projection.sourceUTF16Count && !source.endsWith(u'\n');
}

// Visits, in order, the blocks that could contain the offset, until `visit` answers true.
template <typename Visit>
bool anyContainingBlock(const MarkdownVisualProjection& projection, qsizetype offset, Visit visit)
{
    // Blocks ending before the offset cannot contain it; the ones after start past it.
    const qsizetype first = projection.blocks.partitionPoint(
        [offset](const ProjectionRange&, const ProjectionRange& display) { return display.end() < offset; });
    // The partition keeps a block that ends exactly at the offset, because the last block may own
    // its end.
    for (qsizetype k = first; k < projection.blocks.size(); ++k) {
        const Block block = projection.blocks.at(k);
        if (block.displayRange.location > offset)
            break;
        // A containing block that the predicate turns down does not end the walk, so a quote is
        // still found when another containing block comes first.
        if (contains(projection, block, offset) && visit(block))
            return true;
    }
    return false;
}

} // namespace

bool isInQuote(const MarkdownVisualProjection& projection, qsizetype displayOffset)
{
    return anyContainingBlock(projection, displayOffset,
                              [](const Block& block) { return block.kind == BlockKind::blockquote; });
}

bool isInList(const MarkdownVisualProjection& projection, qsizetype displayOffset)
{
    return anyContainingBlock(projection, displayOffset, [](const Block& block) {
        return block.kind == BlockKind::unorderedList || block.kind == BlockKind::orderedList ||
               (block.kind == BlockKind::source && block.fallbackReason == complexListSourceReason);
    });
}

std::optional<MarkdownVisualProjection::Run> listMarkerRun(const MarkdownVisualProjection& projection,
                                                           qsizetype displayOffset)
{
    const qsizetype first =
        projection.runs.partitionPoint([displayOffset](const ProjectionRange&, const ProjectionRange& display) {
            // Unlike the block search, a run ending at the offset is skipped: a marker shown over
            // 0 to 2 answers for 0 and 1, not for 2.
            return display.end() <= displayOffset;
        });
    for (qsizetype k = first; k < projection.runs.size(); ++k) {
        const MarkdownVisualProjection::Run run = projection.runs.at(k);
        if (run.displayRange.location > displayOffset)
            break;
        if (run.style == MarkdownVisualProjection::RunStyle::listMarker && run.displayRange.location <= displayOffset &&
            displayOffset < run.displayRange.end())
            return run;
    }
    return std::nullopt;
}

} // namespace lumaroo::MarkdownVisualStructureContext
