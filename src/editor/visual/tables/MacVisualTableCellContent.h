#pragma once

#include "editor/visual/VisualAttributedString.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextFormat>

#include <optional>

class QPainter;

namespace lumaroo {

// The colours a table is drawn in, from the palette of the view that shows it.
struct MacVisualTableColors {
    QColor label;
    QColor link;
    QColor codeBackground;
    QColor separator;
    QColor accent;

    bool operator==(const MacVisualTableColors&) const = default;
    static MacVisualTableColors fromPalette(const QPalette& palette);
};

// The text of one grid cell of a table drawn in the visual editor, with its column's alignment. The colours a run
// needs beyond the label colour are marked, not written: the table is measured once per font, while the colours
// follow the view's palette each time it is drawn.
struct MacVisualTableCellText {
    enum Property : int {
        linkColored = QTextFormat::UserProperty + 60,    // bool: drawn in the link colour
        codeBackground = QTextFormat::UserProperty + 61, // bool: drawn over the code background
    };

    VisualAttributedString text;
    Qt::Alignment alignment = Qt::AlignLeft;

    bool isEmpty() const { return text.length() == 0; }
    bool operator==(const MacVisualTableCellText&) const = default;
};

// The cell texts of one table built for one font, with what the grid's layout needs to know about them.
struct MacVisualTableCellContent {
    QFont font;
    // One text per row and column; every row has as many cells as the widest row.
    QList<QList<MacVisualTableCellText>> cells;
    // Per column, the widest of its non-empty cells set on one line (rounded up); 0 when all are empty.
    QList<qreal> naturalWidths;
    qreal lineHeight = 0;

    bool operator==(const MacVisualTableCellContent&) const = default;

    // The cells come from the table's rendered HTML when it has the table's shape, else from its Markdown cells.
    static MacVisualTableCellContent make(const MarkdownVisualProjection::Table& table, const QFont& font);
};

// The inner HTML of each rendered cell of a Markdown table, row by row; none when the rendering is not a table of
// exactly the shape of `markdownRows`.
std::optional<QList<QStringList>> htmlTableCells(const QString& markdown, const QList<QStringList>& markdownRows);

// One cell's inline HTML as formatted text: emphasis, code, math, links and superscripts as formats, line breaks,
// images and media as short placeholders, figure captions only under media; every other tag is dropped.
MacVisualTableCellText tableCellAttributedText(const QString& html, const QFont& font, bool isHeader,
                                               MarkdownVisualProjection::Table::Alignment alignment);

// The named entities the renderer writes and numeric ones; "&amp;" last, so that an escaped entity stays text. Not
// the pasted-HTML converter's decoder: a cell keeps a no-break space and an invalid reference as written.
QString decodeTableCellEntities(const QString& text);

// A raw Markdown cell made safe to read as HTML: it shows exactly as typed.
QString escapedMarkdownCell(const QString& cell);

// The size of a cell's text set in lines of at most `width`, each line's leading included, rounded up.
QSizeF measuredCellText(const MacVisualTableCellText& cell, qreal width);
// Draws a cell's text set in lines of `rect`'s width from `rect`'s top left.
void drawCellText(QPainter* painter, const MacVisualTableCellText& cell, const QRectF& rect,
                  const MacVisualTableColors& colors);

} // namespace lumaroo
