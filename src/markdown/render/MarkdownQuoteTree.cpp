/*
 * Turns the lines of a block quote into a tree of paragraphs, nested quotes and lists, then
 * renders that tree to HTML. Parsing is mutually recursive: parseExplicitQuoteNodes hands a list
 * to parseQuoteListItems, which cuts the item indent and passes each item's lines back. The list
 * parser advances the caller's position, so the two must agree on which lines are consumed. A
 * nullopt from a nested call is passed up by its callers, so one unsupported line discards the
 * whole tree. Source lines are computed as a first line plus an index, which requires one entry in
 * `lines` per source line.
 */
#include "markdown/render/MarkdownQuoteTree.h"

#include "markdown/syntax/MarkdownBlockPatterns.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/render/MarkdownListRenderer.h"
#include "markdown/render/MarkdownQuoteRenderer.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

namespace {

bool isBlank(QStringView line)
{
    return trimmedWhiteSpace(line).isEmpty();
}

// Tabs end the count, so a line that starts with a tab has indent 0 here. Paragraph lines with
// tabs are turned away in quoteLineNeedsFallback.
qsizetype leadingSpaceCount(QStringView line)
{
    qsizetype count = 0;
    while (count < line.size() && line[count] == u' ') {
        ++count;
    }
    return count;
}

// A marker line that may interrupt a paragraph or end a nested quote: a top-level bullet or a list numbered 1, with
// text after the marker.
bool isInterruptingMarker(const std::optional<QuoteListMarker>& marker)
{
    return marker && marker->indent <= 3 && !marker->body.isEmpty() && (!marker->start || *marker->start == 1);
}

// A changed bullet or delimiter starts a new list: "- a" then "* b" gives two lists, as does "1.
// a" then "2) b". The numbers are not compared, so "1." followed by "7." stays one list.
bool continuesTheList(const std::optional<QuoteListMarker>& marker, const QuoteListMarker& first)
{
    return marker && marker->indent == first.indent && marker->marker == first.marker &&
           marker->start.has_value() == first.start.has_value();
}

bool consistsOfSetextCharacters(QStringView text)
{
    // Without this test the loop would answer true for empty text. A mix such as "=-" also counts.
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c != u'=' && c != u'-') {
            return false;
        }
    }
    return true;
}

// A bare prefix test: "#tag" matches although no space follows the mark, and the quote then falls
// back.
bool beginsWithBlockSyntax(QStringView trimmed)
{
    static const char16_t* const prefixes[] = {u"#", u"```", u"~~~", u"$$", u"<", u"[!", u"[^", u"|"};
    for (const char16_t* prefix : prefixes) {
        if (trimmed.startsWith(QStringView(prefix))) {
            return true;
        }
    }
    return false;
}

// The contents of the run of quote lines at `position` (advanced past it).
QStringList collectQuoteRun(const QStringList& lines, qsizetype& position)
{
    QStringList contents;
    while (position < lines.size()) {
        std::optional<QString> content = blockquoteLineContent(lines[position]);
        if (!content) {
            break;
        }
        contents.append(std::move(*content));
        ++position;
    }
    return contents;
}

// Where an item ends: the next sibling, a quote line, or a blank line followed by something that is neither more of
// this item nor a sibling. Answers false when the item continues in a way the tree cannot render.
enum class ItemLineVerdict { continues, ends, unsupported };

ItemLineVerdict classifyItemLine(const QStringList& lines, qsizetype position, const QuoteListMarker& marker)
{
    const QString& line = lines[position];
    // For "- a" contentIndent is 2, so "  b" belongs to the item; the caller cuts those two spaces
    // before parsing it.
    if (leadingSpaceCount(line) >= marker.contentIndent) {
        return ItemLineVerdict::continues;
    }
    if (!isBlank(line)) {
        const std::optional<QuoteListMarker> other = parseQuoteListMarker(line);
        // A marker at the same indent ends the item even if its character differs. The caller then
        // decides with continuesTheList whether it is a sibling or opens another list.
        if (other && other->indent == marker.indent) {
            return ItemLineVerdict::ends;
        }
        if ((!other || other->indent > marker.indent) && blockquoteLineContent(line)) {
            return ItemLineVerdict::ends;
        }
        // Reached by unindented text below the item, a lazy continuation, and by markers at an
        // irregular indent, such as " - b" under "- a": its indent 1 is neither the sibling's 0
        // nor the content's 2.
        return ItemLineVerdict::unsupported;
    }
    // The blank lines are looked past but not consumed, since `position` is a copy here.
    // parseExplicitQuoteNodes skips them once the list has ended.
    qsizetype next = position;
    while (next < lines.size() && isBlank(lines[next])) {
        ++next;
    }
    if (next == lines.size()) {
        return ItemLineVerdict::ends;
    }
    const std::optional<QuoteListMarker> following = parseQuoteListMarker(lines[next]);
    // Loose lists and items of several paragraphs are not rendered by the tree.
    if (leadingSpaceCount(lines[next]) >= marker.contentIndent || (following && following->indent == marker.indent)) {
        return ItemLineVerdict::unsupported;
    }
    return ItemLineVerdict::ends;
}

QString listHTML(const ExplicitQuoteNode::List& list, RenderContext* context)
{
    // Known only after the loop, which is why the opening tag is built after the items. A single
    // task item is enough to mark an unordered list; the ordered branch does not use the flag.
    bool hasTaskItem = false;
    QStringList items;
    items.reserve(qsizetype(list.items.size()));
    for (const QuoteListItem& item : list.items) {
        hasTaskItem = hasTaskItem || item.isTask;
        items.append(
            renderListItem(item.sourceLine, renderQuoteNodes(item.nodes, context, true).join(u'\n'), item.isTask));
    }
    QString openTag;
    QString closeTag;
    if (!list.marker.start) {
        openTag = listOpenTag(list.sourceLine, hasTaskItem);
        closeTag = QStringLiteral("</ul>");
    } else {
        // HTML numbers an ordered list from 1 by default, so the attribute is written for other
        // values: "3." gives start="3".
        const QString startAttribute = *list.marker.start == 1
                                           ? QString()
                                           : QStringLiteral(" start=\"") + QString::number(*list.marker.start) + u'"';
        openTag = QStringLiteral("<ol") + startAttribute + QStringLiteral(" data-source-line=\"") +
                  QString::number(list.sourceLine) + QStringLiteral("\">");
        closeTag = QStringLiteral("</ol>");
    }
    return openTag + u'\n' + items.join(u'\n') + u'\n' + closeTag;
}

// Line breaks inside a paragraph become single spaces. Hard breaks would be lost here, but
// quoteLineNeedsFallback has already rejected lines ending in two spaces or a backslash.
QString joinedParagraphText(const QStringList& lines)
{
    QStringList parts;
    parts.reserve(lines.size());
    for (const QString& line : lines) {
        parts.append(trimmedWhiteSpace(line).toString());
    }
    return parts.join(u' ');
}

} // namespace

std::optional<ExplicitQuoteNodes> parseExplicitQuoteNodes(const QStringList& lines, int firstSourceLine, int depth)
{
    // A nested quote uses one level of depth, a nested list two, because parseQuoteListItems and
    // the parse of its item contents each add one.
    if (depth > maximumQuoteTreeDepth) {
        return std::nullopt;
    }
    ExplicitQuoteNodes nodes;
    qsizetype position = 0;
    // Each pass consumes at least one line or returns, which is what ends the loop. "a", "- b", ">
    // c" becomes a paragraph, a list and a quote.
    while (position < lines.size()) {
        const QString& line = lines[position];
        if (isBlank(line)) {
            ++position;
            continue;
        }
        if (blockquoteLineContent(line)) {
            const qsizetype runStart = position;
            const QStringList contents = collectQuoteRun(lines, position);
            // The run must be followed by the end, a blank line or a marker that can interrupt a
            // paragraph. "> a" followed by "2. b" gives up, because a list numbered 2 does not
            // interrupt.
            if (position < lines.size() && !isBlank(lines[position]) &&
                !isInterruptingMarker(parseQuoteListMarker(lines[position]))) {
                return std::nullopt; // a lazy continuation after a nested quote
            }
            const int sourceLine = firstSourceLine + int(runStart);
            std::optional<ExplicitQuoteNodes> children = parseExplicitQuoteNodes(contents, sourceLine, depth + 1);
            if (!children) {
                return std::nullopt;
            }
            nodes.push_back({ExplicitQuoteNode::Quote{std::move(*children), sourceLine}});
            continue;
        }
        // A marker indented by four or more spaces opens no list here. It reaches the paragraph
        // branch, where quoteLineNeedsFallback rejects that indent.
        if (const std::optional<QuoteListMarker> marker = parseQuoteListMarker(line); marker && marker->indent <= 3) {
            const int sourceLine = firstSourceLine + int(position);
            std::optional<std::vector<QuoteListItem>> items =
                parseQuoteListItems(lines, position, *marker, firstSourceLine, depth + 1);
            if (!items) {
                return std::nullopt;
            }
            nodes.push_back({ExplicitQuoteNode::List{*marker, std::move(*items), sourceLine}});
            continue;
        }
        QStringList paragraph;
        while (position < lines.size()) {
            const QString& candidate = lines[position];
            // After "a", the line "2. b" stays in the paragraph while "- b" ends it. A lone "-"
            // does not interrupt either, but then fails the fallback test below as a possible
            // setext underline.
            if (isBlank(candidate) || blockquoteLineContent(candidate) ||
                (!paragraph.isEmpty() && isInterruptingMarker(parseQuoteListMarker(candidate)))) {
                break;
            }
            if (quoteLineNeedsFallback(candidate)) {
                return std::nullopt;
            }
            paragraph.append(candidate);
            ++position;
        }
        nodes.push_back({ExplicitQuoteNode::Paragraph{std::move(paragraph)}});
    }
    return nodes;
}

std::optional<std::vector<QuoteListItem>> parseQuoteListItems(const QStringList& lines, qsizetype& position,
                                                              const QuoteListMarker& firstMarker, int firstSourceLine,
                                                              int depth)
{
    if (depth > maximumQuoteTreeDepth) {
        return std::nullopt;
    }
    std::vector<QuoteListItem> items;
    while (position < lines.size()) {
        const std::optional<QuoteListMarker> marker = parseQuoteListMarker(lines[position]);
        // Compared with the first marker of the list. The first pass matches because `position` is
        // still on that marker's line, so at least one item is read.
        if (!continuesTheList(marker, firstMarker)) {
            break;
        }
        const qsizetype itemIndex = position;
        QStringList itemLines{marker->body};
        ++position;
        while (position < lines.size()) {
            // Judged by this item's own marker, because content columns differ within a list: 3
            // for "9." but 4 for "10.".
            const ItemLineVerdict verdict = classifyItemLine(lines, position, *marker);
            if (verdict == ItemLineVerdict::unsupported) {
                return std::nullopt;
            }
            if (verdict == ItemLineVerdict::ends) {
                break;
            }
            itemLines.append(lines[position].mid(marker->contentIndent));
            ++position;
        }
        const int sourceLine = firstSourceLine + int(itemIndex);
        std::optional<ExplicitQuoteNodes> children = parseExplicitQuoteNodes(itemLines, sourceLine, depth + 1);
        if (!children) {
            return std::nullopt;
        }
        items.push_back(QuoteListItem{std::move(*children), sourceLine, parseTaskItem(marker->body).has_value()});
    }
    return items;
}

std::optional<QuoteListMarker> parseQuoteListMarker(QStringView line)
{
    const qsizetype indent = leadingSpaceCount(line);
    const QStringView rest = line.mid(indent);
    // Tested before the bullets, since "- - -" would otherwise be read as an item with the text "-
    // -".
    if (rest.isEmpty() || isThematicBreakLine(rest)) {
        return std::nullopt;
    }
    QuoteListMarker marker;
    qsizetype length = 0;
    if (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') {
        marker.marker = rest[0];
        length = 1;
    } else {
        qsizetype digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') {
            ++digits;
        }
        // Nine digits at most keeps the number within int: 999999999 fits, while ten digits might
        // not. The size test must come before rest[digits] is read.
        if (digits == 0 || digits > 9 || digits >= rest.size() || (rest[digits] != u'.' && rest[digits] != u')')) {
            return std::nullopt;
        }
        marker.marker = rest[digits];
        marker.start = rest.first(digits).toInt();
        length = digits + 1;
    }
    const QStringView after = rest.mid(length);
    if (!after.isEmpty()) {
        // A space is required after the marker, so "-a" and "1.5" are not markers. A marker at the
        // end of the line is accepted with an empty body.
        if (after[0] != u' ') {
            return std::nullopt;
        }
        const QStringView body = after.mid(1);
        // contentIndent assumes exactly one space after the marker, so "-  a" is refused rather
        // than given a wrong column.
        if (!body.isEmpty() && isSpaceOrTab(body[0])) {
            return std::nullopt;
        }
        marker.body = body.toString();
    }
    marker.indent = int(indent);
    // For "  12. x" the indent is 2 and the marker length 3, so the text starts at column 6,
    // counted from 0.
    marker.contentIndent = int(indent + length + 1);
    return marker;
}

bool quoteLineNeedsFallback(QStringView line)
{
    // The line resembles a list item but parseQuoteListMarker refused it, so the tree has no exact
    // form for it.
    if (!parseQuoteListMarker(line) && firstBlockPatternMatch(BlockPatterns::quoteListLike, line)) {
        return true;
    }
    // Indents are counted in spaces, which a tab would upset. The two line endings mark hard
    // breaks, which joinedParagraphText would turn into plain spaces.
    if (line.contains(u'\t') || line.endsWith(u"  ") || line.endsWith(u'\\')) {
        return true;
    }
    // Tested on the untrimmed line, and for later lines of a paragraph as well as its first.
    if (leadingSpaceCount(line) >= 4) {
        return true;
    }
    const QStringView trimmed = trimmedWhiteSpace(line);
    return beginsWithBlockSyntax(trimmed) || consistsOfSetextCharacters(trimmed) ||
           firstBlockPatternMatch(BlockPatterns::quoteLinkReference, trimmed).has_value() ||
           isThematicBreakLine(trimmed);
}

QStringList renderQuoteNodes(const ExplicitQuoteNodes& nodes, RenderContext* context, bool isListItemContent)
{
    QStringList rendered;
    rendered.reserve(qsizetype(nodes.size()));
    for (const ExplicitQuoteNode& node : nodes) {
        rendered.append(renderQuoteNode(node, context, isListItemContent));
    }
    return rendered;
}

QString renderQuoteNode(const ExplicitQuoteNode& node, RenderContext* context, bool isListItemContent)
{
    if (const auto* paragraph = std::get_if<ExplicitQuoteNode::Paragraph>(&node.value)) {
        const QString text = joinedParagraphText(paragraph->lines);
        return isListItemContent ? renderListItemBody(text, context) : quoteParagraphHTML(text, context);
    }
    if (const auto* quote = std::get_if<ExplicitQuoteNode::Quote>(&node.value)) {
        // The flag is reset to false, so paragraphs of a quote inside a list item are rendered as
        // quote paragraphs again. listHTML sets it to true for its items.
        return blockquoteHTML(renderQuoteNodes(quote->children, context, false), quote->sourceLine);
    }
    // The two other alternatives returned above. A new one needs its own branch, or std::get
    // throws here.
    return listHTML(std::get<ExplicitQuoteNode::List>(node.value), context);
}

} // namespace lumaroo::MarkdownRenderer
