/*
 * Measures and paints the rows of the diff list. sizeHint and paint both run the row's text
 * through layOut with the same font and lineWidth, so the height reserved for a row matches the
 * lines drawn in it as long as the row is as wide as the viewport. Colours come from setColors and
 * are read only while painting.
 */
#include "ui/ai/AIDiffRowDelegate.h"

#include "ui/ai/AIDiffListModel.h"
#include "ui/ai/AISheetColors.h"
#include "ui/sheets/SheetTextStyle.h"

#include <QListView>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace lumaroo {

namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 1;
constexpr int markerWidth = 12;
constexpr int markerSpacing = 6;
constexpr double addedOpacity = 0.14;
constexpr double removedOpacity = 0.12;
constexpr double selectedOpacity = 0.24;

} // namespace

AIDiffRowDelegate::AIDiffRowDelegate(QListView& view) : QStyledItemDelegate(&view), m_view(view) {}

QFont AIDiffRowDelegate::rowFont() const
{
    return sheetFont(SheetTextStyle::caption, m_view.font(), QFont::Normal, true);
}

QFont AIDiffRowDelegate::markerFont() const
{
    return sheetFont(SheetTextStyle::caption, m_view.font(), QFont::Bold, true);
}

int AIDiffRowDelegate::lineWidth(int rowWidth) const
{
    // What is left for text after both side paddings, the marker box and the gap: a 300 pixel row
    // gives 300 - 12 - 12 - 6 = 270. The floor of 1 keeps the width positive while the view is
    // still very narrow.
    return std::max(1, rowWidth - 2 * horizontalPadding - markerWidth - markerSpacing);
}

qreal AIDiffRowDelegate::layOut(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Each line goes below the ones before it, so height is both the next line's top and, at
        // the end, the total.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QSize AIDiffRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = m_view.viewport()->width();
    QTextLayout layout(index.data(Qt::DisplayRole).toString(), rowFont());
    const qreal height = layOut(layout, lineWidth(width));
    // Rounded up so that a fractional height never cuts the last line: 30.4 becomes 31, and 33
    // with the padding.
    return {width, int(std::ceil(height)) + 2 * verticalPadding};
}

void AIDiffRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = LineDiffKind(index.data(AIDiffListModel::kindRole).toInt());
    painter->save();
    const QRect row = option.rect;
    if (kind == LineDiffKind::added)
        painter->fillRect(row, AISheetColors::withAlpha(m_colors.green, addedOpacity));
    else if (kind == LineDiffKind::removed)
        painter->fillRect(row, AISheetColors::withAlpha(m_colors.red, removedOpacity));
    // Painted over the kind's wash, which still shines through the translucent tint.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, AISheetColors::withAlpha(m_colors.tint, selectedOpacity));

    const QRect box(row.left() + horizontalPadding, row.top() + verticalPadding, markerWidth,
                    row.height() - 2 * verticalPadding);
    const QColor markerColor = kind == LineDiffKind::added     ? m_colors.green
                               : kind == LineDiffKind::removed ? m_colors.red
                                                               : m_colors.secondary;
    painter->setFont(markerFont());
    painter->setPen(markerColor);
    // The marker's box is one text line high, so on a wrapped row it stands beside the first line.
    painter->drawText(QRect(box.topLeft(), QSize(markerWidth, QFontMetrics(rowFont()).height())), Qt::AlignCenter,
                      AIDiffListModel::marker(kind));

    QTextLayout layout(index.data(Qt::DisplayRole).toString(), rowFont());
    layOut(layout, lineWidth(row.width()));
    painter->setPen(m_colors.text);
    // QRect::right() is the last pixel inside the box, hence the 1: in a row starting at 0 the box
    // covers 6 to 17 and the text starts at 24.
    layout.draw(painter, QPointF(box.right() + 1 + markerSpacing, box.top()));
    painter->restore();
}

} // namespace lumaroo
