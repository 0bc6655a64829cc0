#pragma once

#include "ui/sidebar/OutlineRow.h"
#include "ui/sidebar/SidebarPalette.h"

#include <QListView>

namespace lumaroo {

class OutlineListModel;

// The outline in the sidebar: one painted row per heading, none a widget of its own. It sits in the
// sidebar's scrolling column and asks for the height of all its rows, so it scrolls with the column. A
// click on a row, or Space or Return on the current one, chooses its heading; the arrow keys move
// between the rows.
class OutlineListView final : public QListView {
    Q_OBJECT
public:
    // Vertical room between two rows.
    static constexpr int rowSpacing = 2;

    explicit OutlineListView(QWidget* parent = nullptr);

    OutlineListModel* outlineModel() const { return m_model; }
    void setSidebarPalette(const SidebarPalette& palette);
    const SidebarPalette& sidebarPalette() const { return m_palette; }
    // What the row shows.
    OutlineRow::Values values(const QModelIndex& index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void headingChosen(const OutlineItem& item);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(const QModelIndex& index);

    OutlineListModel* m_model;
    SidebarPalette m_palette;
};

} // namespace lumaroo
