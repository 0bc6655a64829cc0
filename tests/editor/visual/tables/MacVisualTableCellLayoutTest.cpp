#include "editor/visual/tables/MacVisualTableCellLayout.h"

#include "editor/visual/VisualDisplayAttributes.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Table = MarkdownVisualProjection::Table;

// Content with given natural widths and one row of empty cells: the column arithmetic without any text.
MacVisualTableCellContent contentWithWidths(const QList<qreal>& naturalWidths, qreal lineHeight = 20)
{
    MacVisualTableCellContent content;
    content.naturalWidths = naturalWidths;
    content.lineHeight = lineHeight;
    content.cells = {QList<MacVisualTableCellText>(naturalWidths.size())};
    return content;
}

qreal sum(const QList<qreal>& values)
{
    qreal total = 0;
    for (const qreal value : values)
        total += value;
    return total;
}

TEST(MacVisualTableCellLayout, ColumnsFollowTheirTextWithinBoundsThatScaleWithTheFont)
{
    struct Case {
        const char* name;
        qreal pointSize;
        qreal width;
        QList<qreal> naturalWidths;
        QSizeF padding;
        QList<qreal> columnWidths;
    };
    const QList<Case> cases = {
        // Narrow columns are their text + 16, an empty one the minimum 36, a wide one the maximum 420.
        {"three columns in 600", 16, 600, {20, 0, 100}, {8, 5}, {36, 36, 116}},
        {"maximum", 16, 2000, {1000, 30}, {8, 5}, {420, 46}},
        // 8 points and less keep the scale at one half: padding 4 x 3 (2.5 rounds away from zero), bounds 18 and 210.
        {"eight points", 8, 2000, {2, 1000}, {4, 3}, {18, 210}},
        {"six points", 6, 2000, {2, 1000}, {4, 3}, {18, 210}},
        {"twenty-four points", 24, 2000, {0, 1000}, {12, 8}, {54, 630}},
        // Too wide: columns give up width in proportion to how far they are above the minimum of 36.
        {"shrink", 16, 200, {100, 20, 60}, {8, 5}, {96, 36, 66}},
        // The minimum itself shrinks to what the line holds per column.
        {"all to the minimum", 16, 100, {100, 100, 10}, {8, 5}, {33, 33, 33}},
        // Below 8 pixels a column: 8-pixel columns that extend beyond the line (the width is held to 40 first).
        {"beyond the line", 16, 40, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, {8, 5}, QList<qreal>(10, 8)},
    };
    for (const Case& c : cases) {
        const MacVisualTableCellLayout layout =
            MacVisualTableCellLayout::compute(contentWithWidths(c.naturalWidths), c.pointSize, c.width);
        EXPECT_EQ(layout.padding, c.padding) << c.name;
        EXPECT_EQ(layout.columnWidths, c.columnWidths) << c.name;
        EXPECT_EQ(layout.size.width(), sum(c.columnWidths) + 1) << c.name;
    }
}

TEST(MacVisualTableCellLayout, ATableThatDoesNotFitEndsWithinTheLine)
{
    for (const qreal width : {120.0, 250.0, 333.0, 599.0}) {
        const MacVisualTableCellLayout layout =
            MacVisualTableCellLayout::compute(contentWithWidths({300, 10, 180, 75}), 16, width);
        EXPECT_LE(layout.size.width(), width) << width;
        for (const qreal column : layout.columnWidths)
            EXPECT_GE(column, std::min(std::floor((width - 1) / 4), qreal(36))) << width;
    }
}

TEST(MacVisualTableCellLayout, RowsAreAsTallAsTheirTallestCellAndAnEmptyRowIsOneLine)
{
    Table table;
    table.rawMarkdown = QStringLiteral("| h | i |\n|---|---|\n|  |  |\n| one two three four five six seven | x |");
    table.rows = {{"h", "i"}, {"", ""}, {"one two three four five six seven", "x"}};
    const MacVisualTableCellContent content = MacVisualTableCellContent::make(table, VisualFonts::system(16));
    const qreal lineHeight = content.lineHeight;

    const MacVisualTableCellLayout wide = MacVisualTableCellLayout::compute(content, 16, 2000);
    ASSERT_EQ(wide.rowHeights.size(), 3);
    for (const qreal height : wide.rowHeights)
        EXPECT_EQ(height, 2 * 5 + lineHeight);
    EXPECT_EQ(wide.rowOffsets, (QList<qreal>{0, 10 + lineHeight, 2 * (10 + lineHeight)}));
    EXPECT_EQ(wide.size.height(), 3 * (10 + lineHeight) + 1);

    const MacVisualTableCellLayout narrow = MacVisualTableCellLayout::compute(content, 16, 120);
    EXPECT_EQ(narrow.rowHeights[0], 10 + lineHeight);
    EXPECT_EQ(narrow.rowHeights[1], 10 + lineHeight);
    EXPECT_GE(narrow.rowHeights[2], 10 + 2 * lineHeight); // the long cell wraps
    EXPECT_EQ(narrow.size.height(), sum(narrow.rowHeights) + 1);
}

TEST(MacVisualTableCellLayout, OnlyRowsThatMeetTheClipAreDrawn)
{
    MacVisualTableCellContent content = contentWithWidths({10}, 10);
    content.cells = QList<QList<MacVisualTableCellText>>(10, QList<MacVisualTableCellText>(1));
    const MacVisualTableCellLayout layout = MacVisualTableCellLayout::compute(content, 16, 600); // rows of 20
    struct Case {
        qreal top;
        qreal bottom;
        std::pair<qsizetype, qsizetype> rows;
    };
    const QList<Case> cases = {
        {100, 300, {0, 9}}, // everything
        {200, 300, {5, 9}}, // the lower half: no header
        {100, 150, {0, 2}}, // the top
        {139, 141, {1, 2}}, // a row boundary
        {500, 600, {9, 9}}, // below the table: still one row
        {0, 50, {0, 0}},    // above the table: still one row
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout.visibleRows(100, c.top, c.bottom), c.rows) << c.top << "..." << c.bottom;
    EXPECT_EQ(MacVisualTableCellLayout().visibleRows(0, 0, 100), (std::pair<qsizetype, qsizetype>{0, -1}));
}

TEST(MacVisualTableCellLayout, DrawingPaintsTheGridTheHeaderBandAndTheSelectionFrame)
{
    MacVisualTableCellContent content = contentWithWidths({40, 40}, 10);
    content.cells = QList<QList<MacVisualTableCellText>>(4, QList<MacVisualTableCellText>(2));
    const MacVisualTableCellLayout layout = MacVisualTableCellLayout::compute(content, 16, 600); // 56 x 20 cells
    MacVisualTableColors colors;
    colors.label = Qt::black;
    colors.separator = Qt::blue;
    colors.accent = Qt::red;

    auto draw = [&](bool selected, QRectF clip) {
        QImage image(200, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(clip);
        layout.draw(&painter, QRectF(QPointF(10, 10), layout.size), selected, colors);
        return image;
    };

    const QImage plain = draw(false, QRectF(0, 0, 200, 120));
    EXPECT_EQ(plain.pixelColor(10, 40), QColor(Qt::blue));  // the left line
    EXPECT_EQ(plain.pixelColor(66, 40), QColor(Qt::blue));  // between the columns
    EXPECT_EQ(plain.pixelColor(122, 40), QColor(Qt::blue)); // the right line
    EXPECT_EQ(plain.pixelColor(40, 30), QColor(Qt::blue));  // below the header
    EXPECT_EQ(plain.pixelColor(40, 90), QColor(Qt::blue));  // the bottom
    EXPECT_EQ(plain.pixelColor(40, 91), QColor(Qt::white));
    EXPECT_LT(plain.pixelColor(40, 20).lightness(), 255); // the header band
    EXPECT_GT(plain.pixelColor(40, 20).lightness(), 200);
    EXPECT_EQ(plain.pixelColor(40, 40), QColor(Qt::white));

    const QImage selected = draw(true, QRectF(0, 0, 200, 120));
    EXPECT_EQ(selected.pixelColor(11, 40), QColor(Qt::red));
    EXPECT_NE(plain.pixelColor(11, 40), QColor(Qt::red));
}

} // namespace
} // namespace lumaroo
