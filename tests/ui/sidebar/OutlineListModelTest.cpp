#include "ui/sidebar/OutlineListModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

QList<OutlineItem> chapters(int count, qint64 shift = 0)
{
    QList<OutlineItem> items;
    for (int i = 0; i < count; ++i)
        items.append({2, QStringLiteral("Chapter %1").arg(i), shift + i * 40});
    return items;
}

// The rows each dataChanged signal covers, as (first, last).
QList<std::pair<int, int>> changedRows(const QSignalSpy& spy)
{
    QList<std::pair<int, int>> rows;
    for (const QList<QVariant>& signal : spy)
        rows.append({signal[0].toModelIndex().row(), signal[1].toModelIndex().row()});
    return rows;
}

} // namespace

// A keystroke marks the heading the caret is in: only the row it leaves and the row it enters are told, so
// a long outline repaints two rows rather than all of them.
TEST(OutlineListModel, TheCaretMovingOnChangesOnlyTheRowsItLeavesAndEnters)
{
    OutlineListModel model;
    model.setItems(chapters(1000));
    model.setActiveItemID(model.items()[10].id());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setActiveItemID(model.items()[10].id());
    EXPECT_TRUE(changed.isEmpty());
    model.setActiveItemID(model.items()[500].id());
    EXPECT_EQ(changedRows(changed), (QList<std::pair<int, int>>{{10, 10}, {500, 500}}));
    EXPECT_FALSE(model.index(10).data(OutlineListModel::IsActiveRole).toBool());
    EXPECT_TRUE(model.index(500).data(OutlineListModel::IsActiveRole).toBool());

    changed.clear();
    model.setActiveItemID(std::nullopt);
    EXPECT_EQ(changedRows(changed), (QList<std::pair<int, int>>{{500, 500}}));
}

// Headings that moved change their rows in place: no row is removed and made again, and the marked heading
// stays marked where it is now.
TEST(OutlineListModel, MovedHeadingsChangeTheirRowsInPlace)
{
    OutlineListModel model;
    model.setItems(chapters(3));
    model.setActiveItemID(model.items()[1].id());
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QList<OutlineItem> moved = chapters(3, 2);
    model.setItems(moved);
    model.setActiveItemID(moved[1].id());
    EXPECT_TRUE(removed.isEmpty() && inserted.isEmpty() && reset.isEmpty());
    EXPECT_EQ(model.index(1).data(OutlineListModel::LocationRole).toLongLong(), 42);
    EXPECT_TRUE(model.index(1).data(OutlineListModel::IsActiveRole).toBool());

    // Fewer headings: the marked one gone, no row is marked.
    model.setItems(chapters(1, 2));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_FALSE(model.index(0).data(OutlineListModel::IsActiveRole).toBool());
    EXPECT_EQ(model.deepestLevel(), 2);
}

} // namespace lumaroo
