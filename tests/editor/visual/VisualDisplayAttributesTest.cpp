#include "editor/visual/VisualDisplayAttributes.h"

#include "editor/visual/ProjectionAttributedString.h"
#include "editor/visual/VisualAttributedString.h"

#include <QColor>
#include <QDebug>
#include <QList>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextOption>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumaroo {
namespace {

using Range = ProjectionRange;

// The first unit whose format differs, with the properties that differ, for a readable failure.
std::string firstDifference(const VisualAttributedString& actual, const VisualAttributedString& expected)
{
    if (actual.text() != expected.text())
        return "texts differ";
    for (qsizetype i = 0; i < actual.length(); ++i) {
        const QTextCharFormat a = actual.formatAt(i);
        const QTextCharFormat e = expected.formatAt(i);
        if (a == e)
            continue;
        QString differences;
        QList<int> ids = a.properties().keys() + e.properties().keys();
        for (const int id : ids) {
            if (a.property(id) != e.property(id))
                differences += QStringLiteral(" %1: %2 vs %3")
                                   .arg(id)
                                   .arg(QDebug::toString(a.property(id)), QDebug::toString(e.property(id)));
        }
        return QStringLiteral("at %1:%2").arg(i).arg(differences).toStdString();
    }
    return {};
}

VisualDisplayPalette testPalette()
{
    VisualDisplayPalette palette;
    palette.tertiaryLabel = QColor(10, 20, 30, 200);
    palette.quaternaryLabel = QColor(40, 50, 60, 50);
    palette.link = QColor(0, 0, 250);
    palette.accent = QColor(250, 0, 0);
    palette.separator = QColor(128, 128, 128);
    return palette;
}

// Headings, strong, italic, inline code, a link, lists (one in a quote), a fenced block and a table: every font and
// paragraph style the run styling makes.
MarkdownVisualProjection styledDocument()
{
    return MarkdownVisualProjection(QStringLiteral("# Heading `code`\n\n### Third\n\nPlain **strong** and *it*.\n\n"
                                                   "~~gone~~ and `code` and [link](https://example.com/a)\n\n"
                                                   "- item\n  1. nested\n\n> - quoted item\n\n"
                                                   "```\nfenced\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"));
}

// The styled document with a paragraph of its own that has a head indent of 20 and a tab stop at 28, and one unit
// that carries no font or paragraph style at all.
VisualAttributedString scalingFixture()
{
    VisualAttributedString text = projectionAttributedString(styledDocument(), testPalette());
    QTextCharFormat indented = text.formatAt(0);
    VisualParagraphStyle style;
    style.firstLineHeadIndent = 20;
    style.headIndent = 20;
    style.tailIndent = -6;
    style.lineSpacing = 4;
    style.paragraphSpacing = 8;
    style.paragraphSpacingBefore = 2;
    style.minimumLineHeight = 18;
    style.maximumLineHeight = 30;
    style.defaultTabInterval = 36;
    style.tabStops = {{28, QTextOption::LeftTab}, {60, QTextOption::RightTab}};
    VisualFormats::setParagraphStyle(indented, style);
    text.setFormat(Range{1, 2}, indented);
    QTextCharFormat bare;
    bare.setToolTip(QStringLiteral("no font here"));
    text.setFormat(Range{3, 1}, bare);
    return text;
}

TEST(VisualDisplayAttributes, ScalingByAQuarterScalesFontsAndMetricsAndScalingBackRestoresEveryFormat)
{
    const VisualAttributedString original = scalingFixture();
    VisualAttributedString text = original;
    scaleDisplayFonts(text, 1.25);

    const QTextCharFormat heading = text.formatAt(0);
    EXPECT_EQ(VisualFonts::exactSize(VisualFormats::styledFont(heading)), 35.0); // 28 at level 1
    EXPECT_EQ(heading.font().pixelSize(), 35);
    EXPECT_TRUE(VisualFormats::styledFont(heading).bold());

    const QTextCharFormat indented = text.formatAt(1);
    const std::optional<VisualParagraphStyle> style = VisualFormats::paragraphStyle(indented);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->firstLineHeadIndent, 25);
    EXPECT_EQ(style->headIndent, 25);
    EXPECT_EQ(style->tailIndent, -7.5);
    EXPECT_EQ(style->lineSpacing, 5);
    EXPECT_EQ(style->paragraphSpacing, 10);
    EXPECT_EQ(style->paragraphSpacingBefore, 2.5);
    EXPECT_EQ(style->minimumLineHeight, 22.5);
    EXPECT_EQ(style->maximumLineHeight, 37.5);
    EXPECT_EQ(style->defaultTabInterval, 45);
    const QList<VisualParagraphStyle::TabStop> stops = {{35, QTextOption::LeftTab}, {75, QTextOption::RightTab}};
    EXPECT_EQ(style->tabStops, stops);

    EXPECT_EQ(text.formatAt(3), original.formatAt(3)) << "a unit without font or paragraph style is untouched";

    // Struck text and links keep their lines: setting the scaled font must not reset them.
    const QTextCharFormat struck = text.formatAt(text.text().indexOf(QStringLiteral("gone")));
    EXPECT_TRUE(struck.fontStrikeOut());
    const QTextCharFormat link = text.formatAt(text.text().indexOf(QStringLiteral("link")));
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_EQ(link.toolTip(), QStringLiteral("https://example.com/a"));
    EXPECT_EQ(link.foreground().color(), testPalette().link);

    // Body text 16 -> 20 exactly; the fenced block's 14 -> 17.5, shown at a whole 18 pixels.
    const qsizetype body = text.text().indexOf(QStringLiteral("Plain"));
    EXPECT_EQ(VisualFonts::exactSize(VisualFormats::styledFont(text.formatAt(body))), 20.0);
    EXPECT_EQ(text.formatAt(body).font().pixelSize(), 20);
    const qsizetype fenced = text.text().indexOf(QStringLiteral("fenced"));
    EXPECT_EQ(VisualFonts::exactSize(VisualFormats::styledFont(text.formatAt(fenced))), 17.5);
    EXPECT_EQ(text.formatAt(fenced).font().pixelSize(), 18);

    scaleDisplayFonts(text, 0.8);
    EXPECT_EQ(firstDifference(text, original), "");
}

TEST(VisualDisplayAttributes, SteppingThroughFontSizesEndsWhereAFreshBuildAtTheLastSizeIs)
{
    // The writer steps through sizes; each step scales the live display by new / old. Neither pixel rounding of the
    // shown fonts nor the rounding of the quotients may creep into the next step.
    const VisualAttributedString base = scalingFixture();
    const QList<QList<qreal>> paths = {
        {16, 12, 16},
        {16, 26, 16},
        {16, 13, 16},
        {16, 17, 16},
        {16, 12, 13, 14, 15, 16},
        {16, 26, 25, 24, 23, 22, 21, 20},
        {16, 12, 20},
        {16, 13, 19, 12, 26, 18},
    };
    for (const QList<qreal>& path : paths) {
        SCOPED_TRACE(testing::Message() << "through " << path[1] << " to " << path.back() << " in " << path.size() - 1
                                        << " steps");
        VisualAttributedString stepped = base;
        for (qsizetype i = 1; i < path.size(); ++i)
            scaleDisplayFonts(stepped, path[i] / path[i - 1]);
        VisualAttributedString fresh = base;
        scaleDisplayFonts(fresh, path.back() / 16);
        EXPECT_EQ(firstDifference(stepped, fresh), "");
    }
}

TEST(VisualDisplayAttributes, ScalingLeavesWhatHasNoFontAndARatioOfOneChangesNothing)
{
    QTextCharFormat bare;
    bare.setBackground(QColor(Qt::yellow));
    bare.setProperty(VisualDisplayAttributes::quoteDepth, 2);
    // A font with no token: a ratio of 1 must not add one.
    QTextCharFormat untokened;
    untokened.setProperty(QTextFormat::FontPixelSize, 20);
    VisualAttributedString text(QStringLiteral("abcdef"), bare);
    text.setFormat(Range{3, 3}, untokened);
    const VisualAttributedString original = text;

    scaleDisplayFonts(text, 1);
    EXPECT_TRUE(text == original);

    scaleDisplayFonts(text, 1.25);
    EXPECT_EQ(text.formatAt(0), bare);
    EXPECT_FALSE(text.formatAt(0).hasProperty(QTextFormat::FontPixelSize));
    // Without a token the format's own font is scaled.
    EXPECT_EQ(text.formatAt(3).font().pixelSize(), 25);

    VisualAttributedString empty;
    scaleDisplayFonts(empty, 2);
    EXPECT_EQ(empty.length(), 0);
}

TEST(VisualDisplayAttributes, TheTokenDecidesTheScaledFontOverTheFormatsOwnFont)
{
    // The format's font says another family and size (as after a change by hand); the styled font is the token's.
    QTextCharFormat format;
    VisualFormats::setStyledFont(format, VisualFonts::boldSystem(16));
    format.setFontFamilies(QStringList{QStringLiteral("Some Other Family")});
    format.setProperty(QTextFormat::FontPixelSize, 11);
    VisualAttributedString text(QStringLiteral("abc"), format);

    scaleDisplayFonts(text, 1.25);

    QTextCharFormat expected;
    VisualFormats::setStyledFont(expected, VisualFonts::boldSystem(20));
    EXPECT_EQ(text.formatAt(0).properties(), expected.properties());
}

TEST(VisualDisplayAttributes, FontSizesAreHeldToTheSupportedRange)
{
    const qreal infinity = std::numeric_limits<qreal>::infinity();
    const QList<std::pair<qreal, qreal>> cases = {
        {8, 12},        {12, 12},        {16, 16},
        {20.5, 20.5},   {26, 26},        {30, 26},
        {infinity, 16}, {-infinity, 16}, {std::numeric_limits<qreal>::quiet_NaN(), 16},
        {-3, 12},
    };
    for (const auto& [size, expected] : cases) {
        EXPECT_EQ(VisualDisplayAttributes::clampedFontSize(size), expected) << "size " << size;
    }
}

} // namespace
} // namespace lumaroo
