/*
 * Turns a table's cell texts into a grid of whole-pixel columns and wrapped rows, and paints that
 * grid. compute() settles the column widths first, since a row's height depends on how its texts
 * wrap in them, and stores the offsets that painting needs. draw() then only reads the stored
 * layout: it asks visibleRows() which rows meet the clip and draws their texts, the grid lines and
 * the selection frame. Both take the same padding off a column, so a text is drawn in the width it
 * was measured in.
 */
#include "editor/visual/tables/MacVisualTableCellLayout.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace lumaroo {

namespace {

// The minimum times the number of columns never exceeds the available width, so shrinkToFit() can
// reach that width without taking a column below its minimum.
struct ColumnBounds {
    qreal available = 0;
    qreal minimum = 0;
    qreal maximum = 0;
};

// Every column gives up width in proportion to how far it is above the minimum, so the table fits the line again
// while narrow columns keep their text on one line as long as they can.
void shrinkToFit(QList<qreal>& widths, const ColumnBounds& bounds)
{
    qreal sum = 0;
    qreal slack = 0;
    for (const qreal width : widths) {
        sum += width;
        slack += width - bounds.minimum;
    }
    if (sum <= bounds.available)
        return;
    // With widths of 236, 136 and 36, a minimum of 36 and 258 available, the sum is 150 too much
    // and the slack is 200 + 100 + 0 = 300. The ratio is 0.5 and the widths become 136, 86 and 36.
    const qreal ratio = slack > 0 ? std::min((sum - bounds.available) / slack, qreal(1)) : 0;
    for (qreal& width : widths)
        width -= ratio * (width - bounds.minimum);
}

QList<qreal> fittedColumnWidths(const QList<qreal>& naturalWidths, qreal horizontalPadding, qreal scale, qreal width)
{
    const qsizetype columns = std::max<qsizetype>(naturalWidths.size(), 1);
    ColumnBounds bounds;
    // Below 8 pixels a column cannot show anything: such a table extends beyond the line instead.
    bounds.available = std::max(width - 1, qreal(8 * columns));
    // An equal share of the line caps the minimum: ten columns in a width of 201 have 200
    // available, so the minimum is 20 even where the font would ask for 36.
    bounds.minimum = std::min(std::floor(bounds.available / qreal(columns)), qreal(std::round(36 * scale)));
    bounds.maximum = std::max(qreal(std::round(420 * scale)), bounds.minimum);

    QList<qreal> widths;
    for (qsizetype i = 0; i < columns; ++i) {
        const qreal natural = naturalWidths.value(i) + 2 * horizontalPadding;
        widths.append(std::min(std::max(natural, bounds.minimum), bounds.maximum));
    }
    shrinkToFit(widths, bounds);
    // Rounding down puts the grid lines on whole pixels and can only lower the sum, so a table
    // that fits still does.
    for (qreal& w : widths)
        w = std::max(std::floor(w), qreal(1));
    return widths;
}

} // namespace

MacVisualTableCellLayout MacVisualTableCellLayout::compute(const MacVisualTableCellContent& content, qreal pointSize,
                                                           qreal width)
{
    MacVisualTableCellLayout layout;
    // A size of 16 gives a padding of 8 by 5 and a size of 24 gives 12 by 8; below a size of 8 the
    // scale stays at 0.5.
    const qreal scale = std::max(pointSize / 16, qreal(0.5));
    const qreal px = std::round(8 * scale);
    const qreal py = std::round(5 * scale);
    layout.padding = {px, py};
    layout.columnWidths = fittedColumnWidths(content.naturalWidths, px, scale, width);
    layout.cells = content.cells;

    qreal top = 0;
    for (const QList<MacVisualTableCellText>& row : content.cells) {
        // Starting from one line's height keeps a row of empty cells as tall as a row with a
        // single line of text.
        qreal tallest = content.lineHeight;
        for (qsizetype i = 0; i < row.size() && i < layout.columnWidths.size(); ++i) {
            if (row[i].isEmpty())
                continue;
            const qreal textWidth = std::max(layout.columnWidths[i] - 2 * px, qreal(1));
            tallest = std::max(tallest, measuredCellText(row[i], textWidth).height());
        }
        const qreal height = 2 * py + tallest;
        layout.rowOffsets.append(top);
        layout.rowHeights.append(height);
        top += height;
    }

    qreal tableWidth = 0;
    for (const qreal w : layout.columnWidths)
        tableWidth += w;
    // The extra pixel holds the closing line at the right and at the bottom; fittedColumnWidths()
    // sets the horizontal one aside.
    layout.size = {tableWidth + 1, top + 1};
    return layout;
}

// Both searches stop at the table's edge rows, so a span beside the table still yields one row.
// Three rows of 30 drawn from 100 with the span [130, 160) give {1, 1}: row 0 ends at 130 and row
// 2 starts at 160, and touching does not count.
std::pair<qsizetype, qsizetype> MacVisualTableCellLayout::visibleRows(qreal frameTop, qreal top, qreal bottom) const
{
    const qsizetype rows = rowHeights.size();
    if (rows == 0)
        return {0, -1};
    qsizetype first = 0;
    while (first < rows - 1 && frameTop + rowOffsets[first] + rowHeights[first] <= top)
        ++first;
    qsizetype last = rows - 1;
    while (last > first && frameTop + rowOffsets[last] >= bottom)
        --last;
    return {first, last};
}

void MacVisualTableCellLayout::draw(QPainter* painter, const QRectF& frame, bool selected,
                                    const MacVisualTableColors& colors) const
{
    if (rowHeights.isEmpty())
        return;
    const QRectF clip = painter->hasClipping() ? painter->clipBoundingRect() : frame;
    const auto [first, last] = visibleRows(frame.y(), clip.top(), clip.bottom());

    if (first == 0) {
        QColor band = colors.label;
        band.setAlphaF(0.06f);
        painter->fillRect(QRectF(frame.x(), frame.y(), size.width() - 1, rowHeights[0]), band);
    }

    const qreal px = padding.width();
    const qreal py = padding.height();
    for (qsizetype r = first; r <= last; ++r) {
        qreal x = frame.x();
        for (qsizetype i = 0; i < columnWidths.size(); ++i) {
            if (i < cells[r].size()) {
                const QRectF textRect(x + px, frame.y() + rowOffsets[r] + py,
                                      std::max(columnWidths[i] - 2 * px, qreal(1)),
                                      std::max(rowHeights[r] - 2 * py, qreal(1)));
                drawCellText(painter, cells[r][i], textRect, colors);
            }
            x += columnWidths[i];
        }
    }

    QPainterPath grid;
    const qreal gridTop = frame.y() + rowOffsets[first];
    const qreal gridBottom = frame.y() + rowOffsets[last] + rowHeights[last];
    for (qsizetype r = first; r <= last; ++r) {
        // The half pixel centres the 1 wide pen on a pixel row, so the line fills exactly that
        // row.
        const qreal y = frame.y() + rowOffsets[r] + 0.5;
        grid.moveTo(frame.x(), y);
        grid.lineTo(frame.x() + size.width(), y);
    }
    grid.moveTo(frame.x(), gridBottom + 0.5);
    grid.lineTo(frame.x() + size.width(), gridBottom + 0.5);
    qreal x = frame.x() + 0.5;
    grid.moveTo(x, gridTop);
    grid.lineTo(x, gridBottom + 1);
    for (const qreal w : columnWidths) {
        x += w;
        grid.moveTo(x, gridTop);
        grid.lineTo(x, gridBottom + 1);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->strokePath(grid, QPen(colors.separator, 1));
    if (selected) {
        painter->setPen(QPen(colors.accent, 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 wide, so moving the frame in by 1 keeps its outer edge on the table's
        // bounds.
        painter->drawRect(QRectF(frame.topLeft(), size).adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

} // namespace lumaroo
