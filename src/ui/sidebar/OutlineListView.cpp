/*
 * Shows the outline as a list whose delegate asks the view for a row's values and palette and
 * leaves the drawing to OutlineRow. The view and the delegate must agree on the row height, since
 * the view's size hint is worked out from it without asking the delegate. Clicks and keys both end
 * in choose(), which turns an index into the emitted heading.
 */
#include "ui/sidebar/OutlineListView.h"

#include "ui/sidebar/OutlineListModel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace lumaroo {

namespace {

constexpr double focusCornerRadius = 6;

class OutlineDelegate final : public QStyledItemDelegate {
public:
    // The view is also the delegate's parent, so the reference in m_view lasts as long as the
    // delegate does.
    explicit OutlineDelegate(OutlineListView& view) : QStyledItemDelegate(&view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The spacing is part of the item's height, so it is taken off the bottom here and stays
        // unpainted between two rows.
        const QRect rect = option.rect.adjusted(0, 0, 0, -OutlineListView::rowSpacing);
        OutlineRow::paint(*painter, rect, m_view.values(index), m_view.sidebarPalette(), option.font);
        // The keyboard's place among the rows, while the list has the focus.
        if (option.state & QStyle::State_HasFocus) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(m_view.sidebarPalette().accent, 1));
            painter->setBrush(Qt::NoBrush);
            // A 1-pixel pen is centred on its path; the half-pixel inset puts the line on whole
            // pixels and keeps it inside the row.
            painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), focusCornerRadius, focusCornerRadius);
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {OutlineRow::minimumWidth(1), OutlineRow::height(option.font) + OutlineListView::rowSpacing};
    }

private:
    OutlineListView& m_view;
};

} // namespace

OutlineListView::OutlineListView(QWidget* parent) : QListView(parent), m_model(new OutlineListModel(this))
{
    setObjectName(QStringLiteral("outlineListView"));
    setModel(m_model);
    setItemDelegate(new OutlineDelegate(*this));
    // Every row has the same height: the list finds the rows in view without measuring the others.
    setUniformItemSizes(true);
    // Without selection there is still a current index, which the arrow keys move and the focus
    // ring marks.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    connect(this, &QListView::clicked, this, &OutlineListView::choose);
    // The size hint depends on the row count, and the Fixed vertical policy holds the list to it,
    // so the layout has to ask again when rows come or go.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, [this] { updateGeometry(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
}

void OutlineListView::setSidebarPalette(const SidebarPalette& palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    // A repaint is enough, because the delegate reads the palette while painting.
    viewport()->update();
}

OutlineRow::Values OutlineListView::values(const QModelIndex& index) const
{
    // An index the model has no item for leaves the default item in place.
    OutlineRow::Values values;
    if (const std::optional<OutlineItem> item = m_model->item(index))
        values.item = *item;
    values.isActive = index.data(OutlineListModel::IsActiveRole).toBool();
    return values;
}

QSize OutlineListView::sizeHint() const
{
    // With 10 rows of height 25 the rows take 10 * (25 + 2) = 270 pixels. No rows give just the
    // frame.
    const int rows = m_model->rowCount();
    const int height = rows * (OutlineRow::height(font()) + rowSpacing);
    return {200, height + 2 * frameWidth()};
}

QSize OutlineListView::minimumSizeHint() const
{
    return {OutlineRow::minimumWidth(m_model->deepestLevel()), sizeHint().height()};
}

void OutlineListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The Enter key of the number pad carries KeypadModifier, so that one is ignored. With
        // Ctrl, Shift or another modifier, or without a current row, the key goes on to QListView.
        if (currentIndex().isValid() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            choose(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void OutlineListView::choose(const QModelIndex& index)
{
    if (const std::optional<OutlineItem> item = m_model->item(index))
        emit headingChosen(*item);
}

} // namespace lumaroo
