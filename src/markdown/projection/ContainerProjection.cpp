/*
 * Breaks list and quote source into line-by-line projections, returning none for the whole run as
 * soon as one line or its nesting does not fit. parseListLine and parseQuoteLine take single lines
 * apart; projectListContainer adds depth and running numbers to a run of list lines, and
 * projectQuoteContainer combines them for the lines of a quote. validateQuoteBody is a separate
 * recursive check that answers only yes or no. Inline text is scanned with the caller's oracle
 * session, which is passed down through the calls.
 */
#include "markdown/projection/ContainerProjection.h"

#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/render/MarkdownQuoteRenderer.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <QHash>

namespace lumaroo::VisualProjection {

namespace {

using BlockKind = MarkdownVisualProjection::BlockKind;

// Display text only, each two UTF-16 units with the space. The bullet stands for "-", "*" and "+"
// alike, and doneBox for both "[x]" and "[X]".
const QString bulletMarker = QStringLiteral(u"• ");
const QString openBox = QStringLiteral(u"☐ ");
const QString doneBox = QStringLiteral(u"☑ ");

bool isBlank(QStringView text)
{
    return trimmedWhiteSpace(text).isEmpty();
}

bool isSpacesOnly(QStringView text)
{
    return leadingSpaceCount(text) == text.size();
}

bool isQuoteLine(QStringView line)
{
    // Asks the renderer's own function, so that both agree on what counts as a quote line.
    return MarkdownRenderer::blockquoteLineContent(line).has_value();
}

bool isBullet(QChar c)
{
    return c == u'-' || c == u'*' || c == u'+';
}

// A strict marker line that may end a paragraph or a nested quote: at most three spaces, a body, and a bullet or
// the number 1.
bool isInterruptingMarkerLine(QStringView line)
{
    const std::optional<StrictListMarker> marker = strictListMarker(line);
    return marker && marker->indentation <= 3 && !marker->body.isEmpty() &&
           (isBullet(marker->marker) || marker->number == 1);
}

std::optional<qsizetype> listMarkerMatchLength(QStringView rest)
{
    const std::optional<RegularExpression> expression = cachedExpression(Patterns::listMarkerAndSpaces);
    if (!expression)
        return std::nullopt;
    // An error thrown while matching becomes none, as does a failed match, so the caller takes the
    // line for something other than a list line.
    try {
        const std::optional<RegularExpressionMatch> match = expression->firstMatch(rest);
        if (!match)
            return std::nullopt;
        return match->length();
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

// The lines of one list item of a nested list: the walk of `validateQuoteBody` step 3.
enum class ItemEnd { endOfLines, nextItem, listEnds, invalid };

} // namespace

bool arePlainPieces(const QList<InlinePiece>& pieces)
{
    for (const InlinePiece& piece : pieces) {
        if (!piece.isPlain())
            return false;
    }
    return true;
}

std::optional<qsizetype> firstNonBlankLine(const QStringList& texts)
{
    // An empty list gives none, just like a list of blank lines.
    for (qsizetype k = 0; k < texts.size(); ++k) {
        if (!isBlank(texts[k]))
            return k;
    }
    return std::nullopt;
}

// Works from left to right: indentation, marker, optional checkbox, body. Positions count from the
// start of the line given. In "  - [x] done" the indentation is 2, the marker with its space 2 and
// the checkbox with its space 4, so bodyStart is 8 and the body is "done".
std::optional<ParsedListLine> parseListLine(QStringView line, bool inQuote, InlineOracleSession& oracle)
{
    // The widths below count one column per character, which a tab would break.
    if (line.contains(u'\t') || line.contains(u'\r'))
        return std::nullopt;
    const qsizetype indent = leadingSpaceCount(line);
    if (indent > 64)
        return std::nullopt;
    const QStringView rest = line.sliced(indent);
    // Must come before the marker match, since a thematic break such as "* * *" also begins like a
    // bullet item.
    if (isThematicBreak(trimmedWhiteSpace(rest)))
        return std::nullopt;
    const std::optional<qsizetype> matched = listMarkerMatchLength(rest);
    if (!matched)
        return std::nullopt;
    const qsizetype w = *matched;
    ListLine list;
    list.indentation = int(indent);
    list.markerWidth = int(w);
    QString markerText;
    // isDigit also accepts digits of other scripts; the limit to ASCII keeps this test in line
    // with the loop below, which counts only 0 to 9.
    if (rest[0].isDigit() && rest[0].unicode() < 0x80) {
        qsizetype digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
            ++digits;
        list.kind = BlockKind::orderedList;
        bool ok = false;
        const qint64 number = rest.first(digits).toLongLong(&ok);
        // A number too large for qint64 leaves orderedNumber empty. projectListContainer then
        // keeps the typed marker instead of a running number.
        if (ok)
            list.orderedNumber = number;
        list.delimiter = rest[digits];
        markerText = rest.first(digits + 1).toString();
    } else {
        list.kind = BlockKind::unorderedList;
    }
    qsizetype v = w;
    if (rest.size() >= w + 3 && rest[w] == u'[' &&
        (rest[w + 1] == u' ' || rest[w + 1] == u'x' || rest[w + 1] == u'X') && rest[w + 2] == u']') {
        // A checkbox after a bullet needs a marker exactly two units wide, so a second space
        // before the bracket refuses the line.
        if (list.kind == BlockKind::unorderedList && w != 2)
            return std::nullopt;
        if (rest.size() > w + 3 && rest[w + 3] != u' ')
            return std::nullopt;
        list.checkbox = rest[w + 1] == u' ' ? openBox : doneBox;
        // Takes the three units of the box and the space after it; the minimum covers a line that
        // ends at the closing bracket.
        v = std::min(rest.size(), w + 4);
        const qsizetype further = leadingSpaceCount(rest.sliced(v));
        if (further > 3)
            return std::nullopt;
        // Up to three more spaces count as marker, not body. In "- [ ]   a" v goes from 6 to 8 and
        // the body is "a".
        v += further;
    }
    const QStringView body = rest.sliced(v);
    // A body that would itself start a block or underline a heading has no single-line form here,
    // so the line is refused.
    if (interruptsParagraph(body, false) || isSetextUnderline(trimmedWhiteSpace(body)))
        return std::nullopt;
    if (patternMatches(Patterns::blockStart, body).value_or(false))
        return std::nullopt;
    if (containsInlineBreakingUnit(body) || (!inQuote && pipeCount(body) > 1))
        return std::nullopt;
    std::optional<QList<InlinePiece>> pieces = scanInlinePieces(body.toString(), InlineContext::line, false, oracle);
    if (!pieces)
        return std::nullopt;
    list.bodyStart = int(indent + v);
    list.body = body.toString();
    // Provisional for ordered items: projectListContainer overwrites it when the typed number
    // could be read.
    list.displayMarker = (list.kind == BlockKind::orderedList ? markerText + u' ' : bulletMarker) + list.checkbox;
    return ParsedListLine{list, *pieces};
}

// Three passes: parse each line, derive depths from the indentation, then work out the numbers to
// show. Numbering needs the depths, so it has to come last. No lines give an empty result, not
// none.
std::optional<QList<ParsedListLine>> projectListContainer(const QStringList& lines, bool inQuote,
                                                          InlineOracleSession& oracle)
{
    QList<ParsedListLine> items;
    items.reserve(lines.size());
    for (const QString& line : lines) {
        std::optional<ParsedListLine> parsed = parseListLine(line, inQuote, oracle);
        if (!parsed)
            return std::nullopt;
        items.append(std::move(*parsed));
    }
    // Indices of the items still open above the current line, outermost first, with indentation
    // rising from bottom to top.
    std::vector<qsizetype> stack;
    for (qsizetype k = 0; k < items.size(); ++k) {
        ListLine& item = items[k].line;
        // Also removes an item of equal indentation, a sibling, so that what remains on top is the
        // parent.
        while (!stack.empty() && items[stack.back()].line.indentation >= item.indentation)
            stack.pop_back();
        if (stack.empty()) {
            if (item.indentation != 0)
                return std::nullopt;
            item.depth = 0;
        } else {
            const ListLine& parent = items[stack.back()].line;
            // A child must start exactly at its parent's content column: 2 under "- a", 4 under
            // "10. a". markerWidth leaves out a checkbox, so the column under "- [ ] a" is 2 as
            // well. A parent without text cannot have children.
            if (isSpacesOnly(parent.body) || item.indentation != parent.indentation + parent.markerWidth)
                return std::nullopt;
            // Concerns only a child on the line right after its parent, where the parent's text is
            // still an open paragraph. In CommonMark an empty item, or an ordered one not numbered
            // 1, cannot interrupt a paragraph, so "- a" followed by "  2. b" is refused.
            if (stack.back() == k - 1 &&
                (isSpacesOnly(item.body) || (item.kind == BlockKind::orderedList && item.orderedNumber != 1)))
                return std::nullopt;
            item.depth = parent.depth + 1;
        }
        stack.push_back(k);
    }
    // For each depth, the delimiter and the number last shown.
    QHash<int, std::pair<QChar, qint64>> numbers;
    for (ParsedListLine& parsed : items) {
        ListLine& item = parsed.line;
        // A shallower item closes the deeper lists, so their numbering must not carry on in a
        // later sublist.
        for (auto it = numbers.begin(); it != numbers.end();) {
            if (it.key() > item.depth)
                it = numbers.erase(it);
            else
                ++it;
        }
        if (item.kind == BlockKind::orderedList && item.orderedNumber && item.delimiter) {
            const auto remembered = numbers.constFind(item.depth);
            // Only the first number of a list counts: "1.", "1.", "5." show as 1, 2, 3. A
            // following "3)" has another delimiter, so it begins a new list at 3. The marker is
            // shown with a full stop for either delimiter.
            const qint64 display = remembered != numbers.constEnd() && remembered->first == *item.delimiter
                                       ? remembered->second + 1
                                       : *item.orderedNumber;
            numbers.insert(item.depth, {*item.delimiter, display});
            item.displayMarker = QString::number(display) + QStringLiteral(". ") + item.checkbox;
        } else if (item.kind == BlockKind::unorderedList) {
            // A bullet at the same depth ends the ordered list there, so the next ordered item
            // starts from its own number.
            numbers.remove(item.depth);
        }
    }
    return items;
}

// Counts the ">" marks and takes at most one space after each into the prefix. "> > a" gives depth
// 2, lastMarkerStart 2, prefixLength 4 and the body "a".
std::optional<QuoteLine> parseQuoteLine(QStringView line)
{
    if (line.contains(u'\t') || line.contains(u'\r') || line.contains(u'\n'))
        return std::nullopt;
    const qsizetype spaces = leadingSpaceCount(line);
    // The length test must precede the access to line[spaces], as an empty line or one of spaces
    // only has no character there.
    if (spaces > 3 || spaces >= line.size() || line[spaces] != u'>')
        return std::nullopt;
    QuoteLine quote;
    qsizetype i = spaces;
    while (i < line.size() && line[i] == u'>') {
        quote.lastMarkerStart = int(i);
        ++quote.depth;
        ++i;
        // Further spaces stay in the body, so in ">   > b" the second mark is not counted and the
        // depth is 1.
        if (i < line.size() && line[i] == u' ')
            ++i;
    }
    if (quote.depth < 1 || quote.depth > 8)
        return std::nullopt;
    quote.prefixLength = int(i);
    quote.body = line.sliced(i).toString();
    return quote;
}

// Walks the lines block by block, with the quote prefix already removed: blank line, nested quote,
// list or paragraph. Nested content is stripped of its prefix or indentation and checked by the
// same function. Each branch moves i forward, which ends the loop.
bool validateQuoteBody(const QStringList& contents, int depth)
{
    // Bounds the recursion. A nested quote adds one level and a list item two, so a list passes at
    // depth 29 but not at 30, where its items would be checked at 32.
    if (depth > 31)
        return false;
    const qsizetype n = contents.size();
    qsizetype i = 0;
    while (i < n) {
        const QString& line = contents[i];
        if (isBlank(line)) {
            ++i;
            continue;
        }
        if (isQuoteLine(line)) {
            QStringList nested;
            qsizetype j = i;
            for (; j < n; ++j) {
                const std::optional<QString> content = MarkdownRenderer::blockquoteLineContent(contents[j]);
                if (!content)
                    break;
                nested.append(*content);
            }
            // In CommonMark, plain text right below a quote can continue the quote's last
            // paragraph without a mark. Such a line is refused; a blank line or an interrupting
            // marker ends the quote clearly.
            if (j < n && !isBlank(contents[j]) && !isInterruptingMarkerLine(contents[j]))
                return false;
            if (!validateQuoteBody(nested, depth + 1))
                return false;
            i = j;
            continue;
        }
        if (const std::optional<StrictListMarker> first = strictListMarker(line); first && first->indentation <= 3) {
            if (depth == 31)
                return false;
            const bool ordered = first->number.has_value();
            qsizetype j = i;
            bool listEnded = false;
            while (!listEnded && j < n) {
                const std::optional<StrictListMarker> item = strictListMarker(contents[j]);
                // The first pass matches by construction, so j advances. A different marker
                // character leaves the loop, and the outer loop then reads that line as the start
                // of a new list.
                if (!item || item->indentation != first->indentation || item->marker != first->marker ||
                    item->number.has_value() != ordered)
                    break;
                QStringList collected{item->body};
                qsizetype k = j + 1;
                bool nextItem = false;
                while (k < n && !nextItem && !listEnded) {
                    const QString& next = contents[k];
                    if (isBlank(next)) {
                        // Looks past the blank lines. If the next text is indented into the item
                        // or carries a marker at the list's indentation, the list would go on
                        // across the gap, and that is refused. Otherwise the list ends here and
                        // the outer loop skips the blanks.
                        qsizetype m = k + 1;
                        while (m < n && isBlank(contents[m]))
                            ++m;
                        if (m < n) {
                            const std::optional<StrictListMarker> after = strictListMarker(contents[m]);
                            if (leadingSpaceCount(contents[m]) >= item->bodyStart ||
                                (after && after->indentation == first->indentation))
                                return false;
                        }
                        listEnded = true;
                    } else if (leadingSpaceCount(next) >= item->bodyStart) {
                        collected.append(next.sliced(item->bodyStart));
                        ++k;
                    } else {
                        // The line is indented less than the item's body. A marker at the list's
                        // own indentation starts the next item and a quote line ends the list;
                        // other text, or a marker at another indentation, is refused.
                        const std::optional<StrictListMarker> marker = strictListMarker(next);
                        if (marker && marker->indentation == first->indentation)
                            nextItem = true;
                        else if (marker && marker->indentation < first->indentation)
                            return false;
                        else if (isQuoteLine(next))
                            listEnded = true;
                        else
                            return false;
                    }
                }
                if (!validateQuoteBody(collected, depth + 2))
                    return false;
                j = k;
            }
            i = j;
            continue;
        }
        // The ending tests skip line i itself, because the branches above have already ruled on
        // it. That guarantees the paragraph takes at least one line.
        qsizetype j = i;
        for (; j < n; ++j) {
            const QString& next = contents[j];
            if (j > i && (isBlank(next) || isQuoteLine(next) || isInterruptingMarkerLine(next)))
                break;
            if (isComplexQuoteLine(next))
                return false;
        }
        i = j;
    }
    return true;
}

bool alertBodyHasStructure(const QStringList& contents, qsizetype first, qsizetype end, InlineOracleSession& oracle)
{
    // The range is half-open and cut off at the end of the list. parseListLine comes last, so its
    // inline scan runs only when the simpler tests found nothing.
    for (qsizetype k = first; k < end && k < contents.size(); ++k) {
        const QString& line = contents[k];
        if (isQuoteLine(line) || strictListMarker(line) ||
            patternMatches(Patterns::quoteListLike, line).value_or(false) || parseListLine(line, true, oracle))
            return true;
    }
    return false;
}

// Parses all lines first, then checks changes of depth, nesting within list runs and the borders
// between list and text, and finally scans the text lines. Inline pieces of text lines are filled
// in only by that last pass.
std::optional<QList<QuoteContainerLine>> projectQuoteContainer(const QStringList& lines, InlineOracleSession& oracle)
{
    QList<QuoteContainerLine> items;
    items.reserve(lines.size());
    for (const QString& line : lines) {
        std::optional<QuoteLine> quote = parseQuoteLine(line);
        if (!quote)
            return std::nullopt;
        QuoteContainerLine item;
        item.quote = *quote;
        if (std::optional<ParsedListLine> list = parseListLine(quote->body, true, oracle)) {
            item.list = list->line;
            item.pieces = list->pieces;
        } else if (!isPlainParagraphLine(quote->body)) {
            return std::nullopt;
        }
        items.append(std::move(item));
    }
    const qsizetype n = items.size();
    for (qsizetype k = 1; k < n; ++k) {
        // A line that drops to a lower depth must be empty. In CommonMark "> b" after ">> a" would
        // still belong to the inner paragraph, despite its single mark.
        if (items[k].quote.depth < items[k - 1].quote.depth && (items[k].list || !items[k].quote.body.isEmpty()))
            return std::nullopt;
    }
    for (qsizetype k = 0; k < n;) {
        if (!items[k].list) {
            ++k;
            continue;
        }
        qsizetype end = k;
        QStringList bodies;
        while (end < n && items[end].list) {
            // A list run may not change depth, since its bodies are checked together as one list.
            if (items[end].quote.depth != items[k].quote.depth)
                return std::nullopt;
            bodies.append(items[end].quote.body);
            ++end;
        }
        std::optional<QList<ParsedListLine>> projected = projectListContainer(bodies, true, oracle);
        if (!projected)
            return std::nullopt;
        for (qsizetype m = k; m < end; ++m) {
            // Replaces the first parse with the version that has depth and running number. Offsets
            // such as bodyStart count from the quote's body, so a position in the source line also
            // needs prefixLength.
            items[m].list = (*projected)[m - k].line;
            items[m].pieces = (*projected)[m - k].pieces;
        }
        k = end;
    }
    bool inListRegion = false;
    for (qsizetype k = 0; k < n; ++k) {
        const QuoteContainerLine& item = items[k];
        if (item.list) {
            // Text directly above at the same depth is an open paragraph, which an empty item or
            // an ordered one not numbered 1 cannot interrupt. "> a" followed by "> 2. b" is
            // refused.
            if (k > 0 && !items[k - 1].list && !items[k - 1].quote.body.isEmpty() &&
                items[k - 1].quote.depth == item.quote.depth &&
                (item.list->body.isEmpty() ||
                 (item.list->kind == BlockKind::orderedList && item.list->orderedNumber != 1)))
                return std::nullopt;
            inListRegion = true;
            continue;
        }
        if (item.quote.body.isEmpty() || !inListRegion)
            continue;
        // Text after a list needs an empty quote line in between and no leading space, or it could
        // still belong to the last item. inListRegion is set only by an earlier item, so k - 1 is
        // valid here.
        if (items[k - 1].list || item.quote.body.startsWith(u' '))
            return std::nullopt;
        inListRegion = false;
    }
    for (qsizetype k = 0; k < n;) {
        if (items[k].list) {
            ++k;
            continue;
        }
        // Groups neighbouring text lines of one depth into a paragraph; an empty line forms a
        // group of its own.
        qsizetype end = k + 1;
        if (!items[k].quote.body.isEmpty()) {
            while (end < n && !items[end].list && !items[end].quote.body.isEmpty() &&
                   items[end].quote.depth == items[k].quote.depth)
                ++end;
        }
        // A paragraph of several lines is scanned in the quote context, a single line in the line
        // context.
        const InlineContext context = end - k > 1 ? InlineContext::quote : InlineContext::line;
        for (qsizetype m = k; m < end; ++m) {
            const std::optional<QuoteLine> again = parseQuoteLine(lines[m]);
            if (!again || !isPlainParagraphLine(again->body) || containsInlineBreakingUnit(again->body))
                return std::nullopt;
            std::optional<QList<InlinePiece>> pieces = scanInlinePieces(again->body, context, false, oracle);
            if (!pieces)
                return std::nullopt;
            items[m].pieces = *pieces;
        }
        k = end;
    }
    return items;
}

// Applies the checks of the last pass of projectQuoteContainer to one line, with the context
// chosen by the caller. It does not look at neighbouring lines, so the caller has to know which
// context fits.
std::optional<std::pair<QuoteLine, QList<InlinePiece>>> plainLineInlinePieces(QStringView line, InlineContext context,
                                                                              InlineOracleSession& oracle)
{
    const std::optional<QuoteLine> quote = parseQuoteLine(line);
    if (!quote || !isPlainParagraphLine(quote->body) || containsInlineBreakingUnit(quote->body))
        return std::nullopt;
    std::optional<QList<InlinePiece>> pieces = scanInlinePieces(quote->body, context, false, oracle);
    if (!pieces)
        return std::nullopt;
    return std::make_pair(*quote, *pieces);
}

} // namespace lumaroo::VisualProjection
