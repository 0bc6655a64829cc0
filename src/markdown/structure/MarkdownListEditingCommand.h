#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/structure/MarkdownListItemModel.h"

#include <optional>
#include <variant>

namespace lumaroo::MarkdownListEditingCommand {

// The structural list keys of both editors, planned as one source patch each; nothing here edits anything.
// Positions are UTF-16 units of the projection's source.

enum class Operation { continueItem, exitList, toggleTask, indentItem, outdentItem };

struct EditPlan {
    DocumentTextPatch patch;
    Range selectionAfter;
    Operation operation = Operation::continueItem;
    // The part of the document whose presentation may change (the whole list); absent when only the edited line
    // changes.
    std::optional<Range> presentationChangeRange;
    bool operator==(const EditPlan&) const = default;
};

using Outcome = std::variant<EditPlan, UnsupportedReason>;

Outcome prepareEnter(const MarkdownVisualProjection& projection, qsizetype location, qsizetype length);
Outcome prepareIndentation(const MarkdownVisualProjection& projection, qsizetype location, qsizetype length,
                           bool outdent);
Outcome prepareToggleTask(const MarkdownVisualProjection& projection, qsizetype location, qsizetype length);

// Whether the plan can be applied to the document's bytes without changing any line ending. Throws what the
// buffer's `bufferText` and `makeRawPatch` throw.
bool planKeepsRawLineBreaks(const EditPlan& plan, const MarkdownDocumentBuffer& buffer);

// Whether the visual editor can show the patched document without falling back to source.
bool canPresentNatively(const EditPlan& plan, const MarkdownVisualProjection& before,
                        const MarkdownVisualProjection& after);

// Tab or Shift-Tab on the document text: the same outcome as `prepareIndentation` over the text's projection, but
// a caret line that cannot be a list item is refused before any projection is built, so that Tab stays cheap on
// plain lines of a long document.
Outcome prepareIndentation(const QString& text, qsizetype location, qsizetype length, bool outdent);

// Whether a line could be a list item at all; what Tab checks first so that it stays cheap on other lines.
bool looksLikeListItem(QStringView lineWithoutPrefix);
// The same test for the line that holds `location`, read directly and through its quote body.
bool caretLineMayBeListItem(QStringView source, qsizetype location);

std::optional<QString> nextItemPrefix(const Item& item);
bool isSplitPoint(qsizetype column, const Item& item);
enum class LineBreakKind { lf, crlf, cr };
QList<LineBreakKind> lineBreakKinds(QByteArrayView bytes);

} // namespace lumaroo::MarkdownListEditingCommand
