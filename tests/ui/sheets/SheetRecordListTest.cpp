/*
 * Checks a selectable row list on three points: which selection changes it reports through
 * rowChosen, when it scrolls, and how a record's row is found from its identity. A small subclass
 * fills itself with forty rows and counts the reports. The tests drive it by selectRow and
 * showSelectedRow, as a sheet would, or by mouse and key events, as a user would, then compare the
 * selected row with the count.
 */
#include "ui/sheets/SheetRecordList.h"

#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

// A list as the sheets make one: their own rows, replaced quietly.
class RecordList final : public SheetRecordList {
public:
    // The rows go in before rowChosen is connected, so filling the list cannot count as a report.
    // The small size leaves forty rows a range to scroll.
    RecordList()
    {
        setModel(&m_model);
        m_model.setStringList(names(40));
        resize(200, 120);
        connect(this, &SheetRecordList::rowChosen, this, [this] { ++reports; });
    }

    static QStringList names(int count)
    {
        QStringList list;
        for (int row = 0; row < count; ++row)
            list.append(QStringLiteral("record %1").arg(row));
        return list;
    }

    void replaceRows(const QStringList& rows)
    {
        withoutReporting([&] { m_model.setStringList(rows); });
    }

    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // visualRect answers in viewport coordinates, so the row is scrolled into view first;
        // otherwise the click could land outside the viewport.
        const QModelIndex index = model()->index(row, 0);
        scrollTo(index);
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, visualRect(index).center());
    }

    int reports = 0;

private:
    QStringListModel m_model;
};

} // namespace

TEST(SheetRecordList, OnlyTheUsersOwnChoiceOfARowIsReported)
{
    struct Case {
        const char* name;
        int selectedBefore;
        std::function<void(RecordList&)> act;
        int selectedAfter;
        int reports;
    };
    const Case cases[] = {
        {"the sheet selects a row", -1, [](RecordList& list) { list.selectRow(3); }, 3, 0},
        {"the sheet clears the selection", 3, [](RecordList& list) { list.selectRow(-1); }, -1, 0},
        {"the sheet names a row the list does not have", 3, [](RecordList& list) { list.selectRow(40); }, -1, 0},
        {"new rows drop the selection quietly", 3, [](RecordList& list) { list.replaceRows(RecordList::names(5)); }, -1,
         0},
        {"a click selects", -1, [](RecordList& list) { list.click(2); }, 2, 1},
        {"a click moves the selection", 5, [](RecordList& list) { list.click(7); }, 7, 1},
        {"a control-click clears the selected row", 5, [](RecordList& list) { list.click(5, Qt::ControlModifier); }, -1,
         1},
        {"the down key moves the selection", 5, [](RecordList& list) { QTest::keyClick(&list, Qt::Key_Down); }, 6, 1},
        {"the up key moves the selection", 5, [](RecordList& list) { QTest::keyClick(&list, Qt::Key_Up); }, 4, 1},
    };
    for (const Case& c : cases) {
        RecordList list;
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // This starting selection goes through selectRow, which must stay silent, so the count
        // checked below belongs to act alone. A value of -1 starts with nothing selected.
        list.selectRow(c.selectedBefore);
        c.act(list);
        EXPECT_EQ(list.selectedRow(), c.selectedAfter) << c.name;
        EXPECT_EQ(list.reports, c.reports) << c.name;
    }
}

TEST(SheetRecordList, ShowingTheSelectionAgainLeavesTheListWhereTheUserScrolled)
{
    RecordList list;
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QScrollBar* bar = list.verticalScrollBar();
    // Row 0 is out of view once the bar stands at its end, and -1 has no row to show. Asking again
    // for either must not move the bar.
    for (const int selected : {0, -1}) {
        list.selectRow(selected);
        bar->setValue(bar->maximum());
        ASSERT_GT(bar->value(), 0);
        list.showSelectedRow(selected);
        EXPECT_EQ(bar->value(), bar->maximum()) << selected;
        EXPECT_EQ(list.selectedRow(), selected);
    }
    // Another row is selected and brought into view.
    list.showSelectedRow(0);
    // The loop ended with nothing selected and the bar at its maximum, so row 0 was a real change
    // and the bar had to return to 0.
    EXPECT_EQ(list.selectedRow(), 0);
    EXPECT_EQ(bar->value(), 0);
    list.showSelectedRow(-1);
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_EQ(list.reports, 0);
}

TEST(SheetRecordList, ARecordsRowIsFoundByItsIdentity)
{
    const QList<QByteArray> ids{"a", "b", "b", "c"};
    const auto idOf = [](const QByteArray& id) { return id; };
    struct Case {
        QList<QByteArray> rows;
        std::optional<QByteArray> id;
        int row;
    };
    // In the rows a, b, b, c the identity b gives 1, the first of its two rows. An unknown
    // identity, no identity and an empty list give -1.
    const Case cases[] = {
        {ids, QByteArray("a"), 0},  {ids, QByteArray("c"), 3}, {ids, QByteArray("b"), 1},
        {ids, QByteArray("d"), -1}, {ids, std::nullopt, -1},   {{}, QByteArray("a"), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sheetRecordRow(c.rows, c.id, idOf), c.row) << c.id.value_or("none").toStdString();
}

} // namespace lumaroo
