#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QListView;
class QTextLayout;

namespace lumaroo {

// Draws a diff row: the marker in a narrow box, then the line wrapped to the rest of the width, both in the
// monospaced caption font, on the wash of the row's kind.
class AIDiffRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Colors {
        QColor text;
        QColor secondary;
        QColor green;
        QColor red;
        QColor tint;
    };

    explicit AIDiffRowDelegate(QListView& view);

    void setColors(const Colors& colors) { m_colors = colors; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont rowFont() const;
    QFont markerFont() const;
    int lineWidth(int rowWidth) const;
    // Lays the line out at the width; answers the height it takes.
    static qreal layOut(QTextLayout& layout, int width);

    QListView& m_view;
    Colors m_colors;
};

} // namespace lumaroo
