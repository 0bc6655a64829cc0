/*
 * Plans Enter, indentation and checkbox toggling for list items, and checks finished plans against
 * raw bytes and projections. Planning reads the caret's line through its quote prefix and places
 * the item in a tree of its list, where indentation decides the parent. Enter leaves the list,
 * outdents or adds an item, depending on whether the item is empty and how deep it sits.
 * Indentation shifts an item with everything nested below it and builds the tree again to prove
 * that no other item changed its parent. Refusals travel as values through the result variants,
 * and each step returns the first one it meets.
 */
#include "markdown/structure/MarkdownListEditingCommand.h"

#include "markdown/projection/ContainerProjection.h"
#include "markdown/structure/ScalarBoundary.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lumaroo::MarkdownListEditingCommand {

using Projection = MarkdownVisualProjection;

namespace {

// Its successor, 999'999'999, is the last number that fits the nine digits a list marker may have.
constexpr qint64 largestContinuedNumber = 999'999'998;

// Keeps a split from tearing apart a character made of several UTF-16 units, such as an emoji or a
// letter with a combining accent. The two ends of the text always count as boundaries.
bool isGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    return finder.isAtBoundary();
}

bool isPlainBodyRun(const Projection::Run& run)
{
    return run.style == Projection::RunStyle::body && run.isEditable && !run.isInlineCode && !run.isItalic &&
           !run.isStrikethrough && !run.linkDestination;
}

DocumentTextPatch makePatch(const QString& source, qsizetype location, qsizetype length, QString replacement)
{
    return {{location, length}, source.sliced(location, length), std::move(replacement)};
}

// The items after `index` that are nested below it.
qsizetype subtreeEnd(const QList<TreeItem>& tree, qsizetype index)
{
    // Relies on document order: descendants follow their ancestor directly, and the first item
    // indented no deeper ends the subtree.
    qsizetype end = index + 1;
    while (end < tree.size() && tree[end].indent > tree[index].indent)
        ++end;
    return end;
}

// A negative shift cuts characters off the front, so the line must have at least that many leading
// spaces. Outdenting meets this, since it cuts no more than the moved item's own indent and nested
// lines are indented deeper.
QString shiftedLine(const QString& text, int shift)
{
    return shift >= 0 ? QString(shift, u' ') + text : text.sliced(-shift);
}

} // namespace

// Gives the marker for the item after this one, or nothing when the number cannot grow further.
std::optional<QString> nextItemPrefix(const Item& item)
{
    QString next;
    if (item.orderedDigits) {
        const qint64 number = item.orderedDigits->toLongLong();
        if (number > largestContinuedNumber)
            return std::nullopt;
        // The old digit count is the minimum width, so "007" is followed by "008" and "9" by "10".
        next = QStringLiteral("%1").arg(number + 1, int(item.orderedDigits->size()), 10, QChar(u'0')) +
               *item.orderedDelimiter + item.markerSpacing;
    } else {
        next = item.marker;
    }
    // The new item starts unchecked, whatever the state of the old one.
    if (item.checkboxOffset)
        next += QStringLiteral("[ ] ");
    return next;
}

// The column counts from the start of the item's text, behind quote prefix and indent.
bool isSplitPoint(qsizetype column, const Item& item)
{
    if (!isGraphemeBoundary(item.lineText, column))
        return false;
    // Accepted without looking at runs, because the body then goes whole to one side and no styled
    // stretch is cut.
    if (column == item.bodyStart || column == item.lineText.size())
        return true;
    if (!item.bodyProjection)
        return false;
    // The body has a projection of its own, whose offsets begin at its start.
    const qsizetype offset = column - item.bodyProjectionStart;
    return std::any_of(item.bodyProjection->runs.begin(), item.bodyProjection->runs.end(), [&](const auto& run) {
        return isPlainBodyRun(run) && run.sourceRange.location <= offset && offset <= run.sourceRange.end();
    });
}

// A quick test on characters alone: "-" and "12) x" pass, while "-a" and a number of ten digits do
// not. Behind the marker a space or the end of the line counts, a tab does not.
bool looksLikeListItem(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    const QStringView rest = line.sliced(i);
    const auto spaceOrEnd = [&](qsizetype at) { return at == rest.size() || rest[at] == u' '; };
    if (rest.isEmpty())
        return false;
    if (rest[0] == u'-' || rest[0] == u'+' || rest[0] == u'*')
        return spaceOrEnd(1);
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    return digits >= 1 && digits <= 9 && digits < rest.size() && (rest[digits] == u'.' || rest[digits] == u')') &&
           spaceOrEnd(digits + 1);
}

bool caretLineMayBeListItem(QStringView source, qsizetype location)
{
    const Line line = lineAt(source, location);
    if (looksLikeListItem(line.text))
        return true;
    const std::optional<Projection::QuoteLine> quote = VisualProjection::parseQuoteLine(line.text);
    // "> - a" fails the direct test because of its ">", and passes here through the body "- a".
    return quote && looksLikeListItem(quote->body);
}

Outcome prepareIndentation(const Projection& projection, qsizetype location, qsizetype length, bool outdent)
{
    const QString& source = projection.source;
    if (!isValidSelection(location, length, source))
        return UnsupportedReason::invalidSelection;
    const Line caretLine = lineAt(source, location);
    Result<CaretBlock> found = caretBlock(projection, caretLine);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&found))
        return *reason;
    const QString prefix = std::get<CaretBlock>(found).prefix;
    // The test skips the quote prefix, and it precedes the selection check, so a selection that
    // starts on an ordinary line is reported as not being a list item.
    if (!looksLikeListItem(QStringView(caretLine.text).sliced(prefix.size())))
        return UnsupportedReason::notListItem;
    if (length > 0)
        return UnsupportedReason::selectionReplacement;
    // Refuses a very long line before the surrounding list is gathered.
    if (caretLine.range.length > maximumContainerSpan)
        return UnsupportedReason::containerTooLarge;
    Result<Container> gathered = gatherContainer(source, caretLine, prefix);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&gathered))
        return *reason;
    const Container& container = std::get<Container>(gathered);
    const QList<TreeItem>& tree = container.tree;
    const qsizetype moving = container.selected;
    const qsizetype end = subtreeEnd(tree, moving);

    int shift = 0;
    std::optional<qsizetype> newParent;
    if (outdent) {
        if (!tree[moving].parent)
            return UnsupportedReason::alreadyTopLevel;
        const TreeItem& parent = tree[*tree[moving].parent];
        // The item lands at its parent's indent and becomes that parent's sibling: from indent 4
        // below a parent at 2, the shift is -2.
        shift = parent.indent - tree[moving].indent;
        newParent = parent.parent;
    } else {
        // Searches upwards past nested items for the nearest one with the same indent and parent;
        // that one becomes the new parent.
        qsizetype sibling = moving - 1;
        while (sibling >= 0 &&
               !(tree[sibling].indent == tree[moving].indent && tree[sibling].parent == tree[moving].parent))
            --sibling;
        if (sibling < 0)
            return UnsupportedReason::noPreviousSibling;
        if (tree[sibling].item.isEmpty)
            return UnsupportedReason::ambiguousContainer;
        // The width of the sibling's marker brings the item under the sibling's text, so a marker
        // of two units shifts by 2.
        shift = int(tree[sibling].item.marker.size());
        newParent = sibling;
    }

    // The tree lines and the container lines are the same lines in the same order.
    QList<Line> shifted = container.lines;
    // Nested lines move by the same amount and so keep their place below the item.
    for (qsizetype i = moving; i < end; ++i)
        shifted[i].text = shiftedLine(shifted[i].text, shift);
    Result<QList<TreeItem>> rebuilt = buildTree(shifted);
    // The list was readable before the shift, so an ambiguity found now was caused by it.
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&rebuilt))
        return *reason == UnsupportedReason::ambiguousContainer ? UnsupportedReason::wouldReparentNeighbor : *reason;
    const QList<TreeItem>& newTree = std::get<QList<TreeItem>>(rebuilt);
    // The moved item must have the intended parent and the others their old one. Outdenting the
    // first of two siblings, for example, can leave the second one below it, which is refused
    // here.
    for (qsizetype i = 0; i < tree.size(); ++i) {
        if (newTree[i].parent != (i == moving ? newParent : tree[i].parent))
            return UnsupportedReason::wouldReparentNeighbor;
    }

    QStringList replacement;
    // The shift worked on text without the quote prefix, so the prefix goes back in front of each
    // line.
    for (qsizetype i = moving; i < end; ++i)
        replacement.append(prefix + shifted[i].text);
    const qsizetype start = tree[moving].line.range.location;
    const qsizetype stop = tree[end - 1].line.range.end();
    EditPlan plan;
    plan.patch = makePatch(source, start, stop - start, replacement.join(u'\n'));
    // A caret in the removed indent would fall before the line: with the line at 10, a shift of -4
    // and the caret at 12, it is held at 10.
    plan.selectionAfter = {std::max(start, location + shift), 0};
    plan.operation = outdent ? Operation::outdentItem : Operation::indentItem;
    plan.presentationChangeRange = container.range;
    return plan;
}

Outcome prepareIndentation(const QString& text, qsizetype location, qsizetype length, bool outdent)
{
    if (!isValidSelection(location, length, text))
        return UnsupportedReason::invalidSelection;
    // Needs a valid location, hence the order of the two checks.
    if (!caretLineMayBeListItem(text, location))
        return UnsupportedReason::notListItem;
    return prepareIndentation(Projection(text), location, length, outdent);
}

Outcome prepareEnter(const Projection& projection, qsizetype location, qsizetype length)
{
    Result<Context> made = makeContext(projection, location, length, false);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&made))
        return *reason;
    const Context& context = std::get<Context>(made);
    const QString& source = projection.source;
    const Item& item = context.item;
    // Turns the document offset into a column of the item's text, the measure in which bodyStart
    // is given.
    const qsizetype column = location - context.line.range.location - context.prefix.size() - context.indent;
    if (column < item.bodyStart)
        return UnsupportedReason::syntaxBoundary;

    // An empty top-level item gives up its marker and keeps its quote: "> - " becomes ">", and
    // without a quote the line becomes empty.
    if (item.isEmpty && context.indent == 0) {
        QString replacement = context.prefix;
        if (replacement.endsWith(u' '))
            replacement.chop(1);
        EditPlan plan;
        plan.patch = makePatch(source, context.line.range.location, context.line.range.length, replacement);
        plan.selectionAfter = {context.line.range.location + replacement.size(), 0};
        plan.operation = Operation::exitList;
        return plan;
    }
    // An empty nested item moves one level up instead, so repeated Enter climbs out of the list
    // step by step.
    if (item.isEmpty)
        return prepareIndentation(projection, location, length, true);

    if (!isSplitPoint(column, item))
        return UnsupportedReason::syntaxBoundary;
    const QString tail = item.lineText.sliced(column);
    // Behind a new marker, so much space could turn the text into an indented code block.
    if (tail.startsWith(QStringLiteral("    ")) || tail.startsWith(u'\t'))
        return UnsupportedReason::syntaxBoundary;
    const std::optional<QString> next = nextItemPrefix(item);
    if (!next)
        return UnsupportedReason::orderedNumberOverflow;
    // Both halves must still read as list items: what stays on the line and what moves to the new
    // one.
    if (std::holds_alternative<UnsupportedReason>(parseItem(QStringView(item.lineText).first(column))) ||
        std::holds_alternative<UnsupportedReason>(parseItem(*next + tail)))
        return UnsupportedReason::syntaxBoundary;
    const QString inserted = u'\n' + context.prefix + QString(context.indent, u' ') + *next;

    const qsizetype descendantsEnd = subtreeEnd(context.tree, context.selected);
    EditPlan plan;
    plan.operation = Operation::continueItem;
    // Without nested items the split happens at the caret. In "1. ab" with the caret at 4, "\n2. "
    // is inserted and the caret moves to 8, before the "b".
    if (descendantsEnd == context.selected + 1) {
        plan.patch = {{location, 0}, {}, inserted};
        plan.selectionAfter = {location + inserted.size(), 0};
        return plan;
    }
    // The new item goes behind the nested ones, so text after the caret would have to jump over
    // them.
    if (!tail.isEmpty())
        return UnsupportedReason::parentSplitHasChildren;
    // Inserting after the last descendant keeps the nested items with their present parent. The
    // container range is recorded because the edit lies away from the caret's line.
    const qsizetype at = context.tree[descendantsEnd - 1].line.range.end();
    plan.patch = {{at, 0}, {}, inserted};
    plan.selectionAfter = {at + inserted.size(), 0};
    plan.presentationChangeRange = context.container;
    return plan;
}

// Swaps a single character for another, so the selection stays valid and is returned unchanged.
Outcome prepareToggleTask(const Projection& projection, qsizetype location, qsizetype length)
{
    Result<Context> made = makeContext(projection, location, length, true);
    if (const UnsupportedReason* reason = std::get_if<UnsupportedReason>(&made))
        return *reason;
    const Context& context = std::get<Context>(made);
    if (!context.item.checkboxOffset)
        return UnsupportedReason::notTaskItem;
    const qsizetype at =
        context.line.range.location + context.prefix.size() + context.indent + *context.item.checkboxOffset;
    const QChar state = projection.source[at];
    EditPlan plan;
    // A space becomes "x"; any other state, such as "X", becomes a space.
    plan.patch = makePatch(projection.source, at, 1, state == u' ' ? QStringLiteral("x") : QStringLiteral(" "));
    plan.selectionAfter = {location, length};
    plan.operation = Operation::toggleTask;
    return plan;
}

QList<LineBreakKind> lineBreakKinds(QByteArrayView bytes)
{
    QList<LineBreakKind> kinds;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            kinds.append(LineBreakKind::lf);
        } else if (bytes[i] == '\r') {
            // A CR followed by LF is one break, and the LF is skipped so that it is not counted
            // again: "a\r\nb\rc\n" yields crlf, cr, lf.
            const bool pair = i + 1 < bytes.size() && bytes[i + 1] == '\n';
            kinds.append(pair ? LineBreakKind::crlf : LineBreakKind::cr);
            i += pair ? 1 : 0;
        }
    }
    return kinds;
}

bool planKeepsRawLineBreaks(const EditPlan& plan, const MarkdownDocumentBuffer& buffer)
{
    // Indentation is the operation that rewrites several lines at once, joined with "\n"; the
    // others pass without a look at the buffer.
    if (plan.operation != Operation::indentItem && plan.operation != Operation::outdentItem)
        return true;
    const DocumentTextRange& range = plan.patch.range;
    // A buffer whose text differs from what the plan expects is refused before any bytes are
    // compared.
    if (buffer.bufferText(range.location, range.length) != plan.patch.expectedText)
        return false;
    // The raw patch is made on a copy, so the caller's buffer stays as it is.
    MarkdownDocumentBuffer scratch = buffer;
    const std::optional<MarkdownDocumentBuffer::RawPatch> raw =
        scratch.makeRawPatch(range.location, range.length, plan.patch.replacementText);
    if (!raw)
        return true;
    // Number, kind and order must match, so a CRLF that would turn into LF fails the check.
    return lineBreakKinds(raw->expectedBytes) == lineBreakKinds(raw->replacementBytes);
}

// Picks the region whose presentation may differ, either the edited line or the recorded
// container, and lets the old projection compare the rest with the new one.
bool canPresentNatively(const EditPlan& plan, const Projection& before, const Projection& after)
{
    const Range patchRange{plan.patch.range.location, plan.patch.range.length};
    // Ranges refer to the text before the edit and must lie within it.
    const auto inside = [&](Range range) {
        return range.location >= 0 && range.length >= 0 && range.end() <= before.sourceUTF16Count;
    };
    if (!inside(patchRange))
        return false;
    // Continuing an item counts as a line edit only without a recorded range; with one, the new
    // item was placed behind nested items.
    const bool usesLine = (plan.operation == Operation::continueItem && !plan.presentationChangeRange) ||
                          plan.operation == Operation::exitList || plan.operation == Operation::toggleTask;
    if (usesLine) {
        // Leaving the list and toggling record no range, so a plan that carries one does not fit
        // its operation.
        if (plan.operation != Operation::continueItem && plan.presentationChangeRange)
            return false;
        const Line line = lineAt(before.source.flat(), patchRange.location);
        return before.preservesPresentation(line.range, patchRange, plan.patch.replacementText, after, false);
    }
    // Indentation, and continuing behind nested items, cannot be judged without the container.
    if (!plan.presentationChangeRange)
        return false;
    const Range region = *plan.presentationChangeRange;
    // The patch must lie inside the region, or a change outside it would go unchecked.
    if (!inside(region) || patchRange.location < region.location || patchRange.end() > region.end())
        return false;
    return before.preservesPresentation(region, patchRange, plan.patch.replacementText, after, true);
}

} // namespace lumaroo::MarkdownListEditingCommand
