/*
 * Turns the Markdown list around a caret into a tree of items that list commands can work on, or
 * refuses with an UnsupportedReason. makeContext checks the selection, finds the caret's line and
 * block, and passes the block's quote prefix to gatherContainer. That grows the container line by
 * line in both directions, strips the prefix and hands the lines to buildTree, which runs
 * parseItem on each one. The first refusal ends the work and is passed up to the caller. Line
 * ranges stay offsets into the whole source throughout, while item offsets count from after the
 * prefix and indentation.
 */
#include "markdown/structure/MarkdownListItemModel.h"

#include "markdown/projection/ContainerProjection.h"
#include "markdown/projection/LineClassification.h"
#include "markdown/structure/ScalarBoundary.h"
#include "markdown/syntax/CodeFenceScanner.h"

#include <algorithm>

namespace lumaroo::MarkdownListEditingCommand {

using Projection = MarkdownVisualProjection;
using BlockKind = Projection::BlockKind;

// The switch has no default case, so a compiler can warn when a new reason lacks a sentence. The
// return after it yields an empty string for a value outside the enum.
QString message(UnsupportedReason reason)
{
    switch (reason) {
    case UnsupportedReason::invalidSelection:
        return QStringLiteral("Place the cursor inside a list item and try again.");
    case UnsupportedReason::selectionReplacement:
        return QStringLiteral("Place the cursor in one list item; its nested items will move with it.");
    case UnsupportedReason::notListItem:
        return QStringLiteral("This command needs a supported list item.");
    case UnsupportedReason::ambiguousContainer:
        return QStringLiteral(
            "This list has continuation lines or ambiguous indentation. Edit its Markdown in Source.");
    case UnsupportedReason::unsupportedInlineContent:
        return QStringLiteral("This list contains unsupported Markdown. Edit its Markdown in Source.");
    case UnsupportedReason::syntaxBoundary:
        return QStringLiteral("Place the cursor in the plain text of this list item.");
    case UnsupportedReason::orderedNumberOverflow:
        return QStringLiteral("The next list number would exceed nine digits.");
    case UnsupportedReason::notTaskItem:
        return QStringLiteral("Place the cursor in a task list item.");
    case UnsupportedReason::containerTooLarge:
        return QStringLiteral("This list exceeds the structural editing limit. Edit its Markdown in Source.");
    case UnsupportedReason::noPreviousSibling:
        return QStringLiteral("The first item at this level cannot be indented. It needs a preceding sibling.");
    case UnsupportedReason::alreadyTopLevel:
        return QStringLiteral("This item is already at the outermost list level.");
    case UnsupportedReason::wouldReparentNeighbor:
        return QStringLiteral("Moving this item would change another item's parent. Move the last sibling first.");
    case UnsupportedReason::nestedOrderedStartRequiresOne:
        return QStringLiteral(
            "A new nested numbered list must start at 1. Change its number in Source before indenting it.");
    case UnsupportedReason::emptyNestedStart:
        return QStringLiteral("An empty item cannot start a nested list. Add text before indenting it.");
    case UnsupportedReason::parentSplitHasChildren:
        return QStringLiteral("This item has nested children. Press Return at the end to add a sibling after them, "
                              "or edit its Markdown in Source.");
    case UnsupportedReason::mixedLineEndings:
        return QStringLiteral("Moving this item would change existing line endings. Adjust individual lines in "
                              "Source until exact multi-line moves are supported.");
    }
    return {};
}

namespace {

// Narrower than QChar::isDigit, which also accepts digits of other scripts; those cannot form a
// Markdown list number.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// True for empty text as well, so a missing body and a body of spaces are treated alike. Tabs do
// not count.
bool isAllSpaces(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; });
}

qsizetype leadingSpaces(QStringView text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == u' ')
        ++n;
    return n;
}

// A whole body that would itself read as a list marker or a heading marker.
bool isMarkerOnlyBody(QStringView trimmed)
{
    if (trimmed == u"-" || trimmed == u"+" || trimmed == u"*")
        return true;
    if (!trimmed.isEmpty() && trimmed.size() <= 6 &&
        std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c == u'#'; }))
        return true;
    // For "12." this gives 2 digits and a size of 3, which matches; "12.5" has size 4 and does
    // not. The size test also keeps trimmed[digits] in bounds.
    const qsizetype digits = std::find_if_not(trimmed.begin(), trimmed.end(), isAsciiDigit) - trimmed.begin();
    return digits >= 1 && digits <= 9 && trimmed.size() == digits + 1 &&
           (trimmed[digits] == u'.' || trimmed[digits] == u')');
}

// Compares the value and not the spelling, so "01" counts as one too.
bool isOrderedNumberOne(const Item& item)
{
    return item.orderedDigits && item.orderedDigits->toLongLong() == 1;
}

} // namespace

// Expects a line whose quote prefix and indentation are already removed. For "12. [x] done" the
// marker is "12. ", checkboxOffset is 5 (the x itself) and bodyStart is 8.
Result<Item> parseItem(QStringView text)
{
    // The shortest item is a marker and one space. With tabs refused, each unit of spacing is one
    // column, so string lengths can serve as widths later on.
    if (text.size() < 2 || text.contains(u'\r') || text.contains(u'\t'))
        return UnsupportedReason::notListItem;
    Item item;
    item.lineText = text.toString();
    qsizetype markerEnd = 0;
    if (text[0] == u'-' || text[0] == u'+' || text[0] == u'*') {
        markerEnd = 1;
    } else {
        const qsizetype digits = std::find_if_not(text.begin(), text.end(), isAsciiDigit) - text.begin();
        // A line made up of digits alone has digits equal to its size; that test must come before
        // text[digits] is read.
        if (digits < 1 || digits > 9 || digits >= text.size() || (text[digits] != u'.' && text[digits] != u')'))
            return UnsupportedReason::notListItem;
        item.orderedDigits = text.first(digits).toString();
        item.orderedDelimiter = text[digits];
        markerEnd = digits + 1;
    }
    // A marker with no space after it, as in "-a", is not an item. More than four spaces would
    // make the body indented code in Markdown.
    const qsizetype spacing = leadingSpaces(text.sliced(markerEnd));
    if (spacing < 1 || spacing > 4)
        return UnsupportedReason::notListItem;
    item.marker = text.first(markerEnd + spacing).toString();
    item.markerSpacing = text.sliced(markerEnd, spacing).toString();

    qsizetype p = markerEnd + spacing;
    item.bodyStart = p;
    // The closing bracket must be followed by a space or the end of the line, so "[x]y" stays
    // ordinary body text.
    if (text.size() - p >= 3 && text[p] == u'[' &&
        (text[p + 1] == u' ' || text[p + 1] == u'x' || text[p + 1] == u'X') && text[p + 2] == u']' &&
        (p + 3 == text.size() || text[p + 3] == u' ')) {
        item.checkboxOffset = p + 1;
        // Skips the one space after the checkbox when there is one; at the end of the line
        // bodyStart equals the size of the text, which leaves an empty body.
        item.bodyStart = p + 3 + (p + 3 < text.size() ? 1 : 0);
    }

    const QStringView body = text.sliced(item.bodyStart);
    item.bodyProjectionStart = item.bodyStart;
    // An empty item is valid but gets no bodyProjection, so code that reads the projection must
    // check isEmpty or the optional first.
    if (isAllSpaces(body)) {
        item.isEmpty = true;
        return item;
    }
    item.isEmpty = false;
    // Four or more leading spaces would read as indented code once the body is projected on its
    // own.
    const qsizetype bodySpaces = leadingSpaces(body);
    if (bodySpaces > 3)
        return UnsupportedReason::unsupportedInlineContent;
    item.bodyProjectionStart = item.bodyStart + bodySpaces;
    if (isMarkerOnlyBody(VisualProjection::trimmedSpacesAndTabs(body)))
        return UnsupportedReason::unsupportedInlineContent;
    // The body is projected without its marker and must come out as exactly one paragraph with no
    // source blocks. Offsets in this projection count from bodyProjectionStart, not from the start
    // of the line.
    Projection projection(text.sliced(item.bodyProjectionStart).toString());
    if (projection.blocks.size() != 1 || projection.blocks[0].kind != BlockKind::paragraph ||
        projection.sourceBlockCount() != 0)
        return UnsupportedReason::unsupportedInlineContent;
    item.bodyProjection = std::move(projection);
    return item;
}

// Stricter than Markdown: the heading must start at the first column and have text after the
// hashes. "## a" counts, while "##", "## " and " ## a" do not.
bool isATXHeadingLine(QStringView line)
{
    if (line.isEmpty() || line[0] == u' ' || line[0] == u'\t')
        return false;
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6 || i + hashes >= line.size() || line[i + hashes] != u' ')
        return false;
    return !line.sliced(i + hashes + 1).trimmed().isEmpty();
}

bool isThematicBreakLine(QStringView line)
{
    return VisualProjection::isRuleLine(line);
}

bool isStructuralBoundary(QStringView line)
{
    if (isATXHeadingLine(line) || isThematicBreakLine(line))
        return true;
    if (leadingIndentWidth(line) > 3)
        return false;
    // The state starts closed on each call, so the test is whether the line could open a fence. A
    // bare closing fence passes too, because by itself it looks like an opening one.
    CodeFenceState fresh;
    return scanCodeFenceLine(line.trimmed(), fresh);
}

bool isContainerBoundary(QStringView line, QStringView prefix)
{
    if (line.isEmpty())
        return true;
    if (prefix.isEmpty())
        return isStructuralBoundary(line);
    // A line without the prefix ends the container only if it is a quote line with a blank body.
    // Other such lines are reported as part of the container, which later makes
    // stripContainerPrefix fail and the command refuse instead of cutting the list short.
    if (!line.startsWith(prefix)) {
        const std::optional<Projection::QuoteLine> quote = VisualProjection::parseQuoteLine(line);
        return quote && isAllSpaces(quote->body);
    }
    const QStringView rest = line.sliced(prefix.size());
    return isAllSpaces(rest) || isStructuralBoundary(rest);
}

// All or nothing: one line without the prefix gives no result. Only the text is shortened; each
// range still covers the whole source line, so with a prefix the range is longer than the text.
std::optional<QList<Line>> stripContainerPrefix(const QList<Line>& lines, QStringView prefix)
{
    if (prefix.isEmpty())
        return lines;
    QList<Line> stripped;
    stripped.reserve(lines.size());
    for (const Line& line : lines) {
        if (!line.text.startsWith(prefix))
            return std::nullopt;
        stripped.append({line.range, line.text.sliced(prefix.size())});
    }
    return stripped;
}

// Accepts a line as a child only when its indentation equals the parent's indentation plus the
// parent's marker width. Below "- a" a child starts at column 2, below "10. a" at column 4; other
// columns are refused, not rounded.
Result<QList<TreeItem>> buildTree(const QList<Line>& lines)
{
    QList<TreeItem> tree;
    // Indexes into tree of the current chain of ancestors, outermost first, with strictly growing
    // indentation.
    QList<qsizetype> open;
    for (const Line& line : lines) {
        // lineAt cuts only at the line feed, so a line with a CRLF ending still carries its CR and
        // is refused here.
        if (line.text.contains(u'\t') || line.text.contains(u'\r'))
            return UnsupportedReason::ambiguousContainer;
        const qsizetype indent = leadingSpaces(line.text);
        if (indent > maximumIndent)
            return UnsupportedReason::containerTooLarge;
        Result<Item> parsed = parseItem(QStringView(line.text).sliced(indent));
        // Inside a container, a line that is not an item is a continuation or something else the
        // tree cannot hold, so the container is at fault and not the caret's position.
        if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&parsed))
            return *reason == UnsupportedReason::notListItem ? UnsupportedReason::ambiguousContainer : *reason;
        TreeItem treeItem{line, int(indent), std::get<Item>(std::move(parsed)), std::nullopt};
        // Closes siblings and deeper items, which leaves the nearest item with less indentation as
        // the parent candidate.
        while (!open.isEmpty() && tree[open.last()].indent >= indent)
            open.removeLast();
        if (open.isEmpty()) {
            // Only the first line can fail here: the root sits at column 0, and a later indented
            // line never removes it from the chain.
            if (indent != 0)
                return UnsupportedReason::ambiguousContainer;
        } else {
            const TreeItem& parent = tree[open.last()];
            if (parent.item.isEmpty || indent != parent.indent + parent.item.marker.size())
                return UnsupportedReason::ambiguousContainer;
            // The parent is the item just before this one, so this is its first child. In Markdown
            // an empty item, or a number other than 1, cannot interrupt the parent's paragraph and
            // would be read as its text. Later children are free of both rules.
            if (open.last() == tree.size() - 1) {
                if (treeItem.item.isEmpty)
                    return UnsupportedReason::emptyNestedStart;
                if (treeItem.item.orderedDigits && !isOrderedNumberOne(treeItem.item))
                    return UnsupportedReason::nestedOrderedStartRequiresOne;
            }
            treeItem.parent = open.last();
        }
        tree.append(std::move(treeItem));
        open.append(tree.size() - 1);
    }
    return tree;
}

Line lineAt(QStringView source, qsizetype location)
{
    // Location 0 needs its own case because lastIndexOf takes -1 as "search from the end". A
    // location on a line feed belongs to the line it ends: in "a\nb", 0 and 1 give "a" and 2 gives
    // "b".
    const qsizetype start = location == 0 ? 0 : source.lastIndexOf(u'\n', location - 1) + 1;
    qsizetype end = source.indexOf(u'\n', location);
    if (end < 0)
        end = source.size();
    return {{start, end - start}, source.sliced(start, end - start).toString()};
}

Result<CaretBlock> caretBlock(const Projection& projection, const Line& caretLine)
{
    // Picks the last block that starts at or before the caret line. The binary search relies on
    // the blocks being ordered by source location.
    const auto after = std::upper_bound(
        projection.blocks.begin(), projection.blocks.end(), caretLine.range.location,
        [](qsizetype location, const Projection::Block& block) { return location < block.sourceRange.location; });
    if (after == projection.blocks.begin())
        return UnsupportedReason::notListItem;
    const Projection::Block& block = *(after - 1);
    const bool isList = block.kind == BlockKind::unorderedList || block.kind == BlockKind::orderedList;
    // A list that the projection kept as source for this reason is let through; whether it can be
    // edited is settled later by parsing its lines.
    const bool isComplexList = block.kind == BlockKind::source && block.fallbackReason == u"complex-list-source";
    if (!isList && !isComplexList)
        return UnsupportedReason::notListItem;
    CaretBlock result{block, {}};
    if (block.quoteDepth) {
        const std::optional<Projection::QuoteLine> quote = VisualProjection::parseQuoteLine(caretLine.text);
        // The prefix is taken exactly as the caret line spells it, and the other container lines
        // must begin with the same text.
        if (!quote || quote->depth != *block.quoteDepth)
            return UnsupportedReason::notListItem;
        result.prefix = caretLine.text.first(quote->prefixLength);
    }
    return result;
}

// Collects lines up to a boundary on each side, then looks past the end for text that might still
// belong to the last item. The limits are tested before a line is added, so an oversized list is
// refused without being read in full.
Result<Container> gatherContainer(QStringView source, const Line& caretLine, const QString& prefix)
{
    QList<Line> lines{caretLine};
    while (lines.first().range.location > 0) {
        // One before a line's start is the line feed of the line above, which lineAt counts as
        // part of that line.
        const Line previous = lineAt(source, lines.first().range.location - 1);
        if (isContainerBoundary(previous.text, prefix))
            break;
        // The lines below are not known yet, so the span is measured to the end of the caret line;
        // the downward loop measures from the final start.
        if (lines.size() >= maximumContainerLines ||
            caretLine.range.end() - previous.range.location > maximumContainerSpan)
            return UnsupportedReason::containerTooLarge;
        lines.prepend(previous);
    }
    const qsizetype start = lines.first().range.location;
    while (lines.last().range.end() < source.size()) {
        const Line next = lineAt(source, lines.last().range.end() + 1);
        if (isContainerBoundary(next.text, prefix))
            break;
        if (lines.size() >= maximumContainerLines || next.range.end() - start > maximumContainerSpan)
            return UnsupportedReason::containerTooLarge;
        lines.append(next);
    }
    // A non-boundary line after blank lines that is indented would continue an item: the container is not ours.
    qsizetype position = lines.last().range.end();
    while (position < source.size()) {
        const Line next = lineAt(source, position + 1);
        // Skipped boundary lines count towards the span as well, which bounds this scan when many
        // blank lines follow the list.
        if (next.range.end() - start > maximumContainerSpan)
            return UnsupportedReason::containerTooLarge;
        if (!isContainerBoundary(next.text, prefix)) {
            const auto indented = [](QStringView text) {
                return !text.isEmpty() && (text[0] == u' ' || text[0] == u'\t');
            };
            if (indented(next.text) || (!prefix.isEmpty() && next.text.startsWith(prefix) &&
                                        indented(QStringView(next.text).sliced(prefix.size()))))
                return UnsupportedReason::ambiguousContainer;
            break;
        }
        position = next.range.end();
    }
    std::optional<QList<Line>> stripped = stripContainerPrefix(lines, prefix);
    if (!stripped)
        return UnsupportedReason::ambiguousContainer;
    Result<QList<TreeItem>> tree = buildTree(*stripped);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&tree))
        return *reason;
    Container container;
    container.lines = std::move(*stripped);
    container.tree = std::get<QList<TreeItem>>(std::move(tree));
    // Stripping changed the texts but not the ranges, so the range is what identifies the caret
    // line.
    const auto selected = std::find_if(container.tree.begin(), container.tree.end(),
                                       [&](const TreeItem& item) { return item.line.range == caretLine.range; });
    if (selected == container.tree.end())
        return UnsupportedReason::invalidSelection;
    container.selected = selected - container.tree.begin();
    const qsizetype end = lines.last().range.end();
    // Takes in the line feed after the last line if there is one. For "- a\n- b" at the start of a
    // longer source, end is 7 and the length is 8.
    container.range = {start, end - start + (end < source.size() ? 1 : 0)};
    return container;
}

Result<Context> makeContext(const Projection& projection, qsizetype location, qsizetype length, bool allowsSelection)
{
    const QString& source = projection.source;
    // Must come first: lineAt and the sums below rely on a location and length that lie inside the
    // source.
    if (!isValidSelection(location, length, source))
        return UnsupportedReason::invalidSelection;
    if (length > 0 && !allowsSelection)
        return UnsupportedReason::selectionReplacement;
    const Line caretLine = lineAt(source, location);
    // A selection has to stay within one line, so one that includes the line break is refused.
    if (location + length > caretLine.range.end())
        return UnsupportedReason::selectionReplacement;
    // gatherContainer tests the limits only for lines it adds, so the caret line's own length is
    // tested here.
    if (caretLine.range.length > maximumContainerSpan)
        return UnsupportedReason::containerTooLarge;
    Result<CaretBlock> found = caretBlock(projection, caretLine);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&found))
        return *reason;
    const CaretBlock& block = std::get<CaretBlock>(found);
    // The nearest block above may end before the caret line does; then the line is not fully part
    // of that list.
    if (block.block.sourceRange.end() < caretLine.range.end())
        return UnsupportedReason::ambiguousContainer;
    Result<Container> gathered = gatherContainer(source, caretLine, block.prefix);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&gathered))
        return *reason;
    Container& container = std::get<Container>(gathered);
    const TreeItem& selected = container.tree[container.selected];
    // A selection must start in the body. For "> - a" the sum is 2 + 0 + 2, so it may start at
    // offset 4 of the line. A bare caret may also stand in the marker.
    if (length > 0 &&
        location < caretLine.range.location + block.prefix.size() + selected.indent + selected.item.bodyStart)
        return UnsupportedReason::syntaxBoundary;
    // Braced initializers run left to right, so the item and indent are copied out of the tree
    // before the tree is moved. Keep that order.
    return Context{caretLine,          selected.item,   selected.indent, std::move(container.tree),
                   container.selected, container.range, block.prefix};
}

} // namespace lumaroo::MarkdownListEditingCommand
