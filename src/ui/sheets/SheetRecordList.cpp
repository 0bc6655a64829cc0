/*
 * Keeps a list's selection in step with a sheet that owns it. selectRow changes the selection
 * inside withoutReporting, which raises m_settingSelection, and selectionMoved then stays silent;
 * other selection changes come out as rowChosen. The row methods use the model and its selection
 * model directly, so setModel has to come first.
 */
#include "ui/sheets/SheetRecordList.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace lumaroo {

SheetRecordList::SheetRecordList(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setSpacing(1);
    setMouseTracking(true);
}

void SheetRecordList::setModel(QAbstractItemModel* model)
{
    // The base call goes first because it installs the selection model that is connected next.
    QListView::setModel(model);
    // Each model comes with a selection model of its own.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SheetRecordList::selectionMoved);
}

void SheetRecordList::selectRow(int row)
{
    withoutReporting([&] {
        if (row < 0 || row >= model()->rowCount()) {
            // Clears the current index along with the selection, so keyboard movement does not go
            // on from the old row.
            selectionModel()->clear();
            return;
        }
        const QModelIndex index = model()->index(row, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    });
}

void SheetRecordList::showSelectedRow(int row)
{
    const bool listed = row >= 0 && row < model()->rowCount();
    // A row outside the list counts as -1: with 5 rows, asking for row 7 while nothing is selected
    // changes nothing.
    if (selectedRow() != (listed ? row : -1))
        selectRow(row);
}

int SheetRecordList::selectedRow() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void SheetRecordList::showOnSheetBackground()
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

int SheetRecordList::rowRoom() const
{
    // For example, a width of 300 with a frame of 1 and a scroll bar of 14 leaves 300 - 2 - 14 =
    // 284.
    return width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void SheetRecordList::paintRowWash(QPainter& painter, const QStyleOptionViewItem& option, const QRect& fill,
                                   const QColor& selection, const QColor& text)
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (!selected && !hovered)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hovering when a row is both. The alpha set next replaces the one the
    // colour came with.
    QColor wash = selected ? selection : text;
    wash.setAlphaF(selected ? 0.24f : 0.06f);
    QPainterPath path;
    path.addRoundedRect(QRectF(fill), 6, 6);
    painter.fillPath(path, wash);
    painter.restore();
}

void SheetRecordList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A row's height follows how its texts wrap at the list's width; the list only lays its rows out
    // again by itself when they grow downwards.
    if (event->size().width() != event->oldSize().width())
        doItemsLayout();
}

void SheetRecordList::selectionMoved()
{
    // The flag is still raised here because the selection model emits its signal during the change
    // itself.
    if (m_settingSelection)
        return;
    emit rowChosen();
}

} // namespace lumaroo
