#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace lumaroo::MarkdownListEditingCommand {

// Why a list command refuses; the order is part of the contract.
enum class UnsupportedReason {
    invalidSelection,
    selectionReplacement,
    notListItem,
    ambiguousContainer,
    unsupportedInlineContent,
    syntaxBoundary,
    orderedNumberOverflow,
    notTaskItem,
    containerTooLarge,
    noPreviousSibling,
    alreadyTopLevel,
    wouldReparentNeighbor,
    nestedOrderedStartRequiresOne,
    emptyNestedStart,
    parentSplitHasChildren,
    mixedLineEndings,
};

// The fixed English sentence shown wherever the refusal is reported by its own message.
QString message(UnsupportedReason reason);

template <typename T> using Result = std::variant<T, UnsupportedReason>;

// Limits that keep every command proportional to the list around the caret, not to the document.
inline constexpr qsizetype maximumContainerLines = 1024;
inline constexpr qsizetype maximumContainerSpan = 65536;
inline constexpr int maximumIndent = 64;

using Range = ProjectionRange;

struct Line {
    Range range;  // the whole source line, without its line break
    QString text; // inside a quote, the text after the prefix
    bool operator==(const Line&) const = default;
};

// One list line without its prefix and indentation; offsets are relative to `lineText`.
struct Item {
    QString lineText;
    QString marker; // marker with the spaces after it
    std::optional<QString> orderedDigits;
    std::optional<QChar> orderedDelimiter;
    QString markerSpacing;
    std::optional<qsizetype> checkboxOffset;
    qsizetype bodyStart = 0;
    qsizetype bodyProjectionStart = 0;
    std::optional<MarkdownVisualProjection> bodyProjection;
    bool isEmpty = true;
    bool operator==(const Item&) const = default;
};

struct TreeItem {
    Line line;
    int indent = 0;
    Item item;
    std::optional<qsizetype> parent;
    bool operator==(const TreeItem&) const = default;
};

struct Context {
    Line line; // the caret line, whole, with its quote prefix
    Item item;
    int indent = 0;
    QList<TreeItem> tree;
    qsizetype selected = 0;
    Range container; // with the line break after the last line when there is one
    QString prefix;
};

Result<Item> parseItem(QStringView text);
bool isATXHeadingLine(QStringView line);
bool isThematicBreakLine(QStringView line);
bool isStructuralBoundary(QStringView line);
bool isContainerBoundary(QStringView line, QStringView prefix);
std::optional<QList<Line>> stripContainerPrefix(const QList<Line>& lines, QStringView prefix);
Result<QList<TreeItem>> buildTree(const QList<Line>& lines);
Result<Context> makeContext(const MarkdownVisualProjection& projection, qsizetype location, qsizetype length,
                            bool allowsSelection);

// The line of `source` that holds `location`, without its line break.
Line lineAt(QStringView source, qsizetype location);

// The block that a caret line belongs to and the quote prefix its container lines share; steps shared by
// `makeContext` and `prepareIndentation`.
struct CaretBlock {
    MarkdownVisualProjection::Block block;
    QString prefix;
};
Result<CaretBlock> caretBlock(const MarkdownVisualProjection& projection, const Line& caretLine);

// The container around the caret line: gathered, checked past its end, stripped of its prefix and built into a tree.
struct Container {
    QList<Line> lines; // without the prefix
    QList<TreeItem> tree;
    qsizetype selected = 0;
    Range range;
};
Result<Container> gatherContainer(QStringView source, const Line& caretLine, const QString& prefix);

} // namespace lumaroo::MarkdownListEditingCommand
