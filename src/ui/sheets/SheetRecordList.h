#pragma once

#include <QListView>

#include <optional>

class QColor;
class QPainter;
class QStyleOptionViewItem;

namespace lumaroo {

// A sheet's column of records: single selection of whole rows, scrolled by the pixel, with a rounded wash
// under the hovered and the selected row. The sheet owns which record is selected and hands it back here;
// only a choice the user makes (mouse or keys) is reported, never one the sheet or a new list of rows makes.
class SheetRecordList : public QListView {
    Q_OBJECT
public:
    explicit SheetRecordList(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Selects that row and scrolls it into view, or selects none for a row the list does not have.
    void selectRow(int row);
    // The same, unless that row (or none) is what the list already shows selected: a refresh of the rows
    // leaves the list where the user scrolled to.
    void showSelectedRow(int row);
    // The selected row, or -1.
    int selectedRow() const;

    // No frame and no fill of its own: the rows sit on the sheet's background.
    void showOnSheetBackground();
    // The width a row may take: the list's inside without the scroll bar, whether it shows or not, so that
    // a bar that comes or goes never changes how a row wraps.
    int rowRoom() const;

    // The rounded wash under a row at `fill`: the selection colour while selected, a faint text colour while
    // the pointer is over it, nothing otherwise.
    static void paintRowWash(QPainter& painter, const QStyleOptionViewItem& option, const QRect& fill,
                             const QColor& selection, const QColor& text);

signals:
    // The user selected another row or cleared the selection.
    void rowChosen();

protected:
    // Runs a change that is not the user's (new rows, whose reset clears the selection, or the sheet's own
    // choice) without reporting what it does to the selection.
    template <typename Change> void withoutReporting(Change change)
    {
        const bool wasSetting = m_settingSelection;
        m_settingSelection = true;
        change();
        m_settingSelection = wasSetting;
    }

    void resizeEvent(QResizeEvent* event) override;

private:
    void selectionMoved();

    bool m_settingSelection = false;
};

// The row of the record with that identity (`idOf` gives a row's), or -1 when none has it or there is none.
template <typename Rows, typename ID, typename IDOf>
int sheetRecordRow(const Rows& rows, const std::optional<ID>& id, IDOf idOf)
{
    if (!id)
        return -1;
    for (int row = 0; row < int(rows.size()); ++row) {
        if (idOf(rows[row]) == *id)
            return row;
    }
    return -1;
}

} // namespace lumaroo
