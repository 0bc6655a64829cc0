#pragma once

#include "editor/visual/tables/MacVisualTableCellContent.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <utility>

class QPainter;

namespace lumaroo {

// Where a table's grid lines and cell texts go for one width and one font. Lengths are in pixels, the display's
// points.
struct MacVisualTableCellLayout {
    QList<qreal> columnWidths;
    QList<qreal> rowHeights;
    QList<qreal> rowOffsets; // top of each row from the table's top
    QList<QList<MacVisualTableCellText>> cells;
    QSizeF padding; // inner padding of every grid cell: horizontal as width, vertical as height
    QSizeF size;

    bool operator==(const MacVisualTableCellLayout&) const = default;

    // The grid for `content` in a line `width` wide at the font size `pointSize`: columns as wide as their texts
    // within bounds that scale with the font, shrunk towards their minimum when the table would not fit.
    static MacVisualTableCellLayout compute(const MacVisualTableCellContent& content, qreal pointSize, qreal width);

    // Draws the rows that meet the painter's clip into `frame`, whose top left is the table's.
    void draw(QPainter* painter, const QRectF& frame, bool selected, const MacVisualTableColors& colors) const;

    // The first and last row that meet the vertical span [top, bottom) of a table drawn from `frameTop`; at least
    // one row when there are rows, none (first > last) when there are none.
    std::pair<qsizetype, qsizetype> visibleRows(qreal frameTop, qreal top, qreal bottom) const;
};

} // namespace lumaroo
