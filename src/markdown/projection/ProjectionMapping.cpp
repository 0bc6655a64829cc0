/*
 * Converts offsets and ranges between the Markdown source and the text shown for it, using runs
 * that pair a source range with a display range. A position is resolved in steps: candidates finds
 * the runs that touch it, chooseRun settles ties between neighbours, and mapThrough carries it to
 * the other side. sourceRange, sourceInsertionRange and convertLocation build on these, and a
 * position that cannot be mapped raises ProjectionError. The searches are binary, so runs must
 * stay in ascending order on both sides.
 */
#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <algorithm>

namespace lumaroo {

using namespace VisualProjection;

namespace {

using Projection = MarkdownVisualProjection;
using Run = Projection::Run;
using Range = ProjectionRange;
using Error = Projection::ProjectionError;

enum class Side { display, source };

// Hands back a reference into the run, so a run read by value must live until the range has been
// used.
const Range& rangeOn(const Run& run, Side side)
{
    return side == Side::display ? run.displayRange : run.sourceRange;
}

// The runs at x on one side: those that contain x or touch it with an edge.
std::pair<qsizetype, qsizetype> candidates(const Projection::Runs& runs, qsizetype x, Side side)
{
    // Skips runs that end before x but keeps one that ends at it: with display ranges 0 to 5 and 5
    // to 8, x = 5 yields both, as {0, 2}.
    const qsizetype first = runs.partitionPoint(
        [&](Range source, Range display) { return (side == Side::display ? display : source).end() < x; });
    qsizetype last = first;
    while (last < runs.size() && rangeOn(runs[last], side).location <= x)
        ++last;
    return {first, last};
}

// The first candidate that starts (or ends) at x, else the first candidate; -1 without candidates.
qsizetype chooseRun(const Projection::Runs& runs, std::pair<qsizetype, qsizetype> found, qsizetype x, Side side,
                    bool atEnd)
{
    if (found.first >= found.second)
        return -1;
    // At 5 between runs 0 to 5 and 5 to 8, atEnd picks the first run, otherwise the second.
    // Without such an edge, as for a start at the very end of the text, the first candidate still
    // contains or touches x.
    for (qsizetype k = found.first; k < found.second; ++k) {
        const Run run = runs[k];
        const Range r = rangeOn(run, side);
        if ((atEnd ? r.end() : r.location) == x)
            return k;
    }
    return found.first;
}

// A length-preserving run keeps the offset: display 2 to 6 over source 4 to 8 takes 3 to 5. In
// other runs only the edges have a counterpart, and if the run is empty on this side its start
// wins.
std::optional<qsizetype> mapThrough(const Run& run, qsizetype x, Side from)
{
    const Range& here = rangeOn(run, from);
    const Range& there = rangeOn(run, from == Side::display ? Side::source : Side::display);
    if (run.isLengthPreserving())
        return there.location + (x - here.location);
    if (x == here.location)
        return there.location;
    if (x == here.end())
        return there.end();
    return std::nullopt;
}

// Demands an exact counterpart: no run at x, or a spot inside a run whose lengths differ, raises
// crossesSyntaxBoundary instead of snapping to a neighbour.
qsizetype mapDisplayEdge(const Projection::Runs& runs, qsizetype x, bool atEnd)
{
    const qsizetype chosen = chooseRun(runs, candidates(runs, x, Side::display), x, Side::display, atEnd);
    if (chosen < 0)
        throw Error(Error::Case::crossesSyntaxBoundary);
    const std::optional<qsizetype> mapped = mapThrough(runs[chosen], x, Side::display);
    if (!mapped)
        throw Error(Error::Case::crossesSyntaxBoundary);
    return *mapped;
}

bool isHighSurrogate(QChar c)
{
    return c.unicode() >= 0xD800 && c.unicode() <= 0xDBFF;
}

bool isLowSurrogate(QChar c)
{
    return c.unicode() >= 0xDC00 && c.unicode() <= 0xDFFF;
}

// A character beyond U+FFFF takes two units: for U+1F600 at 0, stored as D83D DE00, x = 1 splits
// it. The text's two ends never split a pair.
bool splitsPair(QStringView text, qsizetype x)
{
    return x > 0 && x < text.size() && isHighSurrogate(text[x - 1]) && isLowSurrogate(text[x]);
}

} // namespace

const char* MarkdownVisualProjection::ProjectionError::what() const noexcept
{
    switch (m_case) {
    case Case::invalidRange:
        return "The range does not fit the text.";
    case Case::invalidScalarBoundary:
        return "The range splits a character.";
    case Case::crossesSyntaxBoundary:
        return "The range crosses Markdown syntax.";
    case Case::structuralEditRequiresSource:
        break;
    }
    return "The edit changes structure that only the source can express.";
}

const char* MarkdownVisualProjection::LinkTargetEditError::what() const noexcept
{
    switch (m_case) {
    case Case::noSingleSupportedLink:
        return "The selection does not hold exactly one supported link.";
    case Case::staleReview:
        return "The link changed since it was reviewed.";
    case Case::invalidDestination:
        return "The link destination is not supported.";
    case Case::presentationChanged:
        break;
    }
    return "The edit would change how the text is presented.";
}

void MarkdownVisualProjection::validateRange(qsizetype location, qsizetype length, QStringView text)
{
    const qsizetype n = text.size();
    // Either end may equal the text's length, so a caret at the very end passes. Bounds come
    // first, so an out-of-range request reports invalidRange, not a split character.
    if (location < 0 || length < 0 || location > n || location + length > n)
        throw ProjectionError(ProjectionError::Case::invalidRange);
    if (splitsPair(text, location) || splitsPair(text, location + length))
        throw ProjectionError(ProjectionError::Case::invalidScalarBoundary);
}

void MarkdownVisualProjection::validateRange(qsizetype location, qsizetype length, const ProjectionText& text)
{
    const qsizetype n = text.size();
    if (location < 0 || length < 0 || location > n || location + length > n)
        throw ProjectionError(ProjectionError::Case::invalidRange);
    // Repeats the splitsPair test unit by unit through at(), since this text does not come as a
    // QStringView.
    const auto splits = [&](qsizetype x) {
        return x > 0 && x < n && isHighSurrogate(text.at(x - 1)) && isLowSurrogate(text.at(x));
    };
    if (splits(location) || splits(location + length))
        throw ProjectionError(ProjectionError::Case::invalidScalarBoundary);
}

ProjectionRange MarkdownVisualProjection::sourceRange(Range displayRange) const
{
    validateRange(displayRange.location, displayRange.length, displayText);
    if (runs.isEmpty())
        throw ProjectionError(ProjectionError::Case::crossesSyntaxBoundary);
    const qsizetype start = mapDisplayEdge(runs, displayRange.location, false);
    // A non-empty range ends with the run that stops there, leaving out syntax that follows. If
    // the b of a**b**c has display 1 to 2 and source 3 to 4, {1, 1} gives {3, 1}. An empty range
    // maps both edges alike and stays empty.
    const qsizetype end = mapDisplayEdge(runs, displayRange.end(), displayRange.length > 0);
    if (end < start)
        throw ProjectionError(ProjectionError::Case::crossesSyntaxBoundary);
    validateRange(start, end - start, source);
    return {start, end - start};
}

// Like sourceRange, except that a caret at the display end of a closing list or quote block may
// move past the closing syntax to the source end. Each check that fails falls back to the plain
// mapping.
ProjectionRange MarkdownVisualProjection::sourceInsertionRange(Range displayRange) const
{
    const Range r = sourceRange(displayRange);
    if (displayRange.length != 0 || displayRange.location != displayUTF16Count || r.location >= sourceUTF16Count ||
        source.endsWith(u'\n') || blocks.isEmpty())
        return r;
    const Block last = blocks.last();
    if (last.kind != BlockKind::unorderedList && last.kind != BlockKind::orderedList &&
        last.kind != BlockKind::blockquote)
        return r;
    // Runs that show nothing may come last, so the search goes back to the last one with visible
    // text.
    auto found = std::find_if(runs.rbegin(), runs.rend(), [](const Run& run) { return run.displayRange.length > 0; });
    if (found == runs.rend())
        return r;
    const Run& R = *found;
    // That run must reach the display end, stop where the caret mapped to, and start within the
    // last block; otherwise the source after the caret is not simply its closing syntax.
    if (R.displayRange.end() != displayUTF16Count || R.sourceRange.end() != r.location ||
        R.sourceRange.location < last.sourceRange.location)
        return r;
    const Range atEnd{sourceUTF16Count, 0};
    if (R.linkSourceRange) {
        if (R.linkSourceRange->end() != sourceUTF16Count)
            return r;
        // Read on the link's own text: offsets in the reading are relative to its start.
        const qsizetype o = R.linkSourceRange->location;
        const std::optional<LinkPiecesResult> link =
            linkPieces(source.sliced(o), 0, sourceUTF16Count - o, nullptr, InlineContext::line, 0);
        // The link must run to the source end and contain a piece with exactly this run's range.
        if (link && link->end == sourceUTF16Count - o &&
            std::any_of(link->pieces.begin(), link->pieces.end(),
                        [&](const InlinePiece& p) { return p.range.shifted(o) == R.sourceRange; }))
            return atEnd;
        return r;
    }
    if (R.isInlineCode) {
        // Steps back over one padding space, then over the opening backticks. For "- `a`" the
        // content starts at 3 and p ends at 2; the span read from there must cover the same
        // content and finish at 5.
        qsizetype p = R.sourceRange.location;
        if (p > 0 && source[p - 1] == u' ' && p != last.sourceRange.location)
            --p;
        const qsizetype beforeTicks = p;
        while (p > last.sourceRange.location && source[p - 1] == u'`')
            --p;
        if (p == beforeTicks)
            return r;
        const auto code = codeSpanPiece(source.sliced(p), 0, sourceUTF16Count - p);
        if (code && code->first.range.shifted(p) == R.sourceRange && code->second + p == sourceUTF16Count)
            return atEnd;
        return r;
    }
    qsizetype width = 0;
    if (R.style == RunStyle::strong || R.style == RunStyle::strongHeading || R.isStrikethrough)
        width = 2;
    else if (R.isItalic)
        width = 1;
    if (width == 0)
        return r;
    // In "- **ab**" the content is 4 to 6, so units 2 to 3 and 6 to 7 must be asterisks, and the
    // caret moves from 6 to 8. Strikethrough is tested for tildes even if the run is also italic.
    const QChar delimiter = R.isStrikethrough ? QChar(u'~') : QChar(u'*');
    const qsizetype before = R.sourceRange.location - width;
    if (before < last.sourceRange.location || r.location + width != sourceUTF16Count)
        return r;
    for (qsizetype k = 0; k < width; ++k) {
        if (source[before + k] != delimiter || source[r.location + k] != delimiter)
            return r;
    }
    return atEnd;
}

// preferRunEnd chooses the run that ends at x over the one that starts there. Display to source
// must map exactly, while source to display also accepts positions in hidden syntax.
qsizetype MarkdownVisualProjection::convertLocation(qsizetype x, bool preferRunEnd, LocationDirection direction) const
{
    if (direction == LocationDirection::displayToSource) {
        validateRange(x, 0, displayText);
        if (runs.isEmpty())
            throw ProjectionError(ProjectionError::Case::crossesSyntaxBoundary);
        const qsizetype mapped = mapDisplayEdge(runs, x, preferRunEnd);
        validateRange(mapped, 0, source);
        return mapped;
    }
    const auto found = candidates(runs, x, Side::source);
    const qsizetype chosen = chooseRun(runs, found, x, Side::source, preferRunEnd);
    if (chosen >= 0) {
        const Run& run = runs[chosen];
        const bool atEdge = x == run.sourceRange.location || x == run.sourceRange.end();
        // Either condition guarantees that mapThrough returns a value, so the result can be
        // dereferenced.
        if (run.isLengthPreserving() || atEdge)
            return *mapThrough(run, x, Side::source);
        if (run.isAttachment())
            return preferRunEnd ? run.displayRange.end() : run.displayRange.location;
    }
    // No run gave an answer, so the neighbours decide. In a**b**c, source 2 lies between runs that
    // meet at display 1 and maps to 1. Before the first run its display start is used, after the
    // last its display end; neighbours that do not meet raise the error.
    const qsizetype u = runs.partitionPoint([&](Range source, Range) { return source.location < x; });
    const bool hasPrevious = u >= 1;
    const bool hasNext = u < runs.size();
    if (hasPrevious && hasNext && runs[u - 1].displayRange.end() == runs[u].displayRange.location)
        return runs[u].displayRange.location;
    if (hasNext && !hasPrevious)
        return runs[u].displayRange.location;
    if (hasPrevious && !hasNext)
        return runs[u - 1].displayRange.end();
    throw ProjectionError(ProjectionError::Case::crossesSyntaxBoundary);
}

QList<MarkdownVisualProjection::Run> MarkdownVisualProjection::runsIntersecting(Range displayRange) const
{
    QList<Run> result;
    if (displayRange.location < 0 || displayRange.length <= 0 || displayRange.end() > displayUTF16Count)
        return result;
    // Runs ending exactly at the range's start are passed over, since they only touch it.
    const qsizetype first =
        runs.partitionPoint([&](Range, Range display) { return display.end() <= displayRange.location; });
    // Every run kept shows at least one unit of the range: a bound that spares a whole display the list's regrowth.
    result.reserve(std::min(runs.size() - first, displayRange.length));
    for (qsizetype k = first; k < runs.size(); ++k) {
        Run run = runs[k];
        if (run.displayRange.location >= displayRange.end())
            break;
        if (run.displayRange.length > 0)
            result.append(std::move(run));
    }
    return result;
}

qsizetype MarkdownVisualProjection::sourceBlockCount() const
{
    return std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.kind == BlockKind::source; });
}

// True when each block starts where the one before ended and the last reaches the source end, so a
// gap, an overlap or a wrong order fails. No blocks tile only an empty source.
bool MarkdownVisualProjection::blocksTileSource() const
{
    qsizetype total = 0;
    for (const Block& block : blocks) {
        if (block.sourceRange.location != total)
            return false;
        total += block.sourceRange.length;
    }
    return total == sourceUTF16Count;
}

} // namespace lumaroo
