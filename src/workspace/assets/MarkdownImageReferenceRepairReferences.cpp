// The image references a repair may rewrite. The reference expression backtracks over every "![" to the end of
// its line, so a line of thousands of "![" costs the square of its length; the scanner below finds exactly the
// expression's matches with a table per line, and the code spans of a block are found with the backtick runs
// indexed by length, so that unmatched runs of many lengths are not searched again and again.

#include "workspace/assets/MarkdownImageReferenceRepairReferences.h"

#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/MarkdownLineSyntax.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lumaroo::MarkdownImageReferenceRepair {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// This is narrower than isInlineWhitespace, which also takes other space separators such as the
// no-break space. List markers are parsed with this test, while blank lines and fence lines are
// judged with the wider one.
bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Space separators and tab, without line breaks.
bool isInlineWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The caller passes the character test, so each place decides what counts as white space. The
// result is a view into the same text and is empty when every character passes.
QStringView trimmedOf(QStringView text, bool (*isTrimmed)(QChar))
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start]))
        ++start;
    while (end > start && isTrimmed(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Where each kind of token run of the expression stops when it starts at a position of one line: the first
// position whose token cannot be taken. Every token of a run is fixed by its first character, and no run can
// end where the expression needs it to by giving tokens back, so the stop of a run decides the match.
class LineRunStops final {
public:
    // Fills the tables from right to left, so the entries a position depends on, which lie further
    // right, are ready when it is reached. One extra entry at `end` holds `end` itself and stands
    // for a run that reached the end of the line. The expression in referencePattern is spelled
    // out here by hand, so a change to one needs the same change in the other.
    void compute(QStringView text, qsizetype start, qsizetype end)
    {
        m_start = start;
        const qsizetype length = end - start;
        m_alt.assign(size_t(length + 1), end);
        m_group.assign(size_t(length + 1), end);
        m_destination.assign(size_t(length + 1), end);
        for (qsizetype p = end - 1; p >= start; --p) {
            const QChar c = text[p];
            const size_t at = size_t(p - start);
            const bool escapes = c == u'\\';
            // A backslash is taken only together with a following character of the same line. As
            // the last character of the line it stops every run, and since it is no closing
            // bracket, the match fails there.
            const bool escapeTaken = escapes && p + 1 < end && !isLineBreak(text[p + 1]);
            const qsizetype afterEscape = p + 2;
            if (escapes)
                m_alt[at] = escapeTaken ? alt(afterEscape) : p;
            else
                m_alt[at] = c == u']' ? p : alt(p + 1);

            if (escapes)
                m_group[at] = escapeTaken ? group(afterEscape) : p;
            else
                m_group[at] = c == u'(' || c == u')' ? p : group(p + 1);

            if (escapes) {
                m_destination[at] = escapeTaken ? destination(afterEscape) : p;
            } else if (c == u'(') {
                // A parenthesis inside the destination must open a complete group, one level deep.
                // In "b(c)d)" the group opened at 1 closes at 3, the run goes on at 4 and stops at
                // the ")" at 5. A group that does not close stops the run at its own "(".
                const qsizetype close = group(p + 1);
                m_destination[at] = close < end && text[close] == u')' ? destination(close + 1) : p;
            } else {
                m_destination[at] = c == u')' ? p : destination(p + 1);
            }
        }
    }

    qsizetype alt(qsizetype p) const { return m_alt[size_t(p - m_start)]; }
    qsizetype group(qsizetype p) const { return m_group[size_t(p - m_start)]; }
    qsizetype destination(qsizetype p) const { return m_destination[size_t(p - m_start)]; }

private:
    qsizetype m_start = 0;
    std::vector<qsizetype> m_alt;
    std::vector<qsizetype> m_group;
    std::vector<qsizetype> m_destination;
};

// Appends the matches of one line, given without its line break. `stops` is working storage that
// callers reuse from line to line; its contents count only for the line computed last.
void appendLineMatches(QStringView text, qsizetype start, qsizetype end, LineRunStops& stops,
                       QList<ReferenceMatch>& matches)
{
    const QStringView opener = u"![";
    qsizetype at = text.left(end).indexOf(opener, start);
    if (at < 0)
        return;
    // The tables are built only once an opener is known to exist, so lines without "![" cost just
    // the search.
    stops.compute(text, start, end);
    while (at >= 0) {
        const qsizetype altStart = at + 2;
        const qsizetype altEnd = stops.alt(altStart);
        // For "![a](b(c)d)" the alt run goes from 2 to the "]" at 3 and the inner run from 5 to
        // the ")" at 10, so the whole match is 11 characters and the inner part 5. The bound on
        // altEnd + 1 keeps both reads inside the line.
        if (altEnd + 1 < end && text[altEnd] == u']' && text[altEnd + 1] == u'(') {
            const qsizetype innerStart = altEnd + 2;
            const qsizetype innerEnd = stops.destination(innerStart);
            if (innerEnd < end && text[innerEnd] == u')') {
                matches.append(ReferenceMatch{
                    {at, innerEnd + 1 - at}, {altStart, altEnd - altStart}, {innerStart, innerEnd - innerStart}});
                // The search resumes behind the closing ")", which keeps matches from overlapping.
                at = text.left(end).indexOf(opener, innerEnd + 1);
                continue;
            }
        }
        // A failed opener gives up one character only, so a later one on the line still gets its
        // turn: in "![a] ![b](c)" the first fails at the space and the second matches.
        at = text.left(end).indexOf(opener, at + 1);
    }
}

struct LineRange {
    qsizetype start;
    qsizetype end; // before the line break
};

// Splits at "\n", "\r" and "\r\n", the pair counting as one break. "a\r\nb" gives [0, 1) and [3,
// 4). The last line is added even when it is empty, so there is always at least one.
QList<LineRange> lineRanges(QStringView text)
{
    QList<LineRange> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        lines.append({start, i});
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append({start, text.size()});
    return lines;
}

struct Span {
    qsizetype start;
    qsizetype end;
};

// Counts the backslashes directly in front of `position`, looking no further back than `limit`.
// Callers test the count for oddness: one backslash escapes the character, two are an escaped
// backslash and leave it active.
qsizetype backslashesBefore(QStringView text, qsizetype position, qsizetype limit)
{
    qsizetype count = 0;
    while (position - count > limit && text[position - count - 1] == u'\\')
        ++count;
    return count;
}

// The code spans of a block. Closing runs are looked up among the block's maximal backtick runs of the one
// length, by position, so every run is looked at a bounded number of times.
std::vector<Span> codeSpanRanges(QStringView text, qsizetype start, qsizetype end)
{
    std::vector<Span> runs;
    for (qsizetype i = start; i < end;) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < end && text[runEnd] == u'`')
            ++runEnd;
        runs.push_back({i, runEnd});
        i = runEnd;
    }
    std::unordered_map<qsizetype, std::vector<qsizetype>> startsByLength;
    // Runs are visited in text order, so each list of starts is ascending, which the binary search
    // below relies on.
    for (const Span& run : runs)
        startsByLength[run.end - run.start].push_back(run.start);

    std::vector<Span> spans;
    qsizetype position = start;
    size_t runIndex = 0;
    while (runIndex < runs.size()) {
        const Span& run = runs[runIndex];
        // Runs inside a span just closed, or used up by an escape, are passed over here.
        if (run.end <= position) {
            ++runIndex;
            continue;
        }
        const qsizetype opening = std::max(position, run.start);
        // An escaped backtick drops out of its run and the rest may still open a span. In "\``a`"
        // the run at 1 loses its first backtick, and the remaining one at 2 pairs with the one at
        // 4.
        if (backslashesBefore(text, opening, start) % 2 == 1) {
            position = opening + 1;
            continue;
        }
        // Nothing can follow a run that touches the end of the block, so neither it nor anything
        // later can open a span.
        if (run.end == end)
            break;
        const qsizetype length = run.end - opening;
        const auto found = startsByLength.find(length);
        std::optional<qsizetype> closing;
        if (found != startsByLength.end()) {
            // The closing run must start at or after the end of the opening one and have exactly
            // its length. In "``a`b``" the single backtick is ignored and the span covers all
            // seven characters. Backslashes in front of a closing run are not looked at, since
            // they escape nothing inside code.
            const auto next = std::lower_bound(found->second.begin(), found->second.end(), run.end);
            if (next != found->second.end())
                closing = *next;
        }
        if (closing) {
            spans.push_back({opening, *closing + length});
            position = *closing + length;
        } else {
            // Without a partner the backticks are plain text, and the scan goes on behind them.
            position = run.end;
        }
    }
    return spans;
}

// Matches are sought line by line, because a reference never crosses a line break, but code spans
// are sought over the whole block, because a span may open on one line and close on a later one.
QList<Reference> referencesInBlock(const QString& text, qsizetype start, qsizetype end, LineRunStops& stops)
{
    QList<ReferenceMatch> matches;
    for (qsizetype lineStart = start; lineStart < end;) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < end && !isLineBreak(text[lineEnd]))
            ++lineEnd;
        appendLineMatches(text, lineStart, lineEnd, stops, matches);
        lineStart = lineEnd + 1;
    }
    QList<Reference> references;
    if (matches.isEmpty())
        return references;
    const std::vector<Span> spans = codeSpanRanges(text, start, end);
    size_t spanIndex = 0;
    for (const ReferenceMatch& match : matches) {
        // Both lists are in text order, so the span index only moves forward and one pass serves
        // all matches.
        while (spanIndex < spans.size() && spans[spanIndex].end <= match.whole.start)
            ++spanIndex;
        // What counts is where the "!" stands: a reference that begins inside a span is dropped,
        // while one that merely contains backticks further on is kept.
        if (spanIndex < spans.size() && spans[spanIndex].start <= match.whole.start)
            continue;
        if (backslashesBefore(text, match.whole.start, start) % 2 == 1)
            continue;
        references.append({{match.whole.start, match.whole.length},
                           text.mid(match.whole.start, match.whole.length),
                           text.mid(match.alt.start, match.alt.length),
                           text.mid(match.inner.start, match.inner.length)});
    }
    return references;
}

// The text without the block-quote markers in front of it, or as it was when it has none.
QStringView strippingQuoteMarkers(QStringView line)
{
    QStringView rest = line;
    for (;;) {
        qsizetype spaces = 0;
        while (spaces < rest.size() && rest[spaces] == u' ')
            ++spaces;
        // A marker may have up to three spaces in front of it, and one space behind it belongs to
        // it. Nested markers go one per round, so "> > a" becomes "a", and further spaces remain
        // to count as indentation.
        if (spaces == rest.size() || rest[spaces] != u'>' || spaces > 3)
            return rest;
        rest = rest.mid(spaces + 1);
        if (!rest.isEmpty() && rest[0] == u' ')
            rest = rest.mid(1);
    }
}

bool isHeadingLine(QStringView text)
{
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == u'#')
        ++marks;
    // One to six marks must be followed by a space, so "#a" and a bare "#" are not headings here.
    return marks >= 1 && marks <= 6 && marks < text.size() && text[marks] == u' ';
}

bool isTableLine(QStringView text)
{
    return text.count(u'|') >= 2;
}

struct OrderedListItem {
    qint64 number;
    QStringView text;
};

std::optional<OrderedListItem> orderedListItem(QStringView text)
{
    qsizetype digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    // At most nine digits are accepted, which also keeps the number well inside its type. A line
    // of digits alone is refused before the character behind them is read.
    if (digits < 1 || digits > 9 || digits == text.size())
        return std::nullopt;
    if (text[digits] != u'.' && text[digits] != u')')
        return std::nullopt;
    const qsizetype after = digits + 1;
    if (after < text.size() && !isSpaceOrTab(text[after]))
        return std::nullopt;
    return OrderedListItem{text.left(digits).toLongLong(), after < text.size() ? text.mid(after + 1) : QStringView()};
}

// `interrupting` says that the line before was paragraph text. An item without text, or a numbered
// one not starting at 1, then does not begin a list: "2. x" stays part of the paragraph.
bool isListItemLine(QStringView line, bool interrupting)
{
    const QStringView trimmed = trimmedOf(line, isSpaceOrTab);
    if (const std::optional<QString> bullet = unorderedListItemText(trimmed))
        return !bullet->isEmpty() || !interrupting;
    if (const std::optional<OrderedListItem> ordered = orderedListItem(trimmed))
        return !interrupting || (ordered->number == 1 && !ordered->text.isEmpty());
    return false;
}

// Which kind of block the lines so far make: it decides whether an indented line continues the block or is
// code of its own.
struct BlockFlags {
    bool paragraph = false;
    bool list = false;
    bool quote = false;
    bool table = false;
    bool math = false;
};

// The tests run from the most specific to the least, and the first that fits decides. Flags left
// unset, as after a heading or a thematic break, mean that an indented line coming next is code.
BlockFlags flagsForLine(QStringView raw, QStringView trimmed, bool afterParagraph)
{
    BlockFlags flags;
    // A formula opened and closed on one line, such as "$$x$$" with its five characters, must not
    // set the math flag, or the lines after it would be taken as its body.
    if (trimmed.size() >= 5 && trimmed.startsWith(u"$$") && trimmed.endsWith(u"$$"))
        return flags;
    if (trimmed.compare(u"[toc]", Qt::CaseInsensitive) == 0)
        return flags;
    if (trimmed == u"$$") {
        flags.math = true;
    } else if (trimmed.startsWith(u'>')) {
        flags.quote = true;
    } else if (leadingIndentWidth(raw) < 4 && isHeadingLine(trimmed)) {
    } else if (isThematicBreakLine(trimmed)) {
    } else if (isTableLine(trimmed)) {
        flags.table = true;
    } else if (isListItemLine(raw, afterParagraph)) {
        flags.list = true;
    } else {
        flags.paragraph = true;
    }
    return flags;
}

} // namespace

const RegularExpression& referencePattern()
{
    // The static is built on first use and shared after that; its initialisation is safe from
    // several threads.
    static const RegularExpression pattern = makeRegularExpression(QStringLiteral(
        R"(!\[((?:\\[^\r\n]|[^\]\\\r\n])*)\]\(((?:\\[^\r\n]|[^()\\\r\n]|\((?:\\[^\r\n]|[^()\\\r\n])*\))*)\))"));
    return pattern;
}

QList<ReferenceMatch> referenceMatches(QStringView text, qsizetype start, qsizetype end)
{
    // A negative or too large `end` means the end of the text, and a negative `start` is raised to
    // 0. When `start` lies within a line, openers before it are not seen.
    if (end < 0 || end > text.size())
        end = text.size();
    QList<ReferenceMatch> matches;
    LineRunStops stops;
    for (qsizetype lineStart = std::max<qsizetype>(start, 0); lineStart < end;) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < end && !isLineBreak(text[lineEnd]))
            ++lineEnd;
        appendLineMatches(text, lineStart, lineEnd, stops, matches);
        lineStart = lineEnd + 1;
    }
    return matches;
}

QList<Reference> findReferences(const QString& text)
{
    QList<Reference> references;
    LineRunStops stops;
    std::optional<LineRange> block;
    BlockFlags flags;
    CodeFenceState fence;
    // Clears the block but leaves the flags alone; callers that end a block before more lines
    // follow also call `reset`.
    const auto scanBlock = [&] {
        if (block)
            references.append(referencesInBlock(text, block->start, block->end, stops));
        block.reset();
    };
    const auto reset = [&] {
        block.reset();
        flags = {};
    };
    const QStringView whole(text);
    for (const LineRange& line : lineRanges(whole)) {
        const QStringView raw = whole.mid(line.start, line.end - line.start);
        const QStringView stripped = strippingQuoteMarkers(raw);
        const QStringView trimmed = trimmedOf(raw, isInlineWhitespace);
        // While a fence is open, lines go to the fence scanner alone and never join a block, so
        // their references are not reported.
        if (fence.isOpen()) {
            scanCodeFenceLine(trimmedOf(stripped, isInlineWhitespace), fence);
            continue;
        }
        // The fence test comes before the math and blank-line tests, so an opening fence ends
        // whatever block is being gathered. Quote markers are stripped first, so that a fence
        // inside a quote is recognised.
        if (leadingIndentWidth(stripped) < 4 && scanCodeFenceLine(trimmedOf(stripped, isInlineWhitespace), fence)) {
            scanBlock();
            reset();
            continue;
        }
        const auto addLine = [&] {
            if (block)
                block->end = line.end;
            else
                block = line;
        };
        // Within a math block, blank and indented lines have no special meaning and stay in the
        // block until a line holding just "$$".
        if (flags.math) {
            addLine();
            flags.math = trimmed != u"$$";
            continue;
        }
        if (trimmed.isEmpty()) {
            scanBlock();
            reset();
            continue;
        }
        // Indented text is code only when nothing before it can continue: after "# T" the line "
        // ![a](b)" is skipped, after a line of plain text it is scanned. A skipped line joins no
        // block, so its backticks cannot pair with others either.
        if (leadingIndentWidth(raw) >= 4 && !flags.paragraph && !flags.list && !flags.quote && !flags.table) {
            scanBlock();
            reset();
            continue;
        }
        addLine();
        // The old paragraph flag is read before the new flags replace it, so each line is judged
        // by the one before it.
        flags = flagsForLine(raw, trimmed, flags.paragraph);
    }
    // The last block often has no blank line behind it to trigger its scan.
    scanBlock();
    return references;
}

} // namespace lumaroo::MarkdownImageReferenceRepair
