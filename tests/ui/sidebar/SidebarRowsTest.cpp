/*
 * Tests how the sidebar's section titles, outline rows and document rows look. Most checks use
 * static functions: look() gives the colours and weight chosen for a set of values, and paint()
 * draws the row into a transparent image whose pixels are then sampled. Fills are read at one
 * point near the right edge, and marks are found by searching for the first column with their
 * colour. Rows therefore need no window, only values, a palette and a font.
 */
#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/OutlineListModel.h"
#include "ui/sidebar/OutlineRow.h"
#include "ui/sidebar/SidebarSectionTitle.h"

#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>

namespace lumaroo {

namespace {

// One unchanged set of defaults, built on first use and shared by all palettes here, so no
// preference influences the expected colours.
const UserDefaults& emptyDefaults()
{
    static const UserDefaults defaults;
    return defaults;
}

SidebarPalette paletteOf(InterfaceTheme theme)
{
    return SidebarPalette::forTheme(theme, emptyDefaults());
}

QImage transparentImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Filling it makes alpha 0 mean that nothing was painted
    // there, which the checks on inactive rows rely on.
    image.fill(Qt::transparent);
    return image;
}

QImage renderDocumentRow(const DocumentRow::Values& values, InterfaceTheme theme, QSize size = {240, 44})
{
    QImage image = transparentImage(size);
    QPainter painter(&image);
    DocumentRow::paint(painter, image.rect(), values, paletteOf(theme), QFont());
    return image;
}

QImage renderOutlineRow(const OutlineRow::Values& values, InterfaceTheme theme)
{
    // The row itself gives the height for the font, so the image fits exactly what paint() is
    // about to draw.
    QImage image = transparentImage({240, OutlineRow::height(QFont())});
    QPainter painter(&image);
    OutlineRow::paint(painter, image.rect(), values, paletteOf(theme), QFont());
    return image;
}

bool close(const QColor& a, const QColor& b, int tolerance = 2)
{
    // Alpha is compared like the other channels, so a translucent colour matches only pixels of
    // about the same opacity. The default tolerance absorbs the rounding of premultiplied 8-bit
    // pixels.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The leftmost column holding a pixel of the colour, opaque, or nothing.
std::optional<int> leftmostColumnOf(const QImage& image, const QColor& color, int tolerance = 2)
{
    // Columns form the outer loop, so the first match is the leftmost one whatever its height in
    // the row.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (close(image.pixelColor(x, y), color, tolerance))
                return x;
        }
    }
    return std::nullopt;
}

// Where the fill shows: inside the rounded corners, right of any text.
QColor fillSample(const QImage& image)
{
    return image.pixelColor(image.width() - 3, image.height() / 2);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

TEST(SidebarSectionTitle, ShowsItsTitleInCapitalsWhileTheHelpKeepsItAsGiven)
{
    SidebarSectionTitle title(QStringLiteral("Recent Files"), QStringLiteral("clock"));
    title.setSidebarPalette(paletteOf(InterfaceTheme::arcticFrost));

    // The label keeps the text as given and the capitals come from its font, so text() still reads
    // in mixed case.
    EXPECT_EQ(title.textLabel()->text(), QStringLiteral("Recent Files"));
    EXPECT_EQ(title.textLabel()->font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(title.toolTip(), QStringLiteral("Recent Files"));
    EXPECT_EQ(title.textLabel()->palette().color(QPalette::WindowText), colorFromHex(QStringLiteral("#64707A")));
    EXPECT_EQ(title.textLabel()->font().pixelSize(), 11);
}

TEST(OutlineRow, LevelDecidesMarksIndentAndWeight)
{
    struct Case {
        int level;
        bool isActive;
        const char* marks;
        int indent;
        bool semibold;
    };
    // Each level past the first adds 12 to the indent: level 4 gives 3 × 12 = 36. Levels 1 and 2
    // are semibold even when inactive, while level 4 appears twice to show that being active makes
    // it so.
    const Case cases[] = {
        {1, false, "#", 0, true},    {2, false, "##", 12, true},      {4, false, "####", 36, false},
        {4, true, "####", 36, true}, {6, false, "######", 60, false},
    };
    for (const Case& c : cases) {
        const OutlineRow::Values values{{c.level, QStringLiteral("Heading"), 0}, c.isActive};
        EXPECT_EQ(OutlineRow::levelMarks(c.level), QString::fromLatin1(c.marks)) << c.level;
        EXPECT_EQ(OutlineRow::leadingIndent(c.level), c.indent) << c.level;
        EXPECT_EQ(OutlineRow::look(values, paletteOf(InterfaceTheme::obsidianJade)).isTitleSemibold, c.semibold)
            << c.level << c.isActive;
    }
}

TEST(OutlineRow, LevelMarksAreDrawnAfterTheIndent)
{
    // The marks are the accent at 0.78 and nothing else in an inactive row is: their first column shows
    // where the label starts.
    const QColor marks = withAlpha(colorFromHex(QStringLiteral("#00A887")), 0.78);
    // The label starts 6 in from the edge plus the indent, so level 1 is expected at 6 and level 4
    // at 42.
    for (const auto& [level, start] : {std::pair{1, 6}, std::pair{4, 6 + 36}}) {
        const QImage image =
            renderOutlineRow({{level, QStringLiteral("Heading"), 0}, false}, InterfaceTheme::obsidianJade);
        // The wide tolerance is for antialiasing: thin glyph strokes may not reach the full colour
        // in any pixel. The range of 3 columns below leaves room for the space a glyph has on its
        // left.
        const std::optional<int> column = leftmostColumnOf(image, marks, 40);
        ASSERT_TRUE(column) << level;
        EXPECT_GE(*column, start) << level;
        EXPECT_LE(*column, start + 3) << level;
    }
}

// An opaque highlight ends up at alpha 0.72 in an active row. Crystal's highlight starts at 0.92,
// so its row ends at 0.92 × 0.72, about 0.66.
TEST(OutlineRow, ActiveRowIsDeepOnTheFillAtReducedOpacity)
{
    const OutlineRow::Values active{{1, QStringLiteral("Intro"), 0}, true};
    const OutlineRow::Look look = OutlineRow::look(active, paletteOf(InterfaceTheme::obsidianJade));
    EXPECT_EQ(look.title, colorFromHex(QStringLiteral("#06433A")));
    EXPECT_TRUE(look.isTitleSemibold);
    EXPECT_TRUE(close(fillSample(renderOutlineRow(active, InterfaceTheme::obsidianJade)),
                      withAlpha(colorFromHex(QStringLiteral("#DDF8EF")), 0.72)));

    // In crystal the fill is translucent already; the row's opacity comes on top.
    EXPECT_TRUE(close(fillSample(renderOutlineRow(active, InterfaceTheme::crystal)),
                      withAlpha(colorFromHex(QStringLiteral("#D8F1FC")), 0.92 * 0.72)));

    const OutlineRow::Values inactive{{3, QStringLiteral("Detail"), 0}, false};
    // Alpha 0 shows that an inactive row paints no fill at all, rather than a faint one.
    EXPECT_EQ(fillSample(renderOutlineRow(inactive, InterfaceTheme::obsidianJade)).alpha(), 0);
    EXPECT_EQ(OutlineRow::look(inactive, paletteOf(InterfaceTheme::obsidianJade)).title,
              colorFromHex(QStringLiteral("#F2F1EC")));
}

TEST(OutlineRow, HelpNamesTheHeading)
{
    test::WorkspaceFixture w;
    // Keeps the English texts in place of the bare keys, so the tool tip can be compared as a
    // sentence.
    test::EnglishTexts english(w.localization);
    OutlineListModel model;
    model.setItems({{2, QStringLiteral("Results"), 40}});
    EXPECT_EQ(model.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Jump to “Results”"));
    // The second heading differs only in its title, so a tool tip remembered from the first would
    // be caught.
    model.setItems({{2, QStringLiteral("Discussion"), 40}});
    EXPECT_EQ(model.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Jump to “Discussion”"));
}

TEST(DocumentRow, ActiveRowReadsDeepOnTheFullFill)
{
    const DocumentRow::Values active{QStringLiteral("notes"), QStringLiteral("/tmp/book"), true, false};
    const DocumentRow::Look look = DocumentRow::look(active, paletteOf(InterfaceTheme::arcticFrost));
    const QColor deep = colorFromHex(QStringLiteral("#0F3B68"));
    EXPECT_EQ(look.iconSymbol, QStringLiteral("doc.text.fill"));
    EXPECT_EQ(look.icon, deep);
    EXPECT_EQ(look.title, deep);
    EXPECT_TRUE(look.isTitleSemibold);
    EXPECT_EQ(look.subtitle, withAlpha(deep, 0.72));
    // This fill is opaque and survives the image format exactly, so it is compared for equality;
    // the translucent crystal fill below needs the tolerance of close().
    EXPECT_EQ(fillSample(renderDocumentRow(active, InterfaceTheme::arcticFrost)),
              colorFromHex(QStringLiteral("#DCEEFF")));

    // Crystal's fill keeps its own 0.92 and gets nothing further, unlike the outline row.
    EXPECT_TRUE(close(fillSample(renderDocumentRow(active, InterfaceTheme::crystal)),
                      withAlpha(colorFromHex(QStringLiteral("#D8F1FC")), 0.92)));

    const DocumentRow::Values inactive{QStringLiteral("notes"), QStringLiteral("/tmp/book"), false, false};
    const DocumentRow::Look plain = DocumentRow::look(inactive, paletteOf(InterfaceTheme::arcticFrost));
    EXPECT_EQ(plain.iconSymbol, QStringLiteral("doc.text"));
    EXPECT_EQ(plain.icon, colorFromHex(QStringLiteral("#64707A")));
    EXPECT_EQ(plain.title, colorFromHex(QStringLiteral("#24272A")));
    EXPECT_FALSE(plain.isTitleSemibold);
    EXPECT_EQ(fillSample(renderDocumentRow(inactive, InterfaceTheme::arcticFrost)).alpha(), 0);
}

TEST(DocumentRow, DirtyMarkFollowsTheTitleAndStaysInsideALongOne)
{
    const QColor accent = colorFromHex(QStringLiteral("#2F7FDB"));
    const QString title = QStringLiteral("chapter");
    // The accent must be absent from a clean row first. Only then does finding it in a dirty row
    // prove that it belongs to the mark.
    EXPECT_FALSE(leftmostColumnOf(
        renderDocumentRow({title, QStringLiteral("/b"), false, false}, InterfaceTheme::arcticFrost), accent));

    const std::optional<int> mark = leftmostColumnOf(
        renderDocumentRow({title, QStringLiteral("/b"), false, true}, InterfaceTheme::arcticFrost), accent);
    ASSERT_TRUE(mark);
    // Padding 8, icon frame 18, spacing 10, the title, then 4 before the mark.
    QFont font;
    font.setPixelSize(13);
    // The fixed parts add up to 40, so the mark is expected 40 plus the title's width from the
    // left. The font must match that of an inactive title, 13 pixels and not semibold, or the
    // measured width is off.
    const int expected = 8 + 18 + 10 + QFontMetrics(font).horizontalAdvance(title) + 4;
    EXPECT_NEAR(*mark, expected, 1);

    // A title far wider than the row is cut, and the mark still shows inside the row.
    const QImage narrow =
        renderDocumentRow({QString(200, QLatin1Char('w')), QString(300, QLatin1Char('p')), false, true},
                          InterfaceTheme::arcticFrost, {160, 44});
    const std::optional<int> cutMark = leftmostColumnOf(narrow, accent);
    ASSERT_TRUE(cutMark);
    // In a row 160 wide the mark must start at 146 or earlier, which leaves the padding of 8 and
    // another 6 for the mark itself.
    EXPECT_LE(*cutMark, 160 - 8 - 6);
}

TEST(DocumentRow, SetValuesKeepsTheRowAndItsHeightOneLineEach)
{
    DocumentRow row;
    // Measured while the row is still empty, so any wrapping of the 500-character texts set next
    // would show as a greater height.
    const int height = row.sizeHint().height();
    row.setValues({QString(500, QLatin1Char('t')), QString(500, QLatin1Char('s')), true, true});
    EXPECT_EQ(row.sizeHint().height(), height);
    // A long title must not force the sidebar wider; the accessible name still carries it uncut.
    EXPECT_LT(row.minimumSizeHint().width(), 100);
    EXPECT_EQ(row.accessibleName(), QString(500, QLatin1Char('t')));
}

} // namespace lumaroo
