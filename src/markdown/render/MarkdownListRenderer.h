#pragma once

#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/render/MarkdownRenderContext.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// Top-level lists are flat: one level, one item per line. A list stays open across blank lines and footnote
// definition lines and closes at any other line, or at an item of another kind or marker.
enum class ListKind { none, bullet, taskBullet, ordered };

struct OpenListState {
    ListKind kind = ListKind::none;
    QChar marker; // the bullet character, or the delimiter "." or ")" of an ordered list; null when none is open

    bool operator==(const OpenListState&) const = default;
};

// A task item's box and the text after it.
struct TaskItem {
    bool isChecked = false;
    QString text;

    bool operator==(const TaskItem&) const = default;
};

struct OrderedListItem {
    QString content;
    int number = 0;
    QChar delimiter;

    bool operator==(const OrderedListItem&) const = default;
};

// The task box of an item text ("[ ]", "[x]" or "[X]" and the rest), or none.
std::optional<TaskItem> parseTaskItem(QStringView itemText);

// Appends the closing tag of the open list, without a paragraph gap, and forgets the list.
void closeOpenList(OpenListState& list, RenderedBlocks& output);

// The opening tag of a bullet list.
QString listOpenTag(int sourceLine, bool isTaskList);

// The HTML inside an li element: a task box and the rendered text, or the rendered text alone.
QString renderListItemBody(const QString& itemText, RenderContext* context);
// The same for an item whose task box the caller has parsed already (`parseTaskItem` of the item text).
QString renderListItemBody(const QString& itemText, const std::optional<TaskItem>& task, RenderContext* context);

// Digits (one to nine), "." or ")", then nothing or a space or tab and further blanks that are skipped; the content
// is the rest of the line.
std::optional<OrderedListItem> parseOrderedListItem(QStringView line);

// The li element of a top-level bullet item (the task class for a task item) or ordered item.
QString renderListItem(int sourceLine, const QString& body, bool isTaskItem);

} // namespace lumaroo::MarkdownRenderer
