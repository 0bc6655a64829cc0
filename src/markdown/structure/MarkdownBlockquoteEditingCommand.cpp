/*
 * Plans Enter in a block quote without touching the document. The caret is mapped to its block,
 * the block's line is read into quote prefix and body, and the body decides between one insertion
 * (text present) and one removal of markers (body empty). The patch is then tried on the
 * projection, and the plan is returned together with that trial result, so a refusal leaves
 * nothing to undo. The checks run from cheap to costly, and the first that fails names the reason.
 */
#include "markdown/structure/MarkdownBlockquoteEditingCommand.h"

#include "markdown/projection/ContainerProjection.h"
#include "markdown/structure/ScalarBoundary.h"

#include <algorithm>

namespace lumaroo::MarkdownBlockquoteEditingCommand {

using Projection = MarkdownVisualProjection;
using BlockKind = Projection::BlockKind;
using Range = ProjectionRange;

namespace {

// Relies on blocks sorted by start. With starts 0, 6 and 12, location 6 gives index 1, since a
// block starting exactly at the location counts. The result is -1 when there are no blocks or the
// location lies before the first.
qsizetype lastBlockAtOrBefore(const Projection& projection, qsizetype location)
{
    const auto after =
        std::upper_bound(projection.blocks.begin(), projection.blocks.end(), location,
                         [](qsizetype x, const Projection::Block& block) { return x < block.sourceRange.location; });
    return (after - projection.blocks.begin()) - 1;
}

// Both ends of a run count, so a caret directly behind its last character is still inside it.
bool caretInPlainText(const Projection& projection, qsizetype caret, int depth)
{
    return std::any_of(projection.runs.begin(), projection.runs.end(), [&](const Projection::Run& run) {
        return run.style == Projection::RunStyle::body && run.isEditable && !run.isInlineCode && !run.isItalic &&
               !run.isStrikethrough && !run.linkDestination && run.quoteDepth == depth &&
               run.sourceRange.location <= caret && caret <= run.sourceRange.end();
    });
}

// The two quote lines that a continued paragraph must become, and nothing else around them.
bool splitsIntoTwoQuoteLines(const Projection& updated, Range range, int depth)
{
    QList<Projection::Block> meeting;
    for (const Projection::Block& block : updated.blocks) {
        const Range r = block.sourceRange;
        // The strict comparison leaves out blocks that merely touch the range, and empty ones.
        if (std::max(r.location, range.location) < std::min(r.end(), range.end()))
            meeting.append(block);
    }
    if (meeting.size() != 2 || meeting[0].sourceRange.location != range.location ||
        meeting[1].sourceRange.end() != range.end())
        return false;
    return std::all_of(meeting.begin(), meeting.end(), [&](const Projection::Block& block) {
        return block.kind == BlockKind::blockquote && block.quoteDepth == depth;
    });
}

} // namespace

PreparedOutcome prepareQuoteEnter(const Projection& projection, qsizetype location, qsizetype length)
{
    const QString& source = projection.source;
    if (!isValidSelection(location, length, source))
        return UnsupportedReason::invalidSelection;
    if (length > 0)
        return UnsupportedReason::selectionReplacement;
    const qsizetype k = lastBlockAtOrBefore(projection, location);
    if (k < 0 || projection.blocks[k].kind != BlockKind::blockquote)
        return UnsupportedReason::notSupportedQuote;
    const Projection::Block& block = projection.blocks[k];
    QString text = source.sliced(block.sourceRange.location, block.sourceRange.length);
    // Without its newline, the text's size gives the last caret position on the line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    VisualProjection::InlineOracleSession oracle;
    const auto quote = VisualProjection::plainLineInlinePieces(text, VisualProjection::InlineContext::line, oracle);
    if (!quote)
        return UnsupportedReason::notSupportedQuote;
    const Projection::QuoteLine& line = quote->first;
    const qsizetype start = block.sourceRange.location;
    const qsizetype bodyStart = start + line.prefixLength;
    const qsizetype textEnd = start + text.size();
    // For "> ab" starting at 10, carets 12 to 14 pass; an earlier one would split the markers.
    if (location < bodyStart || location > textEnd)
        return UnsupportedReason::syntaxBoundary;

    EditPlan plan;
    const bool emptyBody = line.body.isEmpty();
    if (!emptyBody) {
        // The end of the line needs no plain run, because nothing behind the caret is torn off
        // there.
        if (location != textEnd && !caretInPlainText(projection, location, line.depth))
            return UnsupportedReason::syntaxBoundary;
        // Repeating the line's own prefix keeps its depth and spacing. In "> ab" with the caret at
        // 3, "\n> " is inserted and the caret lands at 6, before the "b".
        const QString inserted = u'\n' + text.first(line.prefixLength);
        plan = {{{location, 0}, {}, inserted}, {location + inserted.size(), 0}, Operation::continueParagraph};
    } else {
        if (k + 1 < projection.blocks.size() && projection.blocks[k + 1].kind == BlockKind::blockquote)
            return UnsupportedReason::wouldChangeFollowingQuote;
        // At depth 1 the line loses everything from its start; deeper, the outer markers stay, so
        // "> > " becomes "> ".
        const qsizetype from = line.depth == 1 ? start : start + line.lastMarkerStart;
        plan = {{{from, bodyStart - from}, source.sliced(from, bodyStart - from), {}}, {from, 0}, Operation::exitLevel};
    }

    Projection::Update update;
    try {
        update = projection.applying(plan.patch);
    } catch (const std::exception&) {
        // A projection that cannot be patched becomes a refusal, so the exception does not reach
        // the caller.
        return UnsupportedReason::presentationChanged;
    }
    const Range patchRange{plan.patch.range.location, plan.patch.range.length};
    if (!projection.preservesPresentation(block.sourceRange, patchRange, plan.patch.replacementText, update.projection,
                                          false))
        return UnsupportedReason::presentationChanged;
    // The range checked is the old block grown by the insertion, which must now hold exactly the
    // two lines.
    if (plan.operation == Operation::continueParagraph &&
        !splitsIntoTwoQuoteLines(update.projection,
                                 {start, block.sourceRange.length + plan.patch.replacementText.size()}, line.depth))
        return UnsupportedReason::presentationChanged;
    return PreparedEnter{std::move(plan), std::move(update)};
}

} // namespace lumaroo::MarkdownBlockquoteEditingCommand
