#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QStyledItemDelegate>

namespace lumaroo {

class ProjectTreeView;

// Draws the project tree's rows: a folder as its symbol (open while expanded) and its name, a file as a
// document row; both indented by their depth, since the view itself indents nothing.
class ProjectTreeDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Vertical room between two rows.
    static constexpr int rowSpacing = 2;

    explicit ProjectTreeDelegate(ProjectTreeView& view);

    void setSidebarPalette(const SidebarPalette& palette) { m_palette = palette; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont folderFont(const QFont& base);

private:
    void paintFolder(QPainter& painter, const QRect& rect, const QModelIndex& index) const;

    ProjectTreeView& m_view;
    SidebarPalette m_palette;
};

} // namespace lumaroo
