/*
 * Applies a text patch to a visual projection by projecting a small stretch of source around the
 * edit and splicing the result into the old blocks, runs and display text. applying() checks the
 * patch, compares front matter and line contexts before and after, and hands the edit to
 * LocalUpdate. There the paths are tried in turn: one that cannot show that the surroundings keep
 * their meaning returns nothing, and one that can ends in splicing(), which also compares the
 * renderer's state behind the stretch. When no path accepts, fullRebuild() projects the whole new
 * source, so a path may refuse whenever it is in doubt.
 */
#include "document/history/DocumentTransactionError.h"
#include "markdown/projection/ContainedBlockUpdate.h"
#include "markdown/projection/ContainerProjection.h"
#include "markdown/projection/LineClassification.h"
#include "markdown/projection/LineContext.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/ProjectionFragment.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/projection/RendererLineModel.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <algorithm>

namespace lumaroo {

using namespace VisualProjection;

namespace {

using Projection = MarkdownVisualProjection;
using Block = Projection::Block;
using Run = Projection::Run;
using BlockKind = Projection::BlockKind;
using RunStyle = Projection::RunStyle;
using Update = Projection::Update;
using Range = ProjectionRange;

// Limits for the list and quote regions, which grow over all adjacent blocks of their sort: 65536
// units and 1024 blocks still pass, one more makes the path give up. Paragraph regions are not
// measured against them.
constexpr qsizetype maximumRegionLength = 65536;
constexpr qsizetype maximumRegionBlocks = 1024;

const QString frontMatterChanged = QStringLiteral("front-matter-detection-changed");
// Reported when there are no blocks to work from, when the line context at an end of the edit
// changes, and when no local path accepts the edit.
const QString structuralBoundary = QStringLiteral("source-container-or-structural-boundary");

// Looks for vertical tab, form feed, carriage return, next line, and the line and paragraph
// separators. The local paths split lines at line feeds alone, so they refuse text in which
// something else may end a line.
bool containsNonLineFeedBreak(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

bool isBlankText(QStringView text)
{
    return trimmedWhiteSpaceAndLineBreaks(text).isEmpty();
}

QStringView firstLine(QStringView text)
{
    const qsizetype lf = text.indexOf(u'\n');
    return lf < 0 ? text : text.first(lf);
}

// Tells three states apart: empty, white space alone, and text. "" and "  " differ, while "a" and
// "bc" count as the same.
bool haveSameBlankness(QStringView x, QStringView y)
{
    return x.isEmpty() == y.isEmpty() && trimmedWhiteSpace(x).isEmpty() == trimmedWhiteSpace(y).isEmpty();
}

// Brings a numbered marker into the form "number, dot, optional check box, space", so that it can
// be compared with the marker text of a run: "007) " becomes "7. " and "3) ☑ " becomes "3. ☑ ". A
// marker without leading digits, with a number too large for 64 bits or with another ending gives
// nothing, and the caller then compares the marker as it is.
std::optional<QString> normalizedListMarker(const QString& marker)
{
    qsizetype digits = 0;
    while (digits < marker.size() && marker[digits] >= u'0' && marker[digits] <= u'9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const qint64 number = QStringView(marker).first(digits).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QStringView rest = QStringView(marker).sliced(digits);
    QString suffix;
    if (rest.startsWith(u") ☑ ") || rest.startsWith(u". ☑ "))
        suffix = QStringLiteral(u" ☑ ");
    else if (rest.startsWith(u") ☐ ") || rest.startsWith(u". ☐ "))
        suffix = QStringLiteral(u" ☐ ");
    else if (rest == u") " || rest == u". ")
        suffix = QStringLiteral(" ");
    else
        return std::nullopt;
    return QString::number(number) + u'.' + suffix;
}

// Accepts text in which no line can open another block or hold inline markup, judged line by line.
// More than three leading spaces, a tab, a carriage return or a second pipe already refuses it,
// and so does a line that the inline scan cannot read. One oracle session serves the scans of all
// lines.
bool isPlainParagraphText(QStringView text)
{
    InlineOracleSession oracle;
    for (const QStringView line : text.split(u'\n')) {
        const qsizetype spaces = leadingSpaceCount(line);
        if (spaces > 3 || line.contains(u'\t') || line.contains(u'\r'))
            return false;
        const QStringView rest = line.sliced(spaces);
        if (interruptsParagraph(rest, true) || isSetextUnderline(trimmedWhiteSpace(rest)) ||
            patternMatches(Patterns::blockStart, rest).value_or(false) || isUnsupportedLine(rest, rest, false, false))
            return false;
        if (containsInlineBreakingUnit(line) || pipeCount(line) > 1)
            return false;
        const auto pieces = scanInlinePieces(line.toString(), InlineContext::line, true, oracle);
        if (!pieces || !arePlainPieces(*pieces))
            return false;
    }
    return true;
}

// Gives one entry per line, empty for a line outside a quote. Comparing two such lists therefore
// catches a changed line count, a line that enters or leaves a quote, and a prefix that is written
// differently.
QList<std::optional<QString>> quotePrefixes(QStringView text)
{
    QList<std::optional<QString>> prefixes;
    for (const QStringView line : text.split(u'\n')) {
        if (const std::optional<QuoteLine> quote = parseQuoteLine(line))
            prefixes.append(line.first(quote->prefixLength).toString());
        else
            prefixes.append(std::nullopt);
    }
    return prefixes;
}

// A source block counts here with one of these two fallback reasons; a source block with another
// reason stops the loose paragraph path.
bool isParagraphLike(const Block& block)
{
    return block.kind == BlockKind::paragraph ||
           (block.kind == BlockKind::source &&
            (block.fallbackReason == u"complex-paragraph-source" || block.fallbackReason == u"unsupported-syntax"));
}

// Moves the link's source range along with the run's own; leaving it behind would make it point
// into other text.
void shiftRun(Run& run, qsizetype sourceDelta, qsizetype displayDelta)
{
    run.sourceRange.location += sourceDelta;
    run.displayRange.location += displayDelta;
    if (run.linkSourceRange)
        run.linkSourceRange->location += sourceDelta;
}

using Fragment = ProjectionFragment;

// The re-projection of one edit, with what every local path needs to know about it.
class LocalUpdate {
public:
    // The old projection, the replacement and the new source are kept by reference and must
    // outlive this object. The old projection needs at least one block, because startBlock()
    // returns an index in any case.
    LocalUpdate(const Projection& old, qsizetype a, qsizetype length, const QString& replacement,
                const ProjectionText& newSource)
        : m_old(old), m_a(a), m_length(length), m_replacement(replacement), m_newSource(newSource)
    {
    }

    // The first path that accepts wins. A refusal leaves nothing to undo, since the old projection
    // is const and each path builds its own fragment. The loose paragraph path comes last because
    // it takes in more blocks than the strict one and demands plain text in return.
    std::optional<Update> tryAll()
    {
        if (auto update = listUpdate())
            return update;
        if (auto update = lineUpdate())
            return update;
        if (auto update = paragraphUpdate(true))
            return update;
        return paragraphUpdate(false);
    }

    // An edit inside a fenced block or a table that keeps the block's extent and kind re-projects that block alone.
    std::optional<Update> containedBlockUpdate()
    {
        const qsizetype k = startBlock(m_a);
        if (const std::optional<Fragment> fragment = containedBlockFragment(m_old, k, {m_a, m_length}, m_replacement))
            return splicing(*fragment, k, k + 1);
        return std::nullopt;
    }

private:
    const Projection::Blocks& blocks() const { return m_old.blocks; }
    qsizetype editEnd() const { return m_a + m_length; }

    // Finds the last block that starts at or before `offset`: with starts 0, 6 and 10, offset 9
    // gives block 1 and offset 10 gives block 2. The result is 0 even when the first block starts
    // later, and the offset may also lie behind the block found, so callers check the extent with
    // liesInside().
    qsizetype startBlock(qsizetype offset) const
    {
        const qsizetype after = blocks().partitionPoint([&](Range source, Range) { return source.location <= offset; });
        return std::max<qsizetype>(0, after - 1);
    }

    // Both ends are inclusive, so an insertion right at the end of the range counts as inside.
    bool liesInside(qsizetype s, qsizetype e) const { return s <= m_a && editEnd() <= e; }
    QString oldText(Range r) const { return m_old.source.sliced(r.location, r.length); }
    Range regionRange(qsizetype first, qsizetype end) const
    {
        const qsizetype s = blocks()[first].sourceRange.location;
        return {s, blocks()[end - 1].sourceRange.end() - s};
    }
    // The region must contain the whole edit, because the edit's place in it is found by
    // subtraction; callers test liesInside() first.
    QString newText(Range region) const
    {
        QString text = oldText(region);
        text.replace(m_a - region.location, m_length, m_replacement);
        return text;
    }
    bool reachesSourceEnd(qsizetype end) const { return end == blocks().size(); }

    // The first line from `offset` on with more than white space in it; empty when none follows.
    QString firstLineWithText(qsizetype offset) const
    {
        while (offset < m_old.sourceUTF16Count) {
            const qsizetype lineFeed = m_old.source.indexOf(u'\n', offset);
            const qsizetype end = lineFeed < 0 ? m_old.sourceUTF16Count : lineFeed;
            QString line = m_old.source.sliced(offset, end - offset);
            if (!trimmedWhiteSpace(line).isEmpty())
                return line;
            // Steps over the line feed. After a last line without one this is past the end of the
            // source and ends the loop.
            offset = end + 1;
        }
        return QString();
    }

    std::optional<Update> listUpdate()
    {
        if (auto update = listLineUpdate())
            return update;
        return listRegionUpdate();
    }

    // Handles an edit in the body of one list item that leaves its marker, indentation and body
    // start alone. The line is projected without its indentation, as a list of its own, and then
    // given the depth, indentation and marker text that it has in the real list.
    std::optional<Update> listLineUpdate()
    {
        const qsizetype k = startBlock(m_a);
        const Block& block = blocks()[k];
        // An edit that ends where the next block starts is refused here, since its end is then
        // found in that next block.
        if (startBlock(editEnd()) != k || !block.listDepth || block.quoteDepth ||
            !liesInside(block.sourceRange.location, block.sourceRange.end()))
            return std::nullopt;
        if (m_replacement.contains(u'\n') || m_replacement.contains(u'\r'))
            return std::nullopt;
        const QString blockText = oldText(block.sourceRange);
        const bool hadLineFeed = blockText.endsWith(u'\n');
        const QStringView oldLine = withoutLineFeed(blockText);
        const qsizetype offset = m_a - block.sourceRange.location;
        // The line feed itself must stay untouched. In "- ab\n" an insertion at offset 4 passes,
        // while deleting the unit at 4 gives 4 + 1 > 4 and is refused, as it would join two lines.
        if (offset + m_length > oldLine.size())
            return std::nullopt;
        QString newLine = oldLine.toString();
        newLine.replace(offset, m_length, m_replacement);
        // The old marker text is kept for the new runs, because an item projected alone knows
        // nothing of its place in the list.
        std::optional<QString> markerText;
        const Projection::BlockIndexRange runs = m_old.runRange(k);
        for (qsizetype r = runs.lowerBound; r < runs.upperBound; ++r) {
            if (m_old.runs[r].style == RunStyle::listMarker) {
                markerText = m_old.runs[r].listMarkerText;
                break;
            }
        }
        // A line that becomes or stops being a setext underline can change how the line above it
        // is read, so both versions must agree.
        if (containsNonLineFeedBreak(oldLine) || containsNonLineFeedBreak(newLine) ||
            isSetextUnderline(trimmedWhiteSpaceAndLineBreaks(oldLine)) !=
                isSetextUnderline(trimmedWhiteSpaceAndLineBreaks(newLine)))
            return std::nullopt;
        InlineOracleSession oracle;
        const std::optional<ParsedListLine> before = parseListLine(oldLine, false, oracle);
        const std::optional<ParsedListLine> after = parseListLine(newLine, false, oracle);
        if (!before || !after)
            return std::nullopt;
        const ListLine& o = before->line;
        const ListLine& n = after->line;
        // An item whose body turns blank, or stops being blank, may relate differently to the
        // lines below it, and a moved body start changes which lines belong to the item.
        if ((leadingSpaceCount(o.body) == o.body.size()) != (leadingSpaceCount(n.body) == n.body.size()) ||
            o.indentation != n.indentation || o.bodyStart != n.bodyStart)
            return std::nullopt;
        // Refuses an item whose written number differs from the one shown: a line that says "1. "
        // but is displayed as "2. " is left to the region path, which sees the items before it.
        if (markerText && normalizedListMarker(n.displayMarker).value_or(n.displayMarker) != *markerText)
            return std::nullopt;
        // Equal widths are not enough, since "- a" and "* a" have the same body start but
        // different markers.
        if (oldLine.first(o.bodyStart) != QStringView(newLine).first(n.bodyStart))
            return std::nullopt;
        const QString lineFeed = hadLineFeed ? QStringLiteral("\n") : QString();
        const Fragment mini(newLine.sliced(n.indentation) + lineFeed);
        // With a line feed the projection holds the item and an empty block behind it, hence two
        // blocks. The item must come out as a list item of depth 0; an absent depth fails this
        // test as well.
        if (mini.blocks.size() != (hadLineFeed ? 2 : 1) || mini.blocks[0].listDepth != 0)
            return std::nullopt;
        // The fragment is put together by hand: its source is the full line with indentation,
        // while its display text comes from the unindented projection. It gets just the one block,
        // so the empty second block is left behind.
        Fragment fragment;
        fragment.source = newLine + lineFeed;
        fragment.sourceUTF16Count = fragment.source.size();
        fragment.displayText = mini.displayText;
        fragment.displayUTF16Count = mini.displayUTF16Count;
        Block fragmentBlock;
        fragmentBlock.sourceRange = {0, fragment.sourceUTF16Count};
        fragmentBlock.displayRange = {0, mini.displayUTF16Count};
        fragmentBlock.kind = mini.blocks[0].kind;
        fragmentBlock.listDepth = block.listDepth;
        fragmentBlock.listIndentation = n.indentation;
        fragment.blocks.append(fragmentBlock);
        for (Run run : mini.runs) {
            // Runs that start at the end of the short source belong to the empty second block: for
            // "- a\n" that is a run at 4.
            if (hadLineFeed && run.sourceRange.location >= mini.sourceUTF16Count)
                continue;
            // The marker run grows over the indentation so that no source unit is left without a
            // run, and the others move behind it. With an indentation of 2, a marker run {0, 2}
            // becomes {0, 4} and a text run at 2 moves to 4. Display offsets stay as they are.
            if (run.style == RunStyle::listMarker)
                run.sourceRange.length += n.indentation;
            else
                shiftRun(run, n.indentation, 0);
            run.listDepth = block.listDepth;
            run.listIndentation = n.indentation;
            run.quoteDepth.reset();
            run.listMarkerText = markerText;
            fragment.runs.append(std::move(run));
        }
        return splicing(fragment, k, k + 1);
    }

    // Projects the whole stretch of adjacent list blocks again, since an edit of one item can
    // change the numbers and depths of others. It serves the list edits that the single-line path
    // has refused.
    std::optional<Update> listRegionUpdate()
    {
        qsizetype first = startBlock(m_a);
        qsizetype end = startBlock(editEnd()) + 1;
        for (qsizetype k = first; k < end; ++k) {
            if (!blocks()[k].listDepth)
                return std::nullopt;
        }
        // The region has to start at the first item of the stretch, because the fragment is read
        // as if nothing stood before it.
        while (first > 0 && blocks()[first - 1].listDepth)
            --first;
        while (end < blocks().size() && blocks()[end].listDepth)
            ++end;
        const bool nonListBefore = first > 0;
        const bool nonListAfter = end < blocks().size();
        const Range region = regionRange(first, end);
        if (region.length > maximumRegionLength || end - first > maximumRegionBlocks ||
            !liesInside(region.location, region.end()))
            return std::nullopt;
        const QString oldRegion = oldText(region);
        const QString newRegion = newText(region);
        const QList<QStringView> oldLines = QStringView(oldRegion).split(u'\n');
        const QList<QStringView> newLines = QStringView(newRegion).split(u'\n');
        // The edit may not change the number of lines; the loop below can then compare old and new
        // lines in pairs, where the quote depth and the prefix length must match.
        if (oldLines.size() != newLines.size())
            return std::nullopt;
        for (qsizetype k = 0; k < oldLines.size(); ++k) {
            const std::optional<QuoteLine> o = parseQuoteLine(oldLines[k]);
            const std::optional<QuoteLine> n = parseQuoteLine(newLines[k]);
            if (o.has_value() != n.has_value() || (o && (o->depth != n->depth || o->prefixLength != n->prefixLength)))
                return std::nullopt;
        }
        // Without a closing line feed the first line of the block behind the list would be joined
        // to the last item.
        if (nonListAfter && !newRegion.endsWith(u'\n'))
            return std::nullopt;
        if (containsNonLineFeedBreak(oldRegion) || containsNonLineFeedBreak(newRegion))
            return std::nullopt;
        // In the fragment nothing stands above the first line, but in the text a block does, and
        // an underline could turn that block's last line into a heading.
        if (nonListBefore && isSetextUnderline(trimmedWhiteSpaceAndLineBreaks(firstLine(newRegion))))
            return std::nullopt;
        if (region.location > 0) {
            const qsizetype lineStart = m_old.source.lastIndexOf(u'\n', region.location - 2) + 1;
            if (!isBlankText(m_old.source.sliced(lineStart, region.location - lineStart)))
                return std::nullopt;
        }
        Fragment mini(newRegion);
        // Text that ends in a line feed yields an empty last block. It is dropped when an old
        // block follows, since that block already starts at this offset.
        if (nonListAfter && !mini.blocks.isEmpty() && mini.blocks.last().sourceRange.length == 0)
            mini.dropTrailingEmptyBlock();
        if (mini.blocks.isEmpty() || !mini.blocks[0].listDepth)
            return std::nullopt;
        for (const Block& b : mini.blocks) {
            // At the end of the source nothing follows, so the empty paragraph behind the last
            // line feed belongs to the result and is the one block allowed outside the list.
            const bool allowedEmpty = !nonListAfter && b.kind == BlockKind::paragraph && b.sourceRange.length == 0;
            if (!b.listDepth && !allowedEmpty)
                return std::nullopt;
        }
        return splicing(mini, first, end);
    }

    // Handles an edit within a single line that keeps the kind of its block, and passes blocks
    // inside a quote on to quoteUpdate(). Adding or removing line feeds is the work of
    // paragraphUpdate().
    std::optional<Update> lineUpdate()
    {
        const qsizetype k = startBlock(m_a);
        const Block& block = blocks()[k];
        if (block.kind == BlockKind::source || block.kind == BlockKind::table ||
            !liesInside(block.sourceRange.location, block.sourceRange.end()))
            return std::nullopt;
        if (m_replacement.contains(u'\n') || m_replacement.contains(u'\r'))
            return std::nullopt;
        if (block.quoteDepth)
            return quoteUpdate(k);
        // List items have had their own two paths by now, and the checks below know nothing of
        // markers.
        if (block.listDepth)
            return std::nullopt;
        const QString blockText = oldText(block.sourceRange);
        const bool hadLineFeed = blockText.endsWith(u'\n');
        const QStringView oldLine = withoutLineFeed(blockText);
        if (oldLine.contains(u'\n') || containsNonLineFeedBreak(oldLine) || containsNonLineFeedBreak(m_replacement))
            return std::nullopt;
        const qsizetype offset = m_a - block.sourceRange.location;
        if (offset + m_length > oldLine.size())
            return std::nullopt;
        QString newLine = oldLine.toString();
        newLine.replace(offset, m_length, m_replacement);
        // These tests are about the neighbours, which are not projected again: a line that turns
        // blank, gains its first leading space, starts or stops interrupting a paragraph, or
        // becomes a list line could join or part the blocks around it. A new line that reads as a
        // setext underline is refused whatever the old one was.
        if (oldLine.isEmpty() != newLine.isEmpty() ||
            trimmedWhiteSpace(oldLine).isEmpty() != trimmedWhiteSpace(newLine).isEmpty() ||
            oldLine.startsWith(u' ') != newLine.startsWith(u' ') || isSetextUnderline(trimmedWhiteSpace(newLine)) ||
            interruptsParagraph(oldLine, true) != interruptsParagraph(newLine, true) ||
            isListLine(oldLine, true, false) != isListLine(newLine, true, false))
            return std::nullopt;
        const QString whole = newLine + (hadLineFeed ? QStringLiteral("\n") : QString());
        Fragment mini(whole);
        // The line must come back as one block of the same kind that covers it completely.
        if (mini.blocks.isEmpty() || mini.blocks[0].kind != block.kind ||
            mini.blocks[0].sourceRange != Range{0, whole.size()})
            return std::nullopt;
        // "Title\n" gives the line's block {0, 6} and an empty one at 6, and without the line feed
        // there is just the first. More blocks would mean that the line has split.
        const qsizetype expectedBlocks = hadLineFeed ? 2 : 1;
        if (mini.blocks.size() != expectedBlocks || (hadLineFeed && mini.blocks[1].sourceRange.length != 0))
            return std::nullopt;
        if (hadLineFeed)
            mini.dropTrailingEmptyBlock();
        return splicing(mini, k, k + 1);
    }

    // Projects the whole stretch of adjacent quote blocks again. It accepts the result when the
    // prefixes of all lines are unchanged and the new blocks match the old ones in number and
    // kind, so the edit can change content but not the structure of the quote.
    std::optional<Update> quoteUpdate(qsizetype k)
    {
        qsizetype first = k, end = k + 1;
        while (first > 0 && blocks()[first - 1].quoteDepth)
            --first;
        while (end < blocks().size() && blocks()[end].quoteDepth)
            ++end;
        const bool nonQuoteAfter = end < blocks().size();
        const Range region = regionRange(first, end);
        if (region.length > maximumRegionLength || end - first > maximumRegionBlocks ||
            !liesInside(region.location, region.end()))
            return std::nullopt;
        const QString oldRegion = oldText(region);
        const QString newRegion = newText(region);
        if (quotePrefixes(oldRegion) != quotePrefixes(newRegion))
            return std::nullopt;
        if (nonQuoteAfter && !newRegion.endsWith(u'\n'))
            return std::nullopt;
        if (containsNonLineFeedBreak(oldRegion) || containsNonLineFeedBreak(newRegion))
            return std::nullopt;
        Fragment mini(newRegion);
        if (nonQuoteAfter && !mini.blocks.isEmpty() && mini.blocks.last().sourceRange.length == 0)
            mini.dropTrailingEmptyBlock();
        // Equal counts are needed before the loop below, which pairs new and old blocks by index.
        if (mini.blocks.size() != end - first)
            return std::nullopt;
        for (qsizetype b = 0; b < mini.blocks.size(); ++b) {
            if (mini.blocks[b].kind != blocks()[first + b].kind)
                return std::nullopt;
        }
        return splicing(mini, first, end);
    }

    // A paragraph of spaces and a line feed does not count as blank here, so the loose path does
    // not stop its widening at such a block.
    static bool isBlankParagraph(const Block& block, QStringView text)
    {
        return block.kind == BlockKind::paragraph && (block.sourceRange.length == 0 || text == u"\n");
    }

    // The leading spaces and tabs of the first line with text in `text`, or else in `following`; empty when neither
    // has such a line.
    static QStringView firstIndentation(QStringView text, QStringView following)
    {
        for (const QStringView part : {text, following}) {
            for (const QStringView line : part.split(u'\n')) {
                if (trimmedWhiteSpace(line).isEmpty())
                    continue;
                qsizetype k = 0;
                while (k < line.size() && isSpaceOrTab(line[k]))
                    ++k;
                return line.first(k);
            }
        }
        return QStringView();
    }

    // Handles edits that add or remove line feeds among paragraphs, which can split or join
    // blocks. The strict form wants paragraphs alone and takes in at most one neighbour on each
    // side. The loose form also takes source blocks that are paragraph-like, widens the region to
    // blank paragraphs, and requires text that is displayed exactly as it is written.
    std::optional<Update> paragraphUpdate(bool strict)
    {
        if (m_replacement.contains(u'\r'))
            return std::nullopt;
        if (!oldText({m_a, m_length}).contains(u'\n') && !m_replacement.contains(u'\n'))
            return std::nullopt;
        const qsizetype startK = startBlock(m_a);
        const qsizetype endK = startBlock(editEnd());
        qsizetype first = startK, end = endK + 1;
        for (qsizetype k = startK; k <= endK; ++k) {
            if (strict ? blocks()[k].kind != BlockKind::paragraph : !isParagraphLike(blocks()[k]))
                return std::nullopt;
        }
        // Reads the old text, since the region is chosen by the blocks as they were before the
        // edit.
        const auto blank = [&](qsizetype k) { return isBlankParagraph(blocks()[k], oldText(blocks()[k].sourceRange)); };
        if (strict) {
            // One neighbour on each side is taken in because a paragraph whose border moves may
            // join the next one. A neighbour of another kind stays outside.
            if (first > 0 && blocks()[first - 1].kind == BlockKind::paragraph)
                --first;
            if (end < blocks().size() && blocks()[end].kind == BlockKind::paragraph)
                ++end;
        } else {
            // Going up, the blank paragraph that stops the loop is part of the region; going down,
            // the one found is left outside, as `end` is exclusive. Meeting a block that is not
            // paragraph-like before a blank one ends the attempt.
            while (first > 0 && !blank(first)) {
                if (!isParagraphLike(blocks()[first - 1]))
                    return std::nullopt;
                --first;
            }
            while (end < blocks().size() && !blank(end)) {
                if (!isParagraphLike(blocks()[end]))
                    return std::nullopt;
                ++end;
            }
        }
        const Range region = regionRange(first, end);
        if (!liesInside(region.location, region.end()))
            return std::nullopt;
        const QString oldRegion = oldText(region);
        const QString newRegion = newText(region);
        if (containsNonLineFeedBreak(oldRegion) || containsNonLineFeedBreak(newRegion))
            return std::nullopt;
        for (const QStringView text : {QStringView(oldRegion), QStringView(newRegion)}) {
            for (const QStringView line : text.split(u'\n')) {
                // Four leading spaces can make a line indented code or a continuation, depending
                // on what stands above it, and the fragment cannot see that.
                if (line.startsWith(u"    "))
                    return std::nullopt;
            }
        }
        // With a block above the region, its first line must keep its effect on that block:
        // whether it interrupts a paragraph and whether it is a list line.
        if (first > 0) {
            const QStringView o = firstLine(oldRegion), n = firstLine(newRegion);
            if (interruptsParagraph(o, true) != interruptsParagraph(n, true) ||
                isListLine(o, true, false) != isListLine(n, true, false))
                return std::nullopt;
        }
        // Blank lines do not end a list item, so the search for a list above the region goes past
        // them.
        qsizetype before = first - 1;
        while (before >= 0 && isBlankText(oldText(blocks()[before].sourceRange)))
            --before;
        if (before >= 0 && (blocks()[before].listDepth || blocks()[before].fallbackReason == u"complex-list-source")) {
            // A region that is (or becomes) all blank decides nothing by itself: the first line with text after it is
            // then the one that may continue the list item above.
            const QString following = firstLineWithText(region.end());
            // Both results are views into the region texts or into `following`, so these strings
            // have to stay alive until the comparison is done.
            const QStringView o = firstIndentation(oldRegion, following);
            const QStringView n = firstIndentation(newRegion, following);
            // Indentation can make a paragraph part of the list item above. The path goes on when
            // there is none before and after the edit; even an equal indentation of two spaces is
            // refused.
            if (o != n || !o.isEmpty())
                return std::nullopt;
        }
        if (!strict) {
            if (!isPlainParagraphText(oldRegion) || !isPlainParagraphText(newRegion))
                return std::nullopt;
            // The loose form is meant for regions with an indented line, in the old text or the
            // new. Without one it refuses, and as the last path it thereby leads to a full
            // rebuild.
            bool someIndented = false;
            for (const QStringView text : {QStringView(oldRegion), QStringView(newRegion)}) {
                for (const QStringView line : text.split(u'\n'))
                    someIndented = someIndented || line.startsWith(u' ');
            }
            if (!someIndented)
                return std::nullopt;
        }
        Fragment mini(newRegion);
        // When an old block follows, the new region must end in a line feed and yield an empty
        // paragraph right at its end: "a\nb\n" gives {4, 0}. That paragraph is dropped because the
        // old block starts there.
        if (!reachesSourceEnd(end)) {
            if (!newRegion.endsWith(u'\n') || mini.blocks.isEmpty() ||
                mini.blocks.last().kind != BlockKind::paragraph ||
                mini.blocks.last().sourceRange != Range{mini.sourceUTF16Count, 0})
                return std::nullopt;
            mini.dropTrailingEmptyBlock();
        }
        if (mini.blocks.isEmpty())
            return std::nullopt;
        for (const Block& b : mini.blocks) {
            if (strict ? b.kind != BlockKind::paragraph : !isParagraphLike(b))
                return std::nullopt;
            // A line such as "===" is a plain paragraph at the start of the fragment, but in the
            // whole text it could underline the paragraph above, so it is refused wherever it
            // turns up.
            if (isSetextUnderline(trimmedWhiteSpace(
                    withoutLineFeed(QStringView(mini.source).sliced(b.sourceRange.location, b.sourceRange.length)))))
                return std::nullopt;
        }
        // Plain text is displayed as written; a difference means that something in the region was
        // read as markup after all.
        if (!strict && mini.displayText != newRegion)
            return std::nullopt;
        const auto miniText = [&](const Block& b) {
            return withoutLineFeed(QStringView(mini.source).sliced(b.sourceRange.location, b.sourceRange.length));
        };
        // The blocks at the edges must keep their blankness, because the blocks outside the region
        // were read next to them. A first block that changes from "x" to "" would remove or create
        // a gap and is refused.
        if (first > 0 &&
            !haveSameBlankness(withoutLineFeed(oldText(blocks()[first].sourceRange)), miniText(mini.blocks.first())))
            return std::nullopt;
        if (end < blocks().size() &&
            !haveSameBlankness(withoutLineFeed(oldText(blocks()[end - 1].sourceRange)), miniText(mini.blocks.last())))
            return std::nullopt;
        return splicing(mini, first, end);
    }

    // The renderer's states at the fragment's blocks, read on from its state where the fragment starts; none when the
    // reading leaves the fragment in another state than the old one had at block `end`, since every later line
    // would then read differently.
    std::optional<QList<RendererReadState>> fragmentStates(const Fragment& fragment, const RendererReadState& start,
                                                           qsizetype end) const
    {
        const QList<ProjectionRange> lines = sourceLines(fragment.source);
        const RendererReading reading = readRenderer(fragment.source, lines, start);
        if (end < blocks().size()) {
            // A fragment followed by a block ends with a line feed: its last, empty line is where that block starts.
            if (!fragment.source.endsWith(u'\n') || reading.statesAtLineStarts.last() != m_old.rendererStates[end])
                return std::nullopt;
        }
        QList<RendererReadState> states;
        states.reserve(fragment.blocks.size());
        qsizetype line = 0;
        for (const Block& block : fragment.blocks) {
            while (line + 1 < lines.size() && lines[line + 1].location <= block.sourceRange.location)
                ++line;
            states.append(reading.statesAtLineStarts[line]);
        }
        return states;
    }

    // Builds the new projection by putting the fragment in place of the old blocks [first, end).
    // The fragment's source must be the old text of exactly these blocks with the edit applied;
    // otherwise the shifted ranges would no longer match the new source. It returns nothing when
    // the renderer's state does not fit before or behind the fragment.
    std::optional<Update> splicing(const Fragment& fragment, qsizetype first, qsizetype end)
    {
        // The fragment was projected as if it began a document. That holds only when the renderer leaves no fence or
        // math block open before it; it can, where it splits a line at a break the builder keeps inside one line.
        const RendererReadState startState = m_old.rendererStates[first];
        if (!startState.isOutsideCodeAndMath())
            return std::nullopt;
        const std::optional<QList<RendererReadState>> states = fragmentStates(fragment, startState, end);
        if (!states)
            return std::nullopt;
        const Block firstBlock = blocks()[first];
        const Block lastBlock = blocks()[end - 1];
        const qsizetype s = firstBlock.sourceRange.location;
        const qsizetype d = firstBlock.displayRange.location;
        const qsizetype oldSourceLength = lastBlock.sourceRange.end() - s;
        const qsizetype oldDisplayLength = lastBlock.displayRange.end() - d;
        // Both deltas may be negative. Replacing "ab\n" by "abc\n" gives a source delta of 1, the
        // distance by which the blocks and runs behind the fragment move.
        const qsizetype sourceDelta = fragment.sourceUTF16Count - oldSourceLength;
        const qsizetype displayDelta = fragment.displayUTF16Count - oldDisplayLength;

        Update update;
        Projection& p = update.projection;
        p.source = m_newSource;
        p.sourceUTF16Count = m_old.sourceUTF16Count + sourceDelta;
        p.displayUTF16Count = m_old.displayUTF16Count + displayDelta;
        p.displayText = m_old.displayText.replaced(d, oldDisplayLength, fragment.displayText);

        QList<Block> newBlocks = fragment.blocks;
        // The fragment counts its offsets from 0, so its blocks and runs are moved to where the
        // replaced stretch begins in the source and in the display text.
        for (Block& b : newBlocks)
            ProjectionItemTraits<Block>::shift(b, s, d);
        p.blocks = m_old.blocks.spliced(first, end, newBlocks, sourceDelta, displayDelta);

        QList<Run> newRuns = fragment.runs;
        for (Run& run : newRuns)
            ProjectionItemTraits<Run>::shift(run, s, d);
        // States are kept one per block, so they are replaced over the same index range as the
        // blocks.
        p.rendererStates = m_old.rendererStates.spliced(first, end, *states, 0, 0);
        // Runs have indices of their own. The range goes from the first run of the first replaced
        // block to the end of the last block's runs, looked up in the old projection.
        const qsizetype runsFrom = m_old.runRange(first).lowerBound;
        const qsizetype runsTo = m_old.runRange(end - 1).upperBound;
        p.runs = m_old.runs.spliced(runsFrom, runsTo, newRuns, sourceDelta, displayDelta);

        // The patch range refers to the old display text and carries the text found there, while
        // `newDisplayRange` below starts at the same offset but has the new length.
        update.displayPatch = DocumentTextPatch{
            {d, oldDisplayLength}, m_old.displayText.sliced(d, oldDisplayLength), fragment.displayText};
        update.newDisplayRange = {d, fragment.displayUTF16Count};
        update.oldBlockRange = {first, end};
        update.newBlockRange = {first, first + fragment.blocks.size()};
        update.reparsedUTF16Count = fragment.sourceUTF16Count;
        update.usedLocalProjection = true;
        return update;
    }

    const Projection& m_old;
    qsizetype m_a;
    qsizetype m_length;
    const QString& m_replacement;
    const ProjectionText& m_newSource;
};

// A front matter ends at its first closing line, so a prefix cut at a line end that holds one reads as the whole
// text does; the prefix grows only while none is found.
std::optional<FrontMatter> frontMatterOf(const ProjectionText& text)
{
    for (qsizetype length = 4096;; length *= 2) {
        // Reading the whole text is the last resort because flat() may have to build it as one
        // string. A text of 10000 units is first tried with prefixes of up to 4096 and 8192 units.
        if (length >= text.size())
            return parseFrontMatter(text.flat());
        // The cut goes right behind a line feed. A cut inside "---x" could leave "---", which
        // would read as a closing line that the text does not have. A prefix without a usable line
        // feed is doubled again.
        const qsizetype lineEnd = text.lastIndexOf(u'\n', length - 1);
        if (lineEnd <= 0)
            continue;
        if (std::optional<FrontMatter> found = parseFrontMatter(text.sliced(0, lineEnd + 1)))
            return found;
    }
}

LineContext lineContextAt(const ProjectionText& text, qsizetype offset)
{
    const ProjectionText::Line line = text.lineAt(offset);
    // The offset is clamped as lineAt() clamps it, so that the column is counted within the line
    // that was returned.
    return lineContext(line.text, std::clamp<qsizetype>(offset, 0, text.size()) - line.start);
}

// Projects the new source from the start and describes the change as one patch over the complete
// old display text, with block ranges that cover everything.
Update fullRebuild(const Projection& old, const ProjectionText& newSource, const QString& reason)
{
    Update update;
    update.projection = Projection(newSource.flat());
    const Projection& p = update.projection;
    update.displayPatch = DocumentTextPatch{{0, old.displayUTF16Count}, old.displayText.flat(), p.displayText.flat()};
    update.newDisplayRange = {0, p.displayUTF16Count};
    update.oldBlockRange = {0, old.blocks.size()};
    update.newBlockRange = {0, p.blocks.size()};
    update.reparsedUTF16Count = p.sourceUTF16Count;
    update.usedLocalProjection = false;
    update.fullRebuildReason = reason;
    return update;
}

} // namespace

// Returns the runs whose source starts inside block `k`, found by two binary searches, which rely
// on runs being ordered by source location.
MarkdownVisualProjection::BlockIndexRange MarkdownVisualProjection::runRange(qsizetype k) const
{
    const Block block = blocks[k];
    const qsizetype lower =
        runs.partitionPoint([&](Range source, Range) { return source.location < block.sourceRange.location; });
    // The last block takes all remaining runs. A run at the very end of the source starts at the
    // block's end, not before it, and the search would leave it out.
    const qsizetype upper = k + 1 == blocks.size() ? runs.size() : runs.partitionPoint([&](Range source, Range) {
        return source.location < block.sourceRange.end();
    });
    return {lower, upper};
}

// Returns the projection of the patched text and leaves this one unchanged. A patch whose expected
// text is not what stands in the source is rejected with an exception before anything is computed.
MarkdownVisualProjection::Update MarkdownVisualProjection::applying(const DocumentTextPatch& patch) const
{
    const qsizetype a = patch.range.location;
    const qsizetype length = patch.range.length;
    // The range is checked first because sliced() and replaced() require one that lies inside the
    // text.
    validateRange(a, length, source);
    if (source.sliced(a, length) != patch.expectedText)
        throw DocumentTransactionError(DocumentTransactionError::Case::unexpectedText);
    const ProjectionText newSource = source.replaced(a, length, patch.replacementText);

    // Both versions are tested, since the edit may create the opening line or destroy it. If a
    // front matter appears, disappears or changes its extent, the text behind it is read from
    // another place, which no local path accounts for.
    if (source.startsWith(u"---") || newSource.startsWith(u"---")) {
        const std::optional<FrontMatter> before = frontMatterOf(source);
        const std::optional<FrontMatter> after = frontMatterOf(newSource);
        if (before.has_value() != after.has_value() || (before && before->range != after->range))
            return fullRebuild(*this, newSource, frontMatterChanged);
    }
    // LocalUpdate looks up a block for the edit without checking that there is one.
    if (blocks.isEmpty())
        return fullRebuild(*this, newSource, structuralBoundary);
    LocalUpdate local(*this, a, length, patch.replacementText, newSource);
    // Inside a fence or a table a pipe, a "#" or a footnote label is only text: that path checks the block's own
    // lines, and the line tests below are for edits that may change what a line is.
    if (std::optional<Update> update = local.containedBlockUpdate())
        return *update;
    // `b` and `bNew` are the same place behind the edit, in old and new offsets: 3 units at 10
    // replaced by 5 give 13 and 15. Checking both ends covers the line where the edit begins and
    // the one where it ends.
    const qsizetype b = a + length;
    const qsizetype bNew = a + patch.replacementText.size();
    if (lineContextAt(source, a) != lineContextAt(newSource, a) ||
        lineContextAt(source, b) != lineContextAt(newSource, bNew))
        return fullRebuild(*this, newSource, structuralBoundary);
    if (std::optional<Update> update = local.tryAll())
        return *update;
    return fullRebuild(*this, newSource, structuralBoundary);
}

} // namespace lumaroo
