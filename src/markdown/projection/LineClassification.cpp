/*
 * Decides from a line's text which Markdown block it begins or belongs to, and which lines are
 * refused. The tests are stateless and build on one another: small helpers trim and measure runs,
 * construct tests use them, and broader questions such as isUnsupportedLine and isComplexQuoteLine
 * combine those. Only tableAt reads several lines, judging its rows through tableRowCandidate.
 * scanLinePieces leads on to the inline level, handing accepted text and the caller's
 * InlineOracleSession to scanInlinePieces. An empty optional means that the construct is absent or
 * refused.
 */
#include "markdown/projection/LineClassification.h"

#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/render/MarkdownTableRenderer.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <QTextBoundaryFinder>

namespace lumaroo::VisualProjection {

namespace {

bool isASCIIDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QStringView trimmed(QStringView text)
{
    return trimmedWhiteSpace(text);
}

// A pattern that gives no answer counts as no match, so a failed match never classifies a line by
// itself.
bool matchesOrFalse(const QString& pattern, QStringView text)
{
    return patternMatches(pattern, text).value_or(false);
}

// Counts characters as a reader sees them, not UTF-16 units: an e followed by a combining accent
// is two units but one character. Pure ASCII text skips the boundary finder and returns its size.
qsizetype characterCount(QStringView text)
{
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // toNextBoundary returns -1 once the end has been passed, so the number of successful steps is
    // the number of graphemes.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

// Wider than containsForeignLineBreak: it also takes in U+0000, line feed, vertical tab and form
// feed, because text given to scanLinePieces has to be a single line without its terminator.
bool isInlineBreakingUnit(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0 || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool containsInlineBreakingUnit(QStringView text)
{
    for (const QChar c : text) {
        if (isInlineBreakingUnit(c))
            return true;
    }
    return false;
}

bool isOneLineMath(QStringView t)
{
    // The size test keeps the opening and closing pairs from overlapping, as they would in "$$$",
    // and rejects the empty "$$$$". The character count also rejects "$$", a lone combining mark,
    // "$$": five units, but the mark joins the second dollar and leaves four characters.
    return t.startsWith(u"$$") && t.endsWith(u"$$") && t.size() > 4 && characterCount(t) > 4;
}

// Removes one line feed at most. A carriage return before it stays in the view, where later tests
// can still see it.
QStringView withoutLineFeed(QStringView line)
{
    return line.endsWith(u'\n') ? line.chopped(1) : line;
}

// White space is ignored wherever it stands, so "- - -" is a break with three markers, while "--"
// is too short and "-*-" mixes markers. Indentation is not limited here; isRuleLine does that.
bool isThematicBreak(QStringView text)
{
    QChar marker;
    int seen = 0;
    for (const QChar c : text) {
        if (isUnicodeWhiteSpace(c))
            continue;
        if (seen == 0) {
            if (c != u'-' && c != u'*' && c != u'_')
                return false;
            marker = c;
        } else if (c != marker) {
            return false;
        }
        ++seen;
    }
    return seen >= 3;
}

// Returns the level and the offset where the text starts: "## Title" gives 2 and 3. Seven hashes,
// a missing space after the run and a heading without text all give no match.
std::optional<ATXHeadingMatch> atxHeading(QStringView line)
{
    // An ordinary space or tab in front is refused outright, so the loop below only passes over
    // other kinds of white space. Callers that accept indentation must strip it first, as
    // isUnsupportedLine does.
    if (line.isEmpty() || line[0] == u'\t' || line[0] == u' ')
        return std::nullopt;
    qsizetype i = 0;
    while (i < line.size() && !line[i].isSurrogate() && isWhiteSpaceCharacter(line[i]))
        ++i;
    const qsizetype hashes = leadingRunLength(line.sliced(i), u'#');
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    i += hashes;
    if (i >= line.size() || line[i] != u' ')
        return std::nullopt;
    // A combining mark after the space would fuse with it into another character, so it would no
    // longer be a plain separator.
    if (!isClusterBoundaryAfterASCII(line, i + 1))
        return std::nullopt;
    if (trimmed(line.sliced(i + 1)).isEmpty())
        return std::nullopt;
    return ATXHeadingMatch{int(hashes), i + 1};
}

bool isFenceLine(QStringView t)
{
    if (t.startsWith(u"~~~"))
        return true;
    if (!t.startsWith(u"```"))
        return false;
    // A backtick after the opening run makes the line inline code, as in "```a```", not a fence.
    // Tilde fences have no such limit, hence the early return above.
    return !t.sliced(leadingRunLength(t, u'`')).contains(u'`');
}

bool isFootnoteDefinition(QStringView line)
{
    line = withoutLineFeed(line);
    if (leadingIndentWidth(line) >= 4)
        return false;
    return matchesOrFalse(Patterns::footnoteDefinition, trimmed(line));
}

bool isStandaloneSourceLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isUnicodeWhiteSpace(line[i]))
        ++i;
    if (i == line.size())
        return false;
    // A cheap filter before the costlier tests: a line whose first visible character is none of
    // these five is rejected without trimming or pattern matching.
    const QChar c = line[i];
    if (c != u'-' && c != u'_' && c != u'*' && c != u'[' && c != u'$')
        return false;
    const QStringView t = trimmed(line);
    return isThematicBreak(t) || t.compare(u"[toc]", Qt::CaseInsensitive) == 0 || isOneLineMath(t) ||
           isFootnoteDefinition(line);
}

// List items and setext underlines are not reported here, so callers test for them separately.
// With countsSourceOnlyLines off, lines such as "[toc]", "---" and "$$x$$" do not interrupt, but a
// lone "$$" still does.
bool interruptsParagraph(QStringView line, bool countsSourceOnlyLines)
{
    qsizetype i = 0;
    while (i < line.size() && !line[i].isSurrogate() && isWhiteSpaceCharacter(line[i]))
        ++i;
    if (i == line.size())
        return false;
    switch (line[i].unicode()) {
    case u'-':
    case u'*':
    case u'[':
    case u'_':
    // If the loop above stops at a vertical tab or form feed, isStandaloneSourceLine gets to look
    // past it, since it skips white space by a different test.
    case 0x0B:
    case 0x0C:
        return countsSourceOnlyLines && isStandaloneSourceLine(line);
    case u'#':
        return atxHeading(line).has_value();
    case u'$':
        if (trimmed(line) == u"$$")
            return true;
        return countsSourceOnlyLines && isStandaloneSourceLine(line);
    case u'>':
        return true;
    case u'`':
    case u'~':
        return isFenceLine(trimmed(line));
    default:
        return false;
    }
}

// One character is enough, but trailing spaces make it fail, so callers pass trimmed text.
bool isSetextUnderline(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text[0];
    if (first != u'=' && first != u'-')
        return false;
    return leadingRunLength(text, first) == text.size();
}

// Accepts exactly one space after the marker, so the body's position follows from the marker's
// width alone. The line must come without its line feed: "-" and "- " are empty items, but "-"
// followed by a line feed is no match.
std::optional<StrictListMarker> strictListMarker(QStringView line)
{
    const qsizetype indent = leadingSpaceCount(line);
    const QStringView rest = line.sliced(indent);
    // Must come before the marker test, or "* * *" would be read as a list item with the body "*
    // *".
    if (rest.isEmpty() || isThematicBreak(rest))
        return std::nullopt;
    StrictListMarker result;
    result.indentation = indent;
    qsizetype width = 0;
    if (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') {
        result.marker = rest[0];
        width = 1;
    } else {
        qsizetype digits = 0;
        while (digits < rest.size() && isASCIIDigit(rest[digits]))
            ++digits;
        // At most nine digits are allowed, so the conversion below cannot overflow.
        if (digits < 1 || digits > 9 || digits >= rest.size())
            return std::nullopt;
        if (rest[digits] != u'.' && rest[digits] != u')')
            return std::nullopt;
        result.number = rest.first(digits).toLongLong();
        result.marker = rest[digits];
        width = digits + 1;
    }
    const QStringView after = rest.sliced(width);
    if (!after.isEmpty()) {
        if (after[0] != u' ')
            return std::nullopt;
        if (after.size() > 1 && (after[1] == u' ' || after[1] == u'\t'))
            return std::nullopt;
    }
    // For "  12. abc" the indent is 2 and the width 3, so the body starts at 6. For a bare "-"
    // this is 2, one past the end of the line, so check it before slicing with it.
    result.bodyStart = indent + width + 1;
    result.body = after.isEmpty() ? QString() : after.sliced(1).toString();
    return result;
}

// Looser than strictListMarker: any run of spaces and tabs may follow the delimiter, and a body of
// nothing else counts as empty. The text must start with the digits, as no indentation is skipped.
std::optional<OrderedListMarker> orderedListMarker(QStringView text)
{
    qsizetype digits = 0;
    while (digits < text.size() && isASCIIDigit(text[digits]))
        ++digits;
    if (digits < 1 || digits > 9 || digits >= text.size())
        return std::nullopt;
    if (text[digits] != u'.' && text[digits] != u')')
        return std::nullopt;
    qsizetype i = digits + 1;
    if (i < text.size()) {
        if (!isSpaceOrTab(text[i]))
            return std::nullopt;
        while (i < text.size() && isSpaceOrTab(text[i]))
            ++i;
    }
    return OrderedListMarker{text.first(digits).toLongLong(), i == text.size()};
}

// Looks at the marker and the one character after it, with no indentation allowed. A break such as
// "* * *" passes as well, because isThematicBreak is not consulted.
bool isListLine(QStringView line, bool allowsTab, bool allowsEmptyBody)
{
    if (line.isEmpty())
        return false;
    qsizetype i = 0;
    if (line[0] == u'*' || line[0] == u'+' || line[0] == u'-') {
        i = 1;
    } else {
        while (i < line.size() && isASCIIDigit(line[i]))
            ++i;
        if (i < 1 || i > 9 || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return false;
        ++i;
    }
    if (i == line.size())
        return allowsEmptyBody;
    if (line[i] == u' ')
        return true;
    if (line[i] == u'\t')
        return allowsTab;
    return false;
}

// Acts only as a veto on list items: a line that is not one returns true. A bullet needs text, and
// a numbered item needs text and the number 1, so "1. x" may interrupt but "2. x" and "1." may
// not.
bool canInterruptParagraph(QStringView line)
{
    const QStringView t = trimmedSpacesAndTabs(line);
    if (const std::optional<QString> item = unorderedListItemText(t))
        return !item->isEmpty();
    if (const std::optional<OrderedListMarker> marker = orderedListMarker(t))
        return marker->number == 1 && !marker->bodyIsEmpty;
    return true;
}

bool isUnsupportedLine(QStringView line, QStringView content, bool isHeading, bool indentedCode)
{
    if (line.startsWith(u' ')) {
        const qsizetype n = leadingSpaceCount(line);
        const QStringView rest = line.sliced(n);
        // Whatever the number of spaces, an indented line goes on only if it is neither heading
        // nor indented code and has text after the spaces. A line of spaces alone is therefore
        // unsupported.
        bool proceed = false;
        if (n <= 3 && !indentedCode)
            proceed = !isHeading && !rest.isEmpty();
        else
            proceed = n > 3 && !isHeading && !indentedCode && !rest.isEmpty();
        if (!proceed)
            return true;
        // The rest is judged again as if it stood at the margin. It no longer starts with a space,
        // so the recursion goes one level deep at most.
        if (rest.contains(u'\t') || interruptsParagraph(rest, true) || isSetextUnderline(trimmed(rest)) ||
            matchesOrFalse(Patterns::blockStart, rest) || isUnsupportedLine(rest, rest, false, false))
            return true;
    }
    if (line.startsWith(u'\t'))
        return true;
    if (content.contains(u'\r'))
        return true;
    if (const std::optional<bool> tabbed = patternMatches(Patterns::markerThenTab, line); tabbed && *tabbed)
        return true;
    return isStandaloneSourceLine(line);
}

std::optional<QList<MarkdownVisualProjection::InlinePiece>> scanLinePieces(QStringView text, InlineContext context,
                                                                           bool pipesAllowed, bool bodyAtLineStart,
                                                                           InlineOracleSession& oracle)
{
    if (containsInlineBreakingUnit(text))
        return std::nullopt;
    // More than one pipe is the threshold at which tableRowCandidate sees a possible row, so such
    // text is refused unless the caller allows pipes. Quotes are exempt.
    if (context == InlineContext::line && !pipesAllowed && pipeCount(text) > 1)
        return std::nullopt;
    return scanInlinePieces(text.toString(), context, bodyAtLineStart, oracle);
}

// Line feed is left out because the lines tableAt reads may still end in their own.
bool containsForeignLineBreak(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x0D || u == 0x2028 || u == 0x2029 || u == 0x85)
            return true;
    }
    return false;
}

qsizetype pipeCount(QStringView text)
{
    return text.count(u'|');
}

// Returns the trimmed row text, ready for splitting into cells. At least two pipes are needed, so
// "a | b" is not a candidate; pipes are counted plainly, including escaped ones and those in code.
std::optional<QString> tableRowCandidate(QStringView line)
{
    line = withoutLineFeed(line);
    const QStringView t = trimmed(line);
    if (t.isEmpty() || pipeCount(t) <= 1)
        return std::nullopt;
    const int indent = leadingIndentWidth(line);
    if (indent < 4) {
        // A fresh state makes the scanner judge the line as a possible opening fence, independent
        // of the lines before it. Lines indented by four or more skip this and the heading test.
        CodeFenceState fresh;
        if (scanCodeFenceLine(t, fresh))
            return std::nullopt;
    }
    if (t == u"$$" || isOneLineMath(t) || t.startsWith(u'>'))
        return std::nullopt;
    if (indent > 3)
        return t.toString();
    const std::optional<bool> heading = patternMatches(Patterns::headingPrefix, t);
    if (heading && *heading)
        return std::nullopt;
    return t.toString();
}

// Expects the header at line a and the delimiter row right after it. The ranges must lie inside
// source, and rendererLines must have an entry for each line read, since neither is checked.
std::optional<TableMatch> tableAt(const QList<ProjectionRange>& lines, qsizetype a, QStringView source,
                                  const QList<MarkdownVisualProjection::RendererLine>& rendererLines)
{
    using Alignment = MarkdownVisualProjection::Table::Alignment;
    constexpr qsizetype maximumLines = 1024;
    constexpr qsizetype maximumLength = 65536;
    if (a + 1 >= lines.size())
        return std::nullopt;
    const auto lineText = [&](qsizetype i) { return source.sliced(lines[i].location, lines[i].length); };
    const QStringView header = withoutLineFeed(lineText(a));
    const QStringView delimiter = withoutLineFeed(lineText(a + 1));
    qsizetype lead = 0;
    while (lead < header.size() && isSpaceOrTab(header[lead])) {
        if (header[lead] == u'\t')
            return std::nullopt;
        ++lead;
    }
    if (lead > 3 || containsForeignLineBreak(header) || containsForeignLineBreak(delimiter))
        return std::nullopt;
    const std::optional<QString> headerRow = tableRowCandidate(header);
    const std::optional<QString> delimiterRow = headerRow ? tableRowCandidate(delimiter) : std::nullopt;
    if (!delimiterRow)
        return std::nullopt;
    if (rendererLines[a].footnote || rendererLines[a + 1].footnote || rendererLines[a + 1].code)
        return std::nullopt;
    // Looks for the nearest line above that is not part of a footnote. If it has more than one
    // pipe, the supposed header may be in the middle of a run of rows, so the table is refused.
    if (a > 0) {
        qsizetype above = a - 1;
        while (above > 0 && rendererLines[above].footnote)
            --above;
        if (!rendererLines[above].footnote) {
            const QStringView t = trimmedWhiteSpaceAndLineBreaks(lineText(above));
            if (!t.isEmpty() && pipeCount(t) > 1)
                return std::nullopt;
        }
    }
    const QStringList headerCells = MarkdownRenderer::splitTableRowCells(*headerRow);
    const QStringList delimiterCells = MarkdownRenderer::splitTableRowCells(*delimiterRow);
    if (headerCells.isEmpty() || headerCells.size() != delimiterCells.size())
        return std::nullopt;
    TableMatch match;
    for (const QString& cell : delimiterCells) {
        QString compact = cell;
        compact.remove(u' ');
        // Strips the colons at both ends; what remains must be one or more dashes. ":-:" is
        // centred, "--:" is right, and both ":--" and "---" are left, while a lone ":" has no
        // dashes and refuses the whole table.
        qsizetype from = 0, to = compact.size();
        while (from < to && compact[from] == u':')
            ++from;
        while (to > from && compact[to - 1] == u':')
            --to;
        if (from == to || leadingRunLength(QStringView(compact).sliced(from, to - from), u'-') != to - from)
            return std::nullopt;
        const bool leading = compact.startsWith(u':');
        const bool trailing = compact.endsWith(u':');
        match.alignments.append(leading && trailing ? Alignment::center
                                : trailing          ? Alignment::right
                                                    : Alignment::left);
    }
    match.rows.append(headerCells);
    qsizetype size = lines[a].length + lines[a + 1].length;
    qsizetype j = a + 2;
    for (; j < lines.size(); ++j) {
        const QStringView text = lineText(j);
        // Tested before the line is known to be a row, so a foreign break in the line that would
        // end the table refuses it too.
        if (containsForeignLineBreak(text))
            return std::nullopt;
        // A footnote ends the table only if no row candidate follows the footnote's lines;
        // otherwise it would split a run of rows, and the table is refused.
        if (rendererLines[j].footnote) {
            qsizetype next = j + 1;
            while (next < lines.size() && rendererLines[next].footnote)
                ++next;
            if (next < lines.size() && tableRowCandidate(lineText(next)))
                return std::nullopt;
            break;
        }
        if (rendererLines[j].code)
            break;
        const std::optional<QString> row = tableRowCandidate(text);
        if (!row)
            break;
        // Past either limit the table is refused whatever follows, so the walk may stop here.
        if (j + 1 - a > maximumLines || size + lines[j].length > maximumLength)
            return std::nullopt;
        match.rows.append(MarkdownRenderer::splitTableRowCells(*row));
        size += lines[j].length;
    }
    // Still needed when there is no body row: the header and delimiter alone may exceed the length
    // limit, and the test in the loop has not run for them.
    if (j - a > maximumLines || size > maximumLength)
        return std::nullopt;
    match.endLine = j;
    return match;
}

bool isAlertLine(QStringView text)
{
    return matchesOrFalse(Patterns::alert, trimmed(text));
}

bool isComplexQuoteLine(QStringView line)
{
    // Something list-like that strictListMarker turns down has spacing or a form that the simple
    // reading cannot place exactly.
    if (!strictListMarker(line) && matchesOrFalse(Patterns::quoteListLike, line))
        return true;
    // Two trailing spaces or a trailing backslash mark a hard line break.
    if (line.contains(u'\t') || line.endsWith(u"  ") || line.endsWith(u'\\'))
        return true;
    if (leadingSpaceCount(line) > 3)
        return true;
    const QStringView t = trimmed(line);
    for (const char16_t* prefix : {u"#", u"```", u"~~~", u"$$", u"<", u"[!", u"[^", u"|"}) {
        if (t.startsWith(QStringView(prefix)))
            return true;
    }
    // An empty line has no character to clear this flag, so it counts as complex as well. Mixed
    // runs such as "=-=" do too, which isSetextUnderline would not accept.
    bool onlyRuleCharacters = true;
    for (const QChar c : t) {
        if (c != u'=' && c != u'-') {
            onlyRuleCharacters = false;
            break;
        }
    }
    if (onlyRuleCharacters)
        return true;
    if (matchesOrFalse(Patterns::linkReferenceDefinition, t))
        return true;
    return isThematicBreak(t);
}

bool isPlainParagraphLine(QStringView line)
{
    const qsizetype i = leadingSpaceCount(line);
    const QStringView rest = line.sliced(i);
    // One to three spaces with nothing after them are refused, but a wholly empty line passes this
    // test.
    if (i > 3 || (i != 0 && rest.isEmpty()) || line.endsWith(u"  "))
        return false;
    if (interruptsParagraph(rest, false) || isSetextUnderline(trimmed(rest)))
        return false;
    const std::optional<bool> blockStart = patternMatches(Patterns::blockStart, rest);
    return !blockStart || !*blockStart;
}

qsizetype leadingSpaceCount(QStringView text)
{
    return leadingRunLength(text, u' ');
}

qsizetype leadingRunLength(QStringView text, QChar c)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == c)
        ++n;
    return n;
}

// Returns a view into the same text, so it is valid only as long as that text. The second loop
// stops at a, which leaves an empty view for blank input.
QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype a = 0;
    qsizetype b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t'))
        ++a;
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t'))
        --b;
    return text.sliced(a, b - a);
}

bool isRuleLine(QStringView line)
{
    if (leadingIndentWidth(line) > 3)
        return false;
    QChar first;
    qsizetype count = 0;
    for (QChar c : line) {
        if (c.isSpace())
            continue;
        if (count == 0)
            first = c;
        else if (c != first)
            return false;
        ++count;
    }
    // The marker is checked only here, after the loop has shown that all visible characters are
    // equal: "aaa" reaches this point and fails. The count test also covers blank lines, where
    // first was never set.
    return count > 2 && (first == u'-' || first == u'*' || first == u'_');
}

} // namespace lumaroo::VisualProjection
