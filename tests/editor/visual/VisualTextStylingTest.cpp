/*
 * Checks the attribute layers laid over display text that already carries run styling: quote depth
 * first, then the styling of blocks left as Markdown source. Most tests build a projection, copy
 * its display text into a storage in the red body format, run one or both layers and read formats
 * back at positions found by searching for a needle. Styling the whole display serves as the
 * reference, and a fragment or a part styled in place must match it over the same range. The last
 * two tests leave projections aside: one covers the format that typing continues in, the other the
 * comparison between a format in the view and its target. The expected numbers assume a body size
 * of 16.
 */
#include "editor/visual/VisualTextStyling.h"

#include "editor/visual/VisualAttributedString.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "markdown/projection/MarkdownVisualSafetyNet.h"

#include <QBrush>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lumaroo {
namespace {

using Range = ProjectionRange;
using Block = MarkdownVisualProjection::Block;
using BlockKind = MarkdownVisualProjection::BlockKind;
namespace Attributes = VisualDisplayAttributes;

// Gives the palette entries distinct colours, so a failed colour check shows which entry was
// taken. The two label colours are translucent, so an expectation on them also fails if a layer
// drops the alpha.
VisualDisplayPalette testPalette()
{
    VisualDisplayPalette palette;
    palette.tertiaryLabel = QColor(10, 20, 30, 200);
    palette.quaternaryLabel = QColor(40, 50, 60, 50);
    palette.link = QColor(0, 0, 250);
    palette.accent = QColor(250, 100, 0);
    palette.separator = QColor(128, 128, 128);
    return palette;
}

// What the run styling leaves before these layers: the body font, and a colour that a replaced line must lose.
QTextCharFormat baseFormat()
{
    QTextCharFormat format;
    // Storing the font through `setStyledFont` lets `styledFont` read it back later, which is how
    // the quote tests prove that the layer left the font alone.
    VisualFormats::setStyledFont(format, VisualFonts::system(Attributes::baseFontSize));
    // Red is in no palette entry, so a red foreground after styling can only be left over from
    // this format.
    format.setForeground(QBrush(Qt::red));
    return format;
}

// Arguments run in the order first line, wrapped lines, line spacing, paragraph spacing. A list
// item inside a quote shows the difference between the two indents: `style(18, 18 + dash, 4, 3)`
// starts at the quote's indent and wraps to the text after the marker.
VisualParagraphStyle style(qreal firstLine, qreal head, qreal lineSpacing, qreal paragraphSpacing)
{
    VisualParagraphStyle result;
    result.firstLineHeadIndent = firstLine;
    result.headIndent = head;
    result.lineSpacing = lineSpacing;
    result.paragraphSpacing = paragraphSpacing;
    return result;
}

// The layers over `range` of a storage that holds the display from `offset` on.
void styleLayers(VisualAttributedString& storage, const MarkdownVisualProjection& projection, Range range,
                 qsizetype offset)
{
    // A new safety net for each call keeps the calls independent, so a fragment cannot match the
    // whole merely because an earlier call left something behind.
    MarkdownVisualSafetyNet safetyNet;
    // `range` is in display positions while the storage starts at `offset`, so display position p
    // sits at p - `offset` in the storage. With an offset of 6, display position 6 is the first
    // character of the storage.
    applyQuoteDepthAttributes(storage, projection, range, offset);
    styleSourceFallbackBlocks(storage, safetyNet, projection, range, offset, testPalette());
}

// The storage holds the whole display, so the offset is 0 and display positions can be used
// directly to read formats. The result is the reference for the tests of partial updates.
VisualAttributedString styledWhole(const MarkdownVisualProjection& projection)
{
    VisualAttributedString storage(projection.displayText.flat(), baseFormat());
    styleLayers(storage, projection, Range{0, projection.displayUTF16Count}, 0);
    return storage;
}

// Holds just the characters of `range`, which is why the offset is the start of the range. The
// result lines up with `whole.substring(range)` and can be compared with it directly.
VisualAttributedString styledFragment(const MarkdownVisualProjection& projection, Range range)
{
    VisualAttributedString storage(projection.displayText.flat().mid(range.location, range.length), baseFormat());
    styleLayers(storage, projection, range, range.location);
    return storage;
}

// Finds the first occurrence from `from` on, so a needle has to be unique up to the place that is
// meant. The check does not stop the test: on a miss it records a failure and still returns -1.
qsizetype positionOf(const MarkdownVisualProjection& projection, const QString& needle, qsizetype from = 0)
{
    const qsizetype position = projection.displayText.flat().indexOf(needle, from);
    EXPECT_GE(position, 0) << needle.toStdString();
    return position;
}

// Reads the font kept as a property next to the format's own font. Without that property the
// result is a default `QFont`, so a missing token shows up as a failed comparison.
QFont tokenAt(const VisualAttributedString& storage, qsizetype position)
{
    return storage.formatAt(position).property(Attributes::fontToken).value<QFont>();
}

// Source and display are the same text, which lets one range serve for both sides of a block. The
// counts must be filled in here, since the tests take the whole range from `displayUTF16Count`;
// `QString::size` counts UTF-16 units, as they do.
MarkdownVisualProjection handmadeProjection(const QString& display, const QList<Block>& blocks)
{
    MarkdownVisualProjection projection;
    projection.source = display;
    projection.displayText = display;
    projection.sourceUTF16Count = display.size();
    projection.displayUTF16Count = display.size();
    projection.blocks = MarkdownVisualProjection::Blocks(blocks);
    return projection;
}

// Uses one range as both source and display range, which holds only for projections whose display
// equals their source, as in `handmadeProjection`.
Block block(Range display, BlockKind kind, std::optional<int> quoteDepth)
{
    Block result;
    result.sourceRange = display;
    result.displayRange = display;
    result.kind = kind;
    result.quoteDepth = quoteDepth;
    return result;
}

// "quote\n" depth 1, "deeper\n" depth 2, "Heading\n" a heading at depth 2, "plain\n" outside any quote.
MarkdownVisualProjection quotedProjection()
{
    // The ranges take in the line breaks and join without gaps: 0 + 6 = 6, 6 + 7 = 13, 13 + 8 = 21
    // and 21 + 6 = 27, the length of the text. Changing a word means moving the blocks after it
    // and the positions used in the two quote tests.
    return handmadeProjection(QStringLiteral("quote\ndeeper\nHeading\nplain\n"),
                              {block({0, 6}, BlockKind::blockquote, 1), block({6, 7}, BlockKind::blockquote, 2),
                               block({13, 8}, BlockKind::heading, 2), block({21, 6}, BlockKind::paragraph, {})});
}

// Reads the quote layer alone. Each depth level is worth 18 of indent, so depth 2 gives 36, while
// a block in a quote that is not itself a quote gets the depth property without a paragraph style.
TEST(VisualTextStyling, QuoteDepthIndentsQuotesAndOnlyMarksOtherBlocksInsideThem)
{
    const MarkdownVisualProjection projection = quotedProjection();
    VisualAttributedString storage(projection.displayText.flat(), baseFormat());
    applyQuoteDepthAttributes(storage, projection, Range{0, projection.displayUTF16Count}, 0);

    struct Case {
        qsizetype position;
        std::optional<int> depth;
        std::optional<VisualParagraphStyle> paragraph;
    };
    // Position 5 is the line break of the first block, which must carry the same attributes as its
    // text. Position 6 is the first character of the next block, so the pair also pins the
    // boundary between depths 1 and 2.
    const Case cases[] = {
        {0, 1, style(18, 18, 4, 5)},      {5, 1, style(18, 18, 4, 5)},
        {6, 2, style(36, 36, 4, 5)},      {13, 2, std::nullopt}, // a heading in a quote keeps its own metrics
        {21, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const QTextCharFormat format = storage.formatAt(c.position);
        const QVariant depth = format.property(Attributes::quoteDepth);
        // `toInt` gives 0 for a missing property, so validity is tested first to tell "no quote"
        // from a stored depth of 0.
        EXPECT_EQ(depth.isValid() ? std::optional<int>(depth.toInt()) : std::nullopt, c.depth);
        EXPECT_EQ(VisualFormats::paragraphStyle(format), c.paragraph);
        // The layer adds to what the runs styled.
        EXPECT_EQ(VisualFormats::styledFont(format), VisualFonts::system(16));
        EXPECT_EQ(format.foreground(), QBrush(Qt::red));
    }
}

// Runs the quote layer over parts of the display in two ways: on a storage that holds just the
// part, and on a full storage restricted by the range. Both must agree with the full run inside
// the range.
TEST(VisualTextStyling, QuoteDepthOfAnUpdateStylesOnlyItsRangeAtShiftedPositions)
{
    const MarkdownVisualProjection projection = quotedProjection();
    const VisualAttributedString whole = [&] {
        VisualAttributedString storage(projection.displayText.flat(), baseFormat());
        applyQuoteDepthAttributes(storage, projection, Range{0, projection.displayUTF16Count}, 0);
        return storage;
    }();
    // The ranges meet the blocks differently: {6, 7} is exactly the second quote, {3, 12} cuts
    // into the first quote and two characters into the heading, {13, 14} runs to the end of the
    // text, and {20, 2} takes the heading's line break with the first letter of the plain block.
    for (const Range range : {Range{6, 7}, Range{3, 12}, Range{13, 14}, Range{20, 2}}) {
        SCOPED_TRACE(range.location);
        VisualAttributedString fragment(projection.displayText.flat().mid(range.location, range.length), baseFormat());
        applyQuoteDepthAttributes(fragment, projection, range, range.location);
        EXPECT_TRUE(fragment == whole.substring(range));

        // In place, over a part of the whole display: nothing outside the part moves.
        VisualAttributedString inPlace(projection.displayText.flat(), baseFormat());
        // The storage starts at display position 0 here, so the offset is 0 although the range
        // starts later. Passing `range.location` would shift the attributes to the left.
        applyQuoteDepthAttributes(inPlace, projection, range, 0);
        EXPECT_TRUE(inPlace.substring(range) == whole.substring(range));
        const VisualAttributedString untouched(projection.displayText.flat(), baseFormat());
        EXPECT_TRUE(inPlace.substring({0, range.location}) == untouched.substring({0, range.location}));
        // For {13, 14} the range ends at 27, the display length, so this is the empty range {27,
        // 0} and the comparison below holds trivially.
        const Range after{range.end(), projection.displayUTF16Count - range.end()};
        EXPECT_TRUE(inPlace.substring(after) == untouched.substring(after));
    }
}

// The source layer must leave the storage equal to what it was when no source block meets the
// range. Quote depth is not run here, since the first document has a quote that would receive
// attributes from it.
TEST(VisualTextStyling, WithoutASourceBlockInTheRangeTheStorageStaysExactlyAsItWas)
{
    struct Case {
        QString source;
        std::optional<Range> range; // the whole display when absent
    };
    // The second document does have fenced code, but its first paragraph and the blank line after
    // it fill 17 characters, so {0, 10} ends well before the fence. The empty document checks that
    // a range of length 0 is accepted.
    const Case cases[] = {
        {QStringLiteral("# Title\n\n> quote\n\n- item\n\nplain *em* and [l](x)\n"), std::nullopt},
        {QStringLiteral("first paragraph\n\n```\ncode\n```\n"), Range{0, 10}},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const MarkdownVisualProjection projection(c.source);
        VisualAttributedString storage(projection.displayText.flat(), baseFormat());
        // The odd run needs positions 2 and 3, which the empty document does not have. It replaces
        // the base format there, so a pass that rewrote the storage in one uniform format would be
        // noticed.
        if (storage.length() > 4) {
            QTextCharFormat other;
            other.setFontUnderline(true);
            storage.setFormat({2, 2}, other);
        }
        const VisualAttributedString before = storage;
        MarkdownVisualSafetyNet safetyNet;
        styleSourceFallbackBlocks(storage, safetyNet, projection, c.range.value_or(Range{0, storage.length()}), 0,
                                  testPalette());
        EXPECT_TRUE(storage == before);
    }
}

// Checks one character in each kind of fallback line. With a body size of 16, fenced code drops to
// 14 and table source stays at 16; headings take 28, 26 and 18 for levels 1, 2 and 6. Paragraph
// spacing is 8 outside quotes and 5 inside them.
TEST(VisualTextStyling, FallbackLinesTakeTheFontAndMetricsOfTheirKind)
{
    const VisualDisplayPalette palette = testPalette();
    struct Case {
        QString source;
        QString needle;
        QFont font;
        VisualParagraphStyle paragraph;
        std::optional<int> depth;
        std::optional<QColor> background;
        std::optional<QColor> foreground;
    };
    // The document with two headings changes depth from line to line: H1 sits at depth 2 and is
    // indented by 36, H6 at depth 1 by 18. The depth of a fallback line therefore has to come from
    // that line, not from the block as a whole.
    const Case cases[] = {
        {QStringLiteral("```\ncode\n```\n"), QStringLiteral("code"), VisualFonts::monospaced(14), style(0, 0, 4, 8),
         std::nullopt, palette.quaternaryLabel, std::nullopt},
        {QStringLiteral("| a | b |\n"), QStringLiteral("a"), VisualFonts::monospaced(16), style(0, 0, 4, 8),
         std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("> > # H1\n> ###### H6\n> > x\n"), QStringLiteral("H1"), VisualFonts::boldSystem(28),
         style(36, 36, 4, 5), 2, std::nullopt, std::nullopt},
        {QStringLiteral("> > # H1\n> ###### H6\n> > x\n"), QStringLiteral("H6"), VisualFonts::boldSystem(18),
         style(18, 18, 4, 5), 1, std::nullopt, std::nullopt},
        {QStringLiteral("> > ## Heading\n> > text\n"), QStringLiteral("Heading"), VisualFonts::boldSystem(26),
         style(36, 36, 4, 5), 2, std::nullopt, std::nullopt},
        {QStringLiteral("> > ## Heading\n> > text\n"), QStringLiteral("text"), VisualFonts::system(16),
         style(36, 36, 4, 5), 2, std::nullopt, std::nullopt},
        {QStringLiteral("[toc]\n"), QStringLiteral("toc"), VisualFonts::italic(VisualFonts::system(16)),
         style(0, 0, 4, 8), std::nullopt, std::nullopt, palette.tertiaryLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.source + " / " + c.needle).toStdString());
        const MarkdownVisualProjection projection(c.source);
        const VisualAttributedString storage = styledWhole(projection);
        const QTextCharFormat format = storage.formatAt(positionOf(projection, c.needle));
        EXPECT_EQ(tokenAt(storage, positionOf(projection, c.needle)), c.font);
        // The token keeps its size in points, while the format's font holds the same number as
        // whole pixels, so a token of size 28 must give 28 pixels.
        EXPECT_EQ(format.font().pixelSize(), int(std::lround(c.font.pointSizeF())));
        EXPECT_EQ(VisualFormats::paragraphStyle(format), c.paragraph);
        const QVariant depth = format.property(Attributes::quoteDepth);
        EXPECT_EQ(depth.isValid() ? std::optional<int>(depth.toInt()) : std::nullopt, c.depth);
        // `background()` returns a black brush when nothing is set, so presence is tested before
        // the colour is read. An absent background then compares as no value rather than as black.
        EXPECT_EQ(format.hasProperty(QTextFormat::BackgroundBrush) ? std::optional(format.background().color())
                                                                   : std::nullopt,
                  c.background);
        // The line's attributes replace the run styling's: the label colour is no property at all.
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush) ? std::optional(format.foreground().color())
                                                                   : std::nullopt,
                  c.foreground);
    }
}

// A rule standing as its own block has transparent dashes and the `thematicBreak` property. Dashes
// inside a quote's fallback block stay visible in the tertiary colour and lack that property. Both
// count as decoration and keep the body font.
TEST(VisualTextStyling, ThematicBreakDashesAreClearWhileARuleInsideAnotherBlockStaysTertiary)
{
    const VisualDisplayPalette palette = testPalette();
    struct Case {
        QString source;
        QString needle;
        QColor colour;
        std::optional<int> depth;
        bool drawsRule;
    };
    const Case cases[] = {
        {QStringLiteral("para\n\n---\n\nafter\n"), QStringLiteral("---"), QColor(Qt::transparent), std::nullopt, true},
        {QStringLiteral("> quote\n>\n> ---\n> text\n\nx\n"), QStringLiteral("---"), palette.tertiaryLabel, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const MarkdownVisualProjection projection(c.source);
        const VisualAttributedString storage = styledWhole(projection);
        const qsizetype dashes = positionOf(projection, c.needle);
        for (qsizetype position = dashes; position < dashes + 3; ++position) {
            const QTextCharFormat format = storage.formatAt(position);
            // A missing foreground would read as opaque black, which equals neither expected
            // colour, so this check also proves that a colour was set.
            EXPECT_EQ(format.foreground().color(), c.colour);
            EXPECT_EQ(format.boolProperty(Attributes::thematicBreak), c.drawsRule);
            EXPECT_TRUE(format.boolProperty(Attributes::decoration));
            EXPECT_EQ(tokenAt(storage, position), VisualFonts::system(16));
        }
        const QVariant depth = storage.formatAt(dashes).property(Attributes::quoteDepth);
        EXPECT_EQ(depth.isValid() ? std::optional<int>(depth.toInt()) : std::nullopt, c.depth);
    }
    // The text after a thematic break is no rule.
    const MarkdownVisualProjection projection(QStringLiteral("para\n\n---\n\nafter\n"));
    // Guards against the rule's property spreading past its own block into the paragraph that
    // follows.
    EXPECT_FALSE(
        styledWhole(projection).formatAt(positionOf(projection, "after")).hasProperty(Attributes::thematicBreak));
}

// Recomputes the expected hanging indent: the marker's width in the body font, rounded up, but at
// least 24. A width of 9.3 rounds to 10 and gives 24, while one of 47.2 gives 48. Measuring the
// format's own font rather than the token uses the font as `setStyledFont` leaves it.
qreal markerIndent(const QString& marker)
{
    QTextCharFormat body;
    VisualFormats::setStyledFont(body, VisualFonts::system(16));
    return std::max<qreal>(std::ceil(QFontMetricsF(body.font()).horizontalAdvance(marker)), 24);
}

// A list item's first line starts at its base indent and wraps to the marker's width; indented
// lines after it use that width for both indents. The carried indent ends at a code line, at the
// next item, or at a line that does not begin with white space, such as one starting with a quote
// marker.
TEST(VisualTextStyling, AListItemsHangingIndentCarriesOverIndentedLinesUntilACodeLine)
{
    struct Line {
        QString needle;
        VisualParagraphStyle paragraph;
    };
    struct Case {
        QString source;
        QList<Line> lines;
    };
    const qreal dash = markerIndent(QStringLiteral("- "));
    const qreal wide = markerIndent(QStringLiteral("10000. "));
    const Case cases[] = {
        // A continuation indented by a tab; the code lines of a fence end it.
        {QStringLiteral("- a\n\tb\n  ```\n  x\n  ```\n"),
         {{QStringLiteral("- a"), style(0, dash, 4, 3)},
          {QStringLiteral("\tb"), style(dash, dash, 4, 3)},
          {QStringLiteral("  ```"), style(0, 0, 4, 8)},
          {QStringLiteral("  x"), style(0, 0, 4, 8)}}},
        // Every item starts its own indent, a marker wider than the minimum sets it.
        {QStringLiteral("1. one\n\tb\n- x\n\tc\n"),
         {{QStringLiteral("1. one"), style(0, markerIndent(QStringLiteral("1. ")), 4, 3)},
          {QStringLiteral("\tb"),
           style(markerIndent(QStringLiteral("1. ")), markerIndent(QStringLiteral("1. ")), 4, 3)},
          {QStringLiteral("- x"), style(0, dash, 4, 3)},
          {QStringLiteral("\tc"), style(dash, dash, 4, 3)}}},
        {QStringLiteral("10000. one\n\tb\n"),
         {{QStringLiteral("10000."), style(0, wide, 4, 3)}, {QStringLiteral("\tb"), style(wide, wide, 4, 3)}}},
        // Inside a quote the item indents past the quote; the next line begins with the quote's marker and ends it.
        {QStringLiteral("> - item one\n>   continued\n> after\n"),
         {{QStringLiteral("> - item"), style(18, 18 + dash, 4, 3)},
          {QStringLiteral(">   continued"), style(18, 18, 4, 5)},
          {QStringLiteral("> after"), style(18, 18, 4, 5)}}},
    };
    // Makes sure the long marker really exceeds the minimum of 24 with the font in use. Otherwise
    // the 10000 case would expect the same indent as a short marker and prove nothing about wide
    // ones.
    EXPECT_GT(wide, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const MarkdownVisualProjection projection(c.source);
        const VisualAttributedString storage = styledWhole(projection);
        for (const Line& line : c.lines) {
            SCOPED_TRACE(line.needle.toStdString());
            // Needles start at the first character of their line, tabs and spaces included, so the
            // style is read where the line begins.
            EXPECT_EQ(VisualFormats::paragraphStyle(storage.formatAt(positionOf(projection, line.needle))),
                      line.paragraph);
        }
    }
}

// Puts the inline spans into one quoted fallback document and checks that their attributes are
// added to those of the line. The same span is read in body text and in a heading, since its font
// depends on the line it stands in.
TEST(VisualTextStyling, SpansDecorateOnTopOfTheirLine)
{
    const VisualDisplayPalette palette = testPalette();
    const MarkdownVisualProjection projection(
        QStringLiteral("> > $x$ ~~s~~ `c` \\* [^1] *i* **b** [l](http://x)\n> [!NOTE]\n> # H1 **B**\n"
                       "> > ## Head `k`\n"));
    const VisualAttributedString storage = styledWhole(projection);
    const auto at = [&](const QString& needle, qsizetype inside = 0) {
        // `inside` steps over the opening delimiter to reach the content: `**b**` with 2 reads the
        // letter b, and `$x$` with 1 reads the x.
        return storage.formatAt(positionOf(projection, needle) + inside);
    };
    const auto decorated = [](const QTextCharFormat& format) { return format.boolProperty(Attributes::decoration); };
    const auto token = [](const QTextCharFormat& format) {
        return format.property(Attributes::fontToken).value<QFont>();
    };

    struct Case {
        const char* name;
        QTextCharFormat format;
        std::function<void(const QTextCharFormat&)> check;
    };
    const Case cases[] = {
        {"quote marker", at("> > $"),
         [&](const QTextCharFormat& f) { EXPECT_EQ(f.foreground().color(), palette.tertiaryLabel); }},
        {"math", at("$x$", 1),
         [&](const QTextCharFormat& f) { EXPECT_EQ(token(f), VisualFonts::italicSerifSystemFont(16)); }},
        {"strike", at("~~s", 2), [&](const QTextCharFormat& f) { EXPECT_TRUE(f.fontStrikeOut()); }},
        {"code", at("`c`", 1),
         [&](const QTextCharFormat& f) {
             // Inline code keeps the size of its line, 16 in body text and 26 in the level 2
             // heading below. That differs from fenced code, which is set at 14.
             EXPECT_EQ(token(f), VisualFonts::monospaced(16));
             EXPECT_EQ(f.background().color(), palette.quaternaryLabel);
         }},
        {"escape", at("\\*"),
         [&](const QTextCharFormat& f) { EXPECT_EQ(f.foreground().color(), palette.tertiaryLabel); }},
        {"footnote", at("[^1]", 2),
         [&](const QTextCharFormat& f) {
             EXPECT_EQ(f.foreground().color(), palette.accent);
             EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignSuperScript);
         }},
        {"italic", at("*i*", 1),
         [&](const QTextCharFormat& f) { EXPECT_EQ(token(f), VisualFonts::italic(VisualFonts::system(16))); }},
        {"strong", at("**b**", 2), [&](const QTextCharFormat& f) { EXPECT_EQ(token(f), VisualFonts::boldSystem(16)); }},
        {"link", at("[l]", 1),
         [&](const QTextCharFormat& f) {
             EXPECT_EQ(f.foreground().color(), palette.link);
             EXPECT_TRUE(f.fontUnderline());
             EXPECT_EQ(f.toolTip(), QStringLiteral("http://x"));
         }},
        {"alert marker", at("[!NOTE]", 3),
         [&](const QTextCharFormat& f) {
             EXPECT_EQ(token(f), VisualFonts::boldSystem(16));
             EXPECT_EQ(f.foreground().color(), palette.accent);
         }},
        // Font decorations start from the line's own font.
        {"strong in a heading", at("**B**", 2),
         [&](const QTextCharFormat& f) { EXPECT_EQ(token(f), VisualFonts::boldSystem(28)); }},
        {"code in a heading", at("`k`", 1),
         [&](const QTextCharFormat& f) {
             EXPECT_EQ(token(f), VisualFonts::monospaced(26));
             EXPECT_EQ(f.font().pixelSize(), 26);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked for markers as well as for content, because `sanitizedTypingAttributes` goes by
        // this property when it decides whether to reset a format.
        EXPECT_TRUE(decorated(c.format));
        // Spans add to the line: its metrics and quote bars stay.
        EXPECT_TRUE(VisualFormats::paragraphStyle(c.format).has_value());
        EXPECT_TRUE(c.format.hasProperty(Attributes::quoteDepth));
        c.check(c.format);
    }
    // Plain text between spans keeps the line's attributes only.
    const QTextCharFormat plain = at("$x$ ", 3);
    // Offset 3 in `$x$ ` is the space after the closing dollar sign. It must carry neither the
    // decoration mark nor the red of the base format, which the line styling has replaced.
    EXPECT_FALSE(decorated(plain));
    EXPECT_FALSE(plain.hasProperty(QTextFormat::ForegroundBrush));
}

// A document with every layer: quotes, a list item continued in a fallback block, a thematic break, fenced code,
// a quote left as source, and plain paragraphs between them.
const char* const everyLayerSource = "# Title\n\n> quote one\n> > deeper\n\n- a\n\tb\n  ```\n  x\n  ```\n\n---\n\n"
                                     "> > ## Head `k` and **b** [l](http://x)\n> text\n\n```\ncode\n```\n\nplain end\n";

// Any part of the display must come out the same whether it is styled alone, in place, or with the
// rest. The ranges are the blocks themselves plus four cuts through lines, spans and block
// borders.
TEST(VisualTextStyling, AnUpdateStylesItsRangeAsTheWholeDisplayDoesAndNothingElse)
{
    const MarkdownVisualProjection projection{QString::fromUtf8(everyLayerSource)};
    const VisualAttributedString whole = styledWhole(projection);
    QList<Range> ranges;
    QStringList reasons;
    for (const Block block : projection.blocks) {
        // Blocks that show nothing in the display are left out, since an empty range would compare
        // equal without testing anything.
        if (block.displayRange.length > 0)
            ranges.append(block.displayRange);
        if (block.fallbackReason)
            reasons.append(*block.fallbackReason);
        if (block.quoteDepth && block.kind != BlockKind::source)
            reasons.append(QStringLiteral("quote"));
    }
    // Confirms that the document really produces each kind of block meant to be covered. If a
    // construct were classified differently, the comparisons below could still pass while leaving
    // its layer untested.
    for (const char* reason :
         {"complex-list-source", "thematic-break", "complex-quote-source", "fenced-source", "quote"})
        EXPECT_TRUE(reasons.contains(QString::fromUtf8(reason))) << reason;
    const qsizetype continuation = positionOf(projection, QStringLiteral("\tb"));
    const qsizetype head = positionOf(projection, QStringLiteral("Head"));
    // The three characters are the tab, the letter b and the line break. Their indent comes from
    // the item line before them, so the styling has to look at text ahead of the range to match
    // the whole.
    ranges.append({continuation, 3});                     // a continuation line without its list item
    // Starts at the letter b and spans `b`, the line break, the fence line of six characters and
    // the first space of the next line: 2 + 6 + 1 = 9. Both end lines are cut, and the hanging
    // indent ends in between.
    ranges.append({continuation + 1, 9});                 // from inside one line into the code lines
    // Covers "Head `k` and", which is 12 characters. The heading's markers lie before the range,
    // yet its font and that of the code span depend on them.
    ranges.append({head, 12});                            // inside a heading line, across a span
    ranges.append({2, projection.displayUTF16Count - 4}); // across every block, cut at both ends
    EXPECT_GT(ranges.size(), 8);

    const VisualAttributedString base(projection.displayText.flat(), baseFormat());
    for (const Range range : ranges) {
        SCOPED_TRACE(projection.displayText.flat().mid(range.location, range.length).toStdString());
        // The fragment needs no text from outside its range in the storage; what it takes from
        // earlier lines can only come from the projection.
        EXPECT_TRUE(styledFragment(projection, range) == whole.substring(range));

        VisualAttributedString inPlace = base;
        styleLayers(inPlace, projection, range, 0);
        EXPECT_TRUE(inPlace.substring(range) == whole.substring(range));
        EXPECT_TRUE(inPlace.substring({0, range.location}) == base.substring({0, range.location}));
        const Range after{range.end(), projection.displayUTF16Count - range.end()};
        EXPECT_TRUE(inPlace.substring(after) == base.substring(after));
    }
}

TEST(VisualTextStyling, LinesAndSpansOutsideTheStorageAreSkipped)
{
    // A range that reaches past a short storage: what would fall outside it is left out, the rest is styled.
    const MarkdownVisualProjection projection(QStringLiteral("```\ncode\n```\n"));
    const VisualAttributedString whole = styledWhole(projection);
    // Keeps "```" with its line break and the letters "co", 6 of the 13 characters, so the cut
    // falls inside the second line.
    VisualAttributedString shortStorage(projection.displayText.flat().left(6), baseFormat());
    const VisualAttributedString before = shortStorage;
    MarkdownVisualSafetyNet safetyNet;
    styleSourceFallbackBlocks(shortStorage, safetyNet, projection, Range{0, projection.displayUTF16Count}, 0,
                              testPalette());
    // The first line ("```\n") and the opening marker fit; the second line would end beyond the storage.
    EXPECT_TRUE(shortStorage.substring({0, 4}) == whole.substring({0, 4}));
    // A line that does not fit is skipped whole rather than styled up to the cut, so "co" keeps
    // the base format.
    EXPECT_TRUE(shortStorage.substring({4, 2}) == before.substring({4, 2}));
}

// Text typed after a decorated character keeps the line's paragraph style and quote depth but
// loses colours, baseline shifts, rule and decoration marks. Its font becomes the plain system
// font at the size passed in, here 20 against the 16 of the decorated text.
TEST(VisualTextStyling, TypingAfterDecorationContinuesInThePlainFontOfTheAppliedSize)
{
    const VisualDisplayPalette palette = testPalette();
    // Holds what has to survive. The four decorated formats start as copies of it, so the checks
    // in the loop can expect the same paragraph style and depth from each.
    QTextCharFormat line;
    VisualFormats::setParagraphStyle(line, style(18, 18, 4, 5));
    line.setProperty(Attributes::quoteDepth, 1);

    QTextCharFormat link = line;
    VisualFormats::setStyledFont(link, VisualFonts::system(16));
    link.setForeground(QBrush(palette.link));
    link.setFontUnderline(true);
    link.setToolTip(QStringLiteral("http://x"));
    link.setProperty(Attributes::decoration, true);

    QTextCharFormat code = line;
    VisualFormats::setStyledFont(code, VisualFonts::monospaced(16));
    code.setBackground(QBrush(palette.quaternaryLabel));
    code.setProperty(Attributes::decoration, true);

    QTextCharFormat footnote = line;
    // The footnote and the rule carry no font token, so the loop also proves that the plain font
    // is set where there was none to replace.
    footnote.setForeground(QBrush(palette.accent));
    footnote.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    footnote.setBaselineOffset(3);
    footnote.setFontStrikeOut(true);
    footnote.setProperty(Attributes::decoration, true);

    QTextCharFormat rule = line;
    rule.setForeground(QBrush(Qt::transparent));
    rule.setProperty(Attributes::thematicBreak, true);
    rule.setProperty(Attributes::decoration, true);

    for (const QTextCharFormat& proposed : {link, code, footnote, rule}) {
        const QTextCharFormat typed = sanitizedTypingAttributes(proposed, 20);
        for (int gone : {int(QTextFormat::ForegroundBrush), int(QTextFormat::BackgroundBrush),
                         int(QTextFormat::TextBaselineOffset), int(QTextFormat::TextVerticalAlignment),
                         int(Attributes::thematicBreak), int(Attributes::decoration)})
            EXPECT_FALSE(typed.hasProperty(gone)) << gone;
        EXPECT_EQ(typed.property(Attributes::fontToken).value<QFont>(), VisualFonts::system(20));
        EXPECT_EQ(typed.font().pixelSize(), 20);
        EXPECT_FALSE(typed.font().fixedPitch());
        EXPECT_EQ(VisualFormats::paragraphStyle(typed), style(18, 18, 4, 5));
        EXPECT_EQ(typed.property(Attributes::quoteDepth).toInt(), 1);
        // Underline, strikeout and tooltip pass through unchanged, whether set or not: the link
        // stays underlined with its tooltip, and the footnote stays struck out.
        EXPECT_EQ(typed.fontUnderline(), proposed.fontUnderline());
        EXPECT_EQ(typed.fontStrikeOut(), proposed.fontStrikeOut());
        EXPECT_EQ(typed.toolTip(), proposed.toolTip());
    }

    // Undecorated text is followed as it is, colour and all.
    QTextCharFormat heading = line;
    VisualFormats::setStyledFont(heading, VisualFonts::boldSystem(28));
    heading.setForeground(QBrush(Qt::darkGreen));
    // Without the decoration property the size argument has no effect: the heading keeps its bold
    // font of 28 and its green colour although 20 is passed.
    EXPECT_EQ(sanitizedTypingAttributes(heading, 20), heading);
}

// The cell goes into both the raw Markdown and the rows, so two tables built from different texts
// differ in both, and two built from the same text are equal but separate records.
MarkdownVisualProjection::Table table(const QString& cell)
{
    MarkdownVisualProjection::Table result;
    result.rawMarkdown = QStringLiteral("| a |\n| - |\n| ") + cell + QStringLiteral(" |");
    result.rows = {{QStringLiteral("a")}, {cell}};
    result.alignments = {MarkdownVisualProjection::Table::Alignment::left};
    return result;
}

// Equivalence goes by the font token when both formats have one, and by the font itself when
// neither does. The remaining properties have to match in both directions, so an extra key on
// either side breaks it.
TEST(VisualTextStyling, EquivalentAttributesLetTheTokenDecideAndCompareRecordsByValue)
{
    QTextCharFormat styled;
    VisualFormats::setStyledFont(styled, VisualFonts::system(16.5));
    styled.setProperty(Attributes::quoteDepth, 1);
    VisualFormats::setParagraphStyle(styled, style(18, 18, 4, 5));

    // The same token over a font the view changed (another family, the whole-pixel size of another rounding).
    QTextCharFormat sameTokenOtherFont = styled;
    // Family and weight now differ from `styled` while the token is untouched, so an ordinary
    // comparison of the formats would call them different.
    sameTokenOtherFont.setFontFamilies(QStringList{QStringLiteral("Some Fallback Face")});
    sameTokenOtherFont.setProperty(QTextFormat::FontPixelSize, 17);
    sameTokenOtherFont.setFontWeight(QFont::Bold);

    QTextCharFormat otherToken = styled;
    // Changes the token alone, from 16.5 to 16.4, and leaves the actual font as it was. The pair
    // must still count as different, which shows that sizes are compared before any rounding to
    // pixels.
    otherToken.setProperty(Attributes::fontToken, VisualFonts::system(16.4));

    QTextCharFormat underlined = styled;
    underlined.setFontUnderline(true);

    QTextCharFormat otherColour = styled;
    otherColour.setForeground(QBrush(Qt::blue));

    QTextCharFormat otherParagraph = styled;
    VisualFormats::setParagraphStyle(otherParagraph, style(36, 36, 4, 5));

    QTextCharFormat extraKey = styled;
    extraKey.setProperty(Attributes::decoration, true);

    QTextCharFormat plainFont;
    plainFont.setFont(VisualFonts::system(16));
    QTextCharFormat plainFontResized = plainFont;
    plainFontResized.setFontPointSize(17);
    QTextCharFormat tokenOnOneSide = plainFont;
    // The font is the same as in `plainFont`, so the token is the sole difference; a token on one
    // side must not fall back to comparing fonts.
    tokenOnOneSide.setProperty(Attributes::fontToken, VisualFonts::system(16));

    // Builds a separate record on each call, so two images with the same alt text are equal only
    // if their contents are compared.
    const auto image = [](const QString& alt) {
        QTextCharFormat format;
        format.setObjectType(Attributes::imageObject);
        format.setProperty(Attributes::imageRecord, QVariant::fromValue(MarkdownVisualProjection::Image{
                                                        alt, QStringLiteral("a.png"), "![" + alt + "](a.png)"}));
        return format;
    };
    const auto tableFormat = [](const QString& cell) {
        QTextCharFormat format;
        format.setObjectType(Attributes::tableObject);
        format.setProperty(Attributes::tableRecord, QVariant::fromValue(table(cell)));
        return format;
    };

    struct Case {
        const char* name;
        QTextCharFormat existing;
        QTextCharFormat target;
        bool equivalent;
    };
    // Several pairs appear in both orders, as with the token and the extra key, because the first
    // argument stands for the view's format and the second for the target, and a one-way check
    // could miss a property present on just one side.
    const Case cases[] = {
        {"equal", styled, styled, true},
        {"the token decides over the font", sameTokenOtherFont, styled, true},
        {"the token decides either way", styled, sameTokenOtherFont, true},
        {"another token", otherToken, styled, false},
        {"the token does not hide an underline", underlined, styled, false},
        {"another colour", styled, otherColour, false},
        {"paragraph style by value", otherParagraph, styled, false},
        {"a key more in the view", extraKey, styled, false},
        {"a key more in the target", styled, extraKey, false},
        {"fonts without tokens compare as fonts", plainFont, plainFontResized, false},
        {"fonts without tokens, equal", plainFont, plainFont, true},
        {"a token on one side only", tokenOnOneSide, plainFont, false},
        {"images with the same record", image(QStringLiteral("alt")), image(QStringLiteral("alt")), true},
        {"images with other records", image(QStringLiteral("alt")), image(QStringLiteral("other")), false},
        {"tables with the same record", tableFormat(QStringLiteral("b")), tableFormat(QStringLiteral("b")), true},
        {"tables with other rows", tableFormat(QStringLiteral("b")), tableFormat(QStringLiteral("c")), false},
        {"an image is no table", image(QStringLiteral("alt")), tableFormat(QStringLiteral("b")), false},
        {"empty formats", QTextCharFormat(), QTextCharFormat(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributesEquivalent(c.existing, c.target), c.equivalent);
    }
}

} // namespace
} // namespace lumaroo
