/*
 * Runs one table of decorations through three tests that check the font and colours each
 * decoration leaves on a run. A row pairs the decorating call with a function that computes the
 * expected font from the font the run had before. Each test decorates a range, then passes the
 * resulting format, the row and that expected font to expectDecorated. The tests start from a run
 * with no font, from runs with differing fonts, and from a decorated text that is then rescaled.
 */
#include "editor/visual/VisualDecoration.h"

#include "editor/visual/VisualAttributedString.h"
#include "editor/visual/VisualDisplayAttributes.h"

#include <QBrush>
#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Range = ProjectionRange;
namespace Attributes = VisualDisplayAttributes;

// The partial alpha matters: QColor equality includes alpha, so a decoration that made this colour
// opaque would fail the comparison.
const QColor background(40, 50, 60, 50);
const QColor accent(250, 100, 0);

// One row of the table. The name labels failures through SCOPED_TRACE, since the loops run every
// row inside a single test.
struct Operation {
    const char* name;
    std::function<void(VisualAttributedString&, Range)> decorate;
    std::function<QFont(const QFont&)> derived; // from the run's styled font
    // An empty colour is an expectation too: the decoration must leave that brush unset, not
    // merely leave it at some default.
    std::optional<QColor> background;
    std::optional<QColor> foreground;
};

// Rows that wrap the font in exactSize take over only its size. For a bold heading of 28 the
// inline code row expects monospaced(28), while the bold and italic rows pass the whole font on.
QList<Operation> operations()
{
    return {
        {"bold", decorateBold, [](const QFont& f) { return VisualFonts::bold(f); }, std::nullopt, std::nullopt},
        {"italic", decorateItalic, [](const QFont& f) { return VisualFonts::italic(f); }, std::nullopt, std::nullopt},
        {"inline code", [](VisualAttributedString& t, Range r) { decorateInlineCode(t, r, background); },
         [](const QFont& f) { return VisualFonts::monospaced(VisualFonts::exactSize(f)); }, background, std::nullopt},
        {"serif italic", decorateSerifItalic,
         [](const QFont& f) { return VisualFonts::italicSerifSystemFont(VisualFonts::exactSize(f)); }, std::nullopt,
         std::nullopt},
        {"coloured bold", [](VisualAttributedString& t, Range r) { decorateColoredBold(t, r, accent); },
         [](const QFont& f) { return VisualFonts::bold(f); }, std::nullopt, accent},
        // The span stylers are the same decorations.
        {"strong span", applyStrongSpan, [](const QFont& f) { return VisualFonts::bold(f); }, std::nullopt,
         std::nullopt},
        {"italic span", applyItalicSpan, [](const QFont& f) { return VisualFonts::italic(f); }, std::nullopt,
         std::nullopt},
        {"code span", [](VisualAttributedString& t, Range r) { applyCodeSpan(t, r, background); },
         [](const QFont& f) { return VisualFonts::monospaced(VisualFonts::exactSize(f)); }, background, std::nullopt},
        {"math span", applyMathSpan,
         [](const QFont& f) { return VisualFonts::italicSerifSystemFont(VisualFonts::exactSize(f)); }, std::nullopt,
         std::nullopt},
        {"alert marker span", [](VisualAttributedString& t, Range r) { applyAlertMarkerSpan(t, r, accent); },
         [](const QFont& f) { return VisualFonts::bold(f); }, std::nullopt, accent},
    };
}

// A format without the token yields a default-constructed QFont, so a missing token shows up as a
// failed font comparison.
QFont token(const QTextCharFormat& format)
{
    return format.property(Attributes::fontToken).value<QFont>();
}

// Checks the stored token and the shown font separately, because they differ in precision. The
// token keeps a fractional size, while the shown font has whole pixels: a token of 16.5 must be
// shown at 17, as lround takes halves away from zero.
void expectDecorated(const QTextCharFormat& format, const Operation& operation, const QFont& font)
{
    EXPECT_EQ(token(format), font);
    EXPECT_EQ(format.font().pixelSize(), int(std::lround(font.pointSizeF())));
    EXPECT_EQ(format.font().bold(), font.bold());
    EXPECT_EQ(format.font().italic(), font.italic());
    EXPECT_TRUE(format.boolProperty(Attributes::decoration));
    // The property is tested first because an absent brush still reports a colour, black, which
    // would look like a real one.
    EXPECT_EQ(format.hasProperty(QTextFormat::BackgroundBrush) ? std::optional(format.background().color())
                                                               : std::nullopt,
              operation.background);
    EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush) ? std::optional(format.foreground().color())
                                                               : std::nullopt,
              operation.foreground);
}

TEST(VisualDecoration, ARunWithoutAFontIsDecoratedFromTheSixteenPointSystemFont)
{
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.name);
        VisualAttributedString text(QStringLiteral("plain words"));
        // The range is a start and a length, so it covers units 6 to 10, the word "words". Unit 5,
        // the space just before it, must keep an empty format, which catches a range that starts
        // one unit early.
        operation.decorate(text, Range{6, 5});
        expectDecorated(text.formatAt(6), operation, operation.derived(VisualFonts::system(16)));
        EXPECT_EQ(text.formatAt(0), QTextCharFormat());
        EXPECT_EQ(text.formatAt(5), QTextCharFormat());
    }
    // The fonts really differ from the body font.
    EXPECT_TRUE(VisualFonts::bold(VisualFonts::system(16)).bold());
    // The expected fonts in the table come from these same helpers, so a helper that returned a
    // plain font could otherwise go unnoticed.
    EXPECT_TRUE(VisualFonts::italicSerifSystemFont(16).italic());
}

TEST(VisualDecoration, EveryFontRunIsDecoratedFromItsOwnFontAndKeepsItsOtherProperties)
{
    QTextCharFormat heading;
    VisualFormats::setStyledFont(heading, VisualFonts::boldSystem(28));
    heading.setProperty(Attributes::quoteDepth, 2);
    QTextCharFormat code;
    VisualFormats::setStyledFont(code, VisualFonts::monospaced(14));
    // Strikeout and underline belong to the font part of a QTextCharFormat, so a decoration that
    // replaced the font wholesale could lose them.
    code.setFontStrikeOut(true);
    QTextCharFormat link;
    VisualFormats::setStyledFont(link, VisualFonts::system(16.5));
    link.setFontUnderline(true);
    link.setToolTip(QStringLiteral("http://x"));

    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.name);
        VisualAttributedString text(QStringLiteral("Head code link"));
        text.setFormat({0, 5}, heading);
        text.setFormat({5, 5}, code);
        text.setFormat({10, 4}, link);
        // Covers units 2 to 11: "ad " of the heading, all of the code run and "li" of the link.
        // Units 1 and 12 lie just outside and must keep their formats whole.
        operation.decorate(text, Range{2, 10}); // from inside the heading run to inside the link run

        EXPECT_EQ(text.formatAt(1), heading);
        expectDecorated(text.formatAt(2), operation, operation.derived(VisualFonts::boldSystem(28)));
        expectDecorated(text.formatAt(5), operation, operation.derived(VisualFonts::monospaced(14)));
        expectDecorated(text.formatAt(10), operation, operation.derived(VisualFonts::system(16.5)));
        EXPECT_EQ(text.formatAt(12), link);

        EXPECT_EQ(text.formatAt(2).property(Attributes::quoteDepth).toInt(), 2);
        EXPECT_TRUE(text.formatAt(5).fontStrikeOut());
        // The negative checks catch properties of one run spreading to its neighbour when a single
        // call decorates several runs.
        EXPECT_FALSE(text.formatAt(5).fontUnderline());
        EXPECT_TRUE(text.formatAt(10).fontUnderline());
        EXPECT_FALSE(text.formatAt(10).fontStrikeOut());
        EXPECT_EQ(text.formatAt(10).toolTip(), QStringLiteral("http://x"));
    }
}

TEST(VisualDecoration, RescalingKeepsTheDecorationAndComesBackExactly)
{
    for (const Operation& operation : operations()) {
        SCOPED_TRACE(operation.name);
        VisualAttributedString text(QStringLiteral("decorated"));
        operation.decorate(text, Range{0, text.length()});
        // Copied before any scaling, as the baseline for the round trip.
        const VisualAttributedString decorated = text;

        // The text had no font, so it was decorated from size 16, and 16 * 1.25 = 20. Scaling a
        // decorated font must therefore equal decorating a font that already had the scaled size.
        scaleDisplayFonts(text, 1.25);
        expectDecorated(text.formatAt(0), operation, operation.derived(VisualFonts::system(20)));

        // 0.8 undoes 1.25, taking 20 back to 16. The comparison covers the whole text, so a
        // rounding remainder in any format would fail it.
        scaleDisplayFonts(text, 0.8);
        EXPECT_TRUE(text == decorated);
    }
}

} // namespace
} // namespace lumaroo
