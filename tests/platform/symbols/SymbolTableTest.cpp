/*
 * Draws symbols into images and inspects the pixels, and parses a small symbol list from a string.
 * The drawing test takes its names from the bundled table, so a symbol added there is covered
 * without a change here. Unknown names and empty sizes must give empty or null results rather than
 * errors.
 */
#include "platform/symbols/SymbolTable.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// How many pixels the symbol covers, and whether every covered pixel carries the colour's hue.
struct Coverage {
    int covered = 0;
    bool allInTheColour = true;
};

Coverage coverage(const QImage& image, const QColor& color)
{
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++result.covered;
            // Faint edge pixels count as covered but their colour is not compared: in a
            // premultiplied image, rounding at low alpha can move a channel by more than 2.
            if (pixel.alpha() > 200 &&
                (qAbs(pixel.red() - color.red()) > 2 || qAbs(pixel.green() - color.green()) > 2 ||
                 qAbs(pixel.blue() - color.blue()) > 2))
                result.allInTheColour = false;
        }
    }
    return result;
}

} // namespace

TEST(SymbolTable, EveryBundledSymbolDrawsInTheColourItIsGiven)
{
    const QStringList names = SymbolTable::bundled().symbolNames();
    // If the bundled table came back empty, the loop below would check nothing and still pass.
    ASSERT_GT(names.size(), 80);
    const QColor ink(QStringLiteral("#B96076"));
    for (const QString& name : names) {
        const QImage image = renderSymbol(name, ink, QSize(32, 32));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        const Coverage drawn = coverage(image, ink);
        EXPECT_GT(drawn.covered, 20) << name.toStdString();
        EXPECT_TRUE(drawn.allInTheColour) << name.toStdString();
    }
}

TEST(SymbolTable, UnknownNamesAndEmptySizesDrawNothing)
{
    EXPECT_FALSE(SymbolTable::bundled().iconPath(QStringLiteral("no.such.symbol")).has_value());
    EXPECT_TRUE(renderSymbol(QStringLiteral("no.such.symbol"), Qt::black, QSize(16, 16)).isNull());
    EXPECT_TRUE(renderSymbol(QStringLiteral("xmark"), Qt::black, QSize(0, 16)).isNull());
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol"), Qt::black).isNull());
}

TEST(SymbolTable, AWideImageCentresTheSquareSymbol)
{
    const QImage image = renderSymbol(QStringLiteral("circle"), Qt::black, QSize(64, 16));
    ASSERT_FALSE(image.isNull());
    int leftmost = 64;
    int rightmost = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) {
                leftmost = qMin(leftmost, x);
                rightmost = qMax(rightmost, x);
            }
        }
    }
    // A 16-pixel square centred in 64 starts at (64 - 16) / 2 = 24 and ends at 39, so the
    // right-hand check leaves one pixel of slack.
    EXPECT_GE(leftmost, 24);
    EXPECT_LE(rightmost, 40);
}

TEST(SymbolTable, ParsingSkipsCommentsAndRowsWithoutAnIcon)
{
    const SymbolTable table =
        SymbolTable::parse(QStringLiteral("# comment\tignored\nfolder\tfolder\n\nlonely\nxmark\tx\r\n"));
    EXPECT_EQ(table.symbolNames(), (QStringList{QStringLiteral("folder"), QStringLiteral("xmark")}));
    // This row ends in \r\n; a carriage return left on the icon column would show up in the path.
    EXPECT_EQ(table.iconPath(QStringLiteral("xmark")), QStringLiteral(":/Symbols/icons/x.svg"));
}

} // namespace lumaroo
