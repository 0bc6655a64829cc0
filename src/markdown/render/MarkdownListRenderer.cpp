/*
 * Recognises the markers of list items and builds the HTML for them, one line at a time. Nothing
 * is remembered between calls: the caller owns the OpenListState and the output blocks, and
 * closeOpenList changes both. A body from renderListItemBody is meant to be finished HTML before
 * it goes to renderListItem, which inserts it as it stands, without escaping.
 */
#include "markdown/render/MarkdownListRenderer.h"

#include "markdown/render/MarkdownInlineRenderer.h"
#include "markdown/syntax/MarkdownBlockPatterns.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

std::optional<TaskItem> parseTaskItem(QStringView itemText)
{
    // The pattern is anchored on "["; most items are turned away before a regex is run.
    if (!itemText.startsWith(u'[')) {
        return std::nullopt;
    }
    const auto match = firstBlockPatternMatch(BlockPatterns::taskItem, itemText);
    if (!match) {
        return std::nullopt;
    }
    // Box content other than "x" or "X" that the pattern lets through counts as unchecked.
    const QStringView box = match->capturedView(itemText, 1);
    return TaskItem{box == u"x" || box == u"X", match->captured(itemText, 2)};
}

void closeOpenList(OpenListState& list, RenderedBlocks& output)
{
    switch (list.kind) {
    case ListKind::none:
        // With no list open the output stays untouched, so callers need not test the state first.
        return;
    case ListKind::bullet:
    case ListKind::taskBullet:
        output.append(QStringLiteral("</ul>"));
        break;
    case ListKind::ordered:
        output.append(QStringLiteral("</ol>"));
        break;
    }
    // Without this reset a second call would append the closing tag again.
    list = OpenListState{};
}

QString listOpenTag(int sourceLine, bool isTaskList)
{
    return (isTaskList ? QStringLiteral("<ul class=\"task-list\" data-source-line=\"")
                       : QStringLiteral("<ul data-source-line=\"")) +
           QString::number(sourceLine) + QStringLiteral("\">");
}

QString renderListItemBody(const QString& itemText, RenderContext* context)
{
    return renderListItemBody(itemText, parseTaskItem(itemText), context);
}

QString renderListItemBody(const QString& itemText, const std::optional<TaskItem>& task, RenderContext* context)
{
    if (!task) {
        return renderInline(itemText, context);
    }
    const QString box = task->isChecked ? QStringLiteral("☑") : QStringLiteral("☐");
    return QStringLiteral("<span class=\"task-checkbox\" aria-hidden=\"true\">") + box + QStringLiteral("</span> ") +
           renderInline(task->text, context);
}

std::optional<OrderedListItem> parseOrderedListItem(QStringView line)
{
    qsizetype digits = 0;
    while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9') {
        ++digits;
    }
    // Nine digits reach at most 999999999, which fits an int, so the conversion below cannot
    // overflow. The last test keeps line[digits] in range for a line of digits alone, such as
    // "2024".
    if (digits == 0 || digits >= 10 || digits == line.size()) {
        return std::nullopt;
    }
    const QChar delimiter = line[digits];
    if (delimiter != u'.' && delimiter != u')') {
        return std::nullopt;
    }
    qsizetype contentStart = digits + 1;
    // "12." at the end of the line is an item with empty content, while "3.5 km" is turned away at
    // the "5".
    if (contentStart < line.size()) {
        if (!isSpaceOrTab(line[contentStart])) {
            return std::nullopt;
        }
        while (contentStart < line.size() && isSpaceOrTab(line[contentStart])) {
            ++contentStart;
        }
    }
    // For "7)  tea" contentStart moves from 2 to 4, giving content "tea", number 7 and delimiter
    // ")".
    return OrderedListItem{line.mid(contentStart).toString(), line.first(digits).toInt(), delimiter};
}

QString renderListItem(int sourceLine, const QString& body, bool isTaskItem)
{
    return (isTaskItem ? QStringLiteral("<li class=\"task-list-item\" data-source-line=\"")
                       : QStringLiteral("<li data-source-line=\"")) +
           QString::number(sourceLine) + QStringLiteral("\">") + body + QStringLiteral("</li>");
}

} // namespace lumaroo::MarkdownRenderer
