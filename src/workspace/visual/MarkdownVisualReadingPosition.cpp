/*
 * Translates positions between Markdown source and display, for keeping a reading position and for
 * carrying a source selection into the visual editor. displayRangeOfSource is strict and throws
 * when a range does not map. The two reading functions accept an approximate place: they clamp the
 * offset and fall back to the start of an attachment or block. visualEntrySelection demands an
 * exact round trip, apart from tables and carets in hidden opening syntax, and the helpers decide
 * those two exceptions.
 */
#include "workspace/visual/MarkdownVisualReadingPosition.h"

#include "markdown/projection/ContainerProjection.h"
#include "workspace/visual/MacEditorRouteError.h"

#include <algorithm>

namespace lumaroo {

namespace {

using Projection = MarkdownVisualProjection;
using Range = Projection::Range;
using Block = Projection::Block;
using Run = Projection::Run;
using BlockKind = Projection::BlockKind;
using RunStyle = Projection::RunStyle;

// Being noreturn, it lets callers use an optional directly after the branch that refuses an empty
// one.
[[noreturn]] void refuseSelection()
{
    throw MacEditorRouteError(MacEditorRouteError::Case::unsupportedSelection);
}

// Ranges are half-open: {4, 3} holds 4, 5 and 6 but not 7, and an empty range holds nothing.
bool contains(Range range, qsizetype offset)
{
    return range.location <= offset && offset < range.end();
}

// The runs and blocks are ordered on both sides, so the first one that could hold an offset is found by halving;
// only the few that start at or before the offset from there on need a look.
std::optional<Run> attachmentRunAt(const Projection& projection, qsizetype offset, bool onDisplay)
{
    const Projection::Runs& runs = projection.runs;
    // Skips each run that ends at or before the offset. With runs {0, 5} and {5, 3}, offset 5
    // belongs to the second, so the first is passed over.
    qsizetype k = runs.partitionPoint(
        [&](Range source, Range display) { return (onDisplay ? display : source).end() <= offset; });
    for (; k < runs.size(); ++k) {
        const Run run = runs[k];
        const Range range = onDisplay ? run.displayRange : run.sourceRange;
        if (range.location > offset)
            break;
        // A run that holds the offset but is no attachment does not end the search; a later one
        // starting at or before the offset may still match.
        if (run.isAttachment() && contains(range, offset))
            return run;
    }
    return std::nullopt;
}

// Finds the block holding the offset on the chosen side. An offset at the very end of the last
// block lies in none, so callers have to handle an empty answer there.
std::optional<Block> blockAt(const Projection& projection, qsizetype offset, bool onDisplay)
{
    const Projection::Blocks& blocks = projection.blocks;
    qsizetype k = blocks.partitionPoint(
        [&](Range source, Range display) { return (onDisplay ? display : source).end() <= offset; });
    for (; k < blocks.size(); ++k) {
        const Block block = blocks[k];
        const Range range = onDisplay ? block.displayRange : block.sourceRange;
        if (range.location > offset)
            break;
        if (contains(range, offset))
            return block;
    }
    return std::nullopt;
}

// Whether a run's source holds the offset, its end included.
bool someRunTouchesSource(const Projection& projection, qsizetype offset)
{
    const Projection::Runs& runs = projection.runs;
    // Here the comparison is strict, so a run ending exactly at the offset still counts. A run {3,
    // 4} is touched by 7 but not by 8.
    const qsizetype k = runs.partitionPoint([&](Range source, Range) { return source.end() < offset; });
    return k < runs.size() && runs[k].sourceRange.location <= offset;
}

// A ProjectionError from the conversion is not caught here or in visualEntrySelection, so an entry
// selection can fail with that error as well as with a refusal.
Range displayRangeOf(const Projection& projection, Range source)
{
    const DocumentTextRange display = displayRangeOfSource(projection, {source.location, source.length});
    return Range{display.location, display.length};
}

// A selection touching a table stands for the whole table, when the table's source shows as the same display.
std::optional<Range> widenedTableSelection(const Projection& projection, Range selection, Range display, Range mapped)
{
    const Projection::Blocks& blocks = projection.blocks;
    qsizetype k = blocks.partitionPoint([&](Range source, Range) { return source.end() <= selection.location; });
    for (; k < blocks.size(); ++k) {
        const Block block = blocks[k];
        if (block.sourceRange.location > selection.end())
            break;
        if (block.kind != BlockKind::table)
            continue;
        const Range b = block.sourceRange;
        // A selection must share at least one unit with the table, and a caret must be strictly
        // inside. For a table at {10, 20}, selection {5, 5} and carets at 10 and 30 do not touch
        // it, while {5, 6} and a caret at 11 do.
        const bool touches = selection.length > 0
                                 ? std::max(b.location, selection.location) < std::min(b.end(), selection.end())
                                 : b.location < selection.location && selection.location < b.end();
        if (!touches)
            continue;
        // The first table touched settles the matter. The wider range is accepted only if it shows
        // as the same display, so that what is selected on screen does not change.
        if (displayRangeOf(projection, mapped) == display)
            return mapped;
        return std::nullopt;
    }
    return std::nullopt;
}

// The first run the caret can move onto: editable, visible text starting exactly at q inside the block.
std::optional<Run> entryRunAt(const Projection& projection, qsizetype q, Range block)
{
    const Projection::Runs& runs = projection.runs;
    // Several runs can start at the same offset, so the search begins at the first of them and
    // goes on until the start moves past q.
    qsizetype k = runs.partitionPoint([&](Range source, Range) { return source.location < q; });
    for (; k < runs.size(); ++k) {
        const Run run = runs[k];
        if (run.sourceRange.location != q)
            break;
        if (run.isEditable && run.sourceRange.length >= 1 && run.style != RunStyle::source && q >= block.location &&
            run.sourceRange.end() <= block.end())
            return run;
    }
    return std::nullopt;
}

bool hasTextAt(const ProjectionText& text, qsizetype at, QStringView expected, Range within)
{
    // The bounds are tested before slicing, which also keeps a marker in a neighbouring block from
    // being taken for this run's own.
    return at >= within.location && at + expected.size() <= within.end() &&
           text.sliced(at, expected.size()) == expected;
}

// Where the run's opening syntax starts: its emphasis marker, or the backticks (and the one padding space) of
// inline code.
qsizetype openingSyntaxStart(const ProjectionText& source, const Run& run, Range block)
{
    const qsizetype q = run.sourceRange.location;
    const qsizetype end = run.sourceRange.end();
    // Only one marker is tried, with strong before italic and italic before strikethrough.
    // Emphasis written with other characters, such as underscores, does not match and is refused.
    QString marker;
    if (run.style == RunStyle::strong || run.style == RunStyle::strongHeading)
        marker = QStringLiteral("**");
    else if (run.isItalic)
        marker = QStringLiteral("*");
    else if (run.isStrikethrough)
        marker = QStringLiteral("~~");
    if (!marker.isEmpty()) {
        // The marker must stand directly on both sides of the run. For bold text between pairs of
        // asterisks at the start of a block, the run starts at 2 and the answer is 0.
        if (!hasTextAt(source, q - marker.size(), marker, block) || !hasTextAt(source, end, marker, block))
            refuseSelection();
        return q - marker.size();
    }
    if (!run.isInlineCode)
        return q;
    qsizetype before = q;
    qsizetype after = end;
    // A space before the code counts as padding only when one follows it too. With two backticks
    // and a space on each side of a one-letter run at 3, before becomes 2, after becomes 5, and
    // the two ticks give 0.
    if (before - 1 >= block.location && source.at(before - 1) == u' ') {
        if (!hasTextAt(source, after, u" ", block))
            refuseSelection();
        --before;
        ++after;
    }
    qsizetype ticks = 0;
    while (before - ticks - 1 >= block.location && source.at(before - ticks - 1) == u'`')
        ++ticks;
    // The closing fence must begin with as many backticks as were counted in front; no backticks
    // at all means the syntax is not what the run claims.
    if (ticks == 0 || !hasTextAt(source, after, QString(ticks, u'`'), block))
        refuseSelection();
    return before - ticks;
}

// Where a caret may start to be carried forward: the start of a heading's or a quote line's prefix when nothing
// but that prefix comes before the syntax, else the syntax itself.
qsizetype lowerBound(const ProjectionText& source, const Block& block, qsizetype m)
{
    const qsizetype start = block.sourceRange.location;
    if (block.kind == BlockKind::heading) {
        const QString prefix = source.sliced(start, m - start);
        const QString hashes(block.headingLevel, u'#');
        // The prefix has to be the hashes and then nothing but spaces or tabs. For a level 2
        // heading whose syntax starts at 3, the prefix is two hashes and a space, so the block
        // start is allowed. Any letter in between leaves only the syntax itself, as does a heading
        // without hashes.
        if (block.headingLevel < 1 || !prefix.startsWith(hashes) || prefix.size() <= hashes.size())
            return m;
        const bool blankRest = std::all_of(prefix.cbegin() + hashes.size(), prefix.cend(),
                                           [](QChar c) { return c == u' ' || c == u'\t'; });
        return blankRest ? start : m;
    }
    if (block.kind == BlockKind::blockquote && block.quoteDepth) {
        QString text = source.sliced(start, block.sourceRange.length);
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        const std::optional<Projection::QuoteLine> quote = VisualProjection::parseQuoteLine(text);
        // The parsed depth must match the block's, and the prefix must end exactly where the
        // syntax starts. In a block at 10 with a prefix of 2 units, only m at 12 gives 10.
        if (quote && quote->depth == *block.quoteDepth && start + quote->prefixLength == m)
            return start;
    }
    return m;
}

} // namespace

// Converts both ends of a source range. The end of a range that is not empty is converted as an
// end, while for a caret both calls agree and the length is 0. An end before the start means the
// range cuts through syntax, and that throws.
DocumentTextRange displayRangeOfSource(const MarkdownVisualProjection& projection, DocumentTextRange source)
{
    Projection::validateRange(source.location, source.length, projection.source);
    const qsizetype start = projection.convertLocation(source.location, false);
    const qsizetype end = projection.convertLocation(source.location + source.length, source.length > 0);
    if (end < start)
        throw Projection::ProjectionError(Projection::ProjectionError::Case::crossesSyntaxBoundary);
    return DocumentTextRange{start, end - start};
}

// Finds a source offset for a display position, exact where possible. Out-of-range positions are
// clamped, and an attachment answers with its source start before any mapping is tried. If the
// projection cannot map the position, the start of its block is used, and nothing is returned when
// there is no block.
std::optional<qint64> readingSourceOffset(const MarkdownVisualProjection& projection, qint64 displayOffset)
{
    const qsizetype d = std::clamp<qint64>(displayOffset, 0, projection.displayUTF16Count);
    if (const std::optional<Run> attachment = attachmentRunAt(projection, d, true))
        return attachment->sourceRange.location;
    try {
        return projection.sourceRange({d, 0}).location;
    } catch (const Projection::ProjectionError&) {
        if (const std::optional<Block> block = blockAt(projection, d, true))
            return block->sourceRange.location;
        return std::nullopt;
    }
}

std::optional<qint64> readingDisplayOffset(const MarkdownVisualProjection& projection, qint64 sourceOffset)
{
    const qsizetype s = std::clamp<qint64>(sourceOffset, 0, projection.sourceUTF16Count);
    if (const std::optional<Run> attachment = attachmentRunAt(projection, s, false))
        return attachment->displayRange.location;
    // An offset that no run touches lies in source without shown text of its own, so the block's
    // start is preferred over a conversion. If there is no block either, the conversion is still
    // tried.
    if (!someRunTouchesSource(projection, s)) {
        if (const std::optional<Block> block = blockAt(projection, s, false))
            return block->displayRange.location;
    }
    try {
        Projection::validateRange(s, 0, projection.source);
        return projection.convertLocation(s, false);
    } catch (const Projection::ProjectionError&) {
        if (const std::optional<Block> block = blockAt(projection, s, false))
            return block->displayRange.location;
        return std::nullopt;
    }
}

// Returns the source selection to use when entering the visual editor. A selection that survives
// the trip to the display and back is kept; otherwise it may widen to a table or, as a caret, move
// forward past opening syntax. Anything else is refused and not approximated, since the next edit
// would work on it.
DocumentTextRange visualEntrySelection(DocumentTextRange sourceSelection, const MarkdownVisualProjection& projection)
{
    const Range selection{sourceSelection.location, sourceSelection.length};
    const Range display = displayRangeOf(projection, selection);
    const Range mapped = projection.sourceRange(display);
    if (mapped == selection)
        return sourceSelection;
    if (const std::optional<Range> table = widenedTableSelection(projection, selection, display, mapped))
        return {table->location, table->length};
    // Only a caret that maps back to a caret may be moved; moving the ends of a real selection
    // would change what it covers.
    if (selection.length != 0 || mapped.length != 0)
        refuseSelection();

    const qsizetype p = selection.location;
    const qsizetype q = mapped.location;
    const std::optional<Block> block = blockAt(projection, p, false);
    if (!block || (block->kind != BlockKind::paragraph && block->kind != BlockKind::heading &&
                   block->kind != BlockKind::blockquote))
        refuseSelection();
    const std::optional<Run> run = entryRunAt(projection, q, block->sourceRange);
    // The old and new carets must show at the same display position, so that the move cannot be
    // seen.
    if (!run || displayRangeOf(projection, {q, 0}) != display)
        refuseSelection();

    const ProjectionText& source = projection.source;
    qsizetype m = openingSyntaxStart(source, *run, block->sourceRange);
    // A link's opening bracket comes before the emphasis marker. With a bracket at 0, two
    // asterisks and the text at 3, the marker gives 1 and this step makes it 0.
    if (run->linkDestination && m - 1 >= block->sourceRange.location && source.at(m - 1) == u'[')
        --m;
    const qsizetype lower = lowerBound(source, *block, m);
    // The caret moves only forward, and only from within the opening syntax or an allowed prefix.
    // With lower at 0 and q at 2, carets at 0 and 1 go to 2; one before lower is refused.
    if (lower <= p && p < q)
        return {q, 0};
    refuseSelection();
}

} // namespace lumaroo
