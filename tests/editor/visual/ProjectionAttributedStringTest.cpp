/*
 * Checks how the runs of a Markdown projection turn into character formats on the display text.
 * Early tests build runs by hand and pass them to applyRunAttributes, which pins the attributes,
 * the clipping to a range and the shift by an offset. Later ones parse Markdown and style the
 * whole display with projectionAttributedString, which then is the reference for slices from
 * projectionAttributedSubstring. Most expected formats are put together with the shared font and
 * format helpers, so the last two tests compare sizes, faces and margins with plain numbers, where
 * an error in a helper would show.
 */
#include "editor/visual/ProjectionAttributedString.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/VisualDisplayBuilder.h"

#include <QColor>
#include <QDebug>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <tuple>

namespace lumaroo {
namespace {

using Range = ProjectionRange;
using ProjectionRun = MarkdownVisualProjection::Run;
using RunStyle = MarkdownVisualProjection::RunStyle;

// Each role has its own colour, so a format that took the wrong role fails the comparison. The two
// label colours are translucent, and since QColor equality includes alpha, a code background that
// lost its alpha of 50 would fail too.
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

// Every kind of run the projection makes: headings (one with code), strong, italic, struck, code, a link, nested
// and ordered lists, a task, quotes (one holding a list), and blocks left as source, a table and an image.
const QString everyRunKind = QStringLiteral(
    "# Heading `code`\n\n###### Six\n\n# A **strong** heading\n\nPlain **strong** and *it*.\n\n"
    "~~gone~~ and `code`\n\nA [link](https://example.com/a) here\n\n**bold `c` *x***\n\n"
    "- item one\n  - nested **bold**\n1. first\n2. second\n\n> quoted *text*\n\n> - quoted item\n\n> > deeper\n\n"
    "```\nfenced\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![alt](img.png)\n\n---\n\n- [ ] task\n\n"
    "<div>html</div>\n");

// Builds a run whose source range equals its display range, as if no markup were hidden. Flags,
// link, list and quote fields keep their defaults, so a test sets just what it is about.
ProjectionRun makeRun(Range display, RunStyle style = RunStyle::body)
{
    ProjectionRun run;
    run.displayRange = display;
    run.sourceRange = display;
    run.style = style;
    return run;
}

// Gives the advance of a list marker in pixels at body size, unrounded. The pixel size is set
// again so that the measurement is of 16-pixel glyphs whatever size the font from system()
// carries; callers that derive an indent from it round up themselves.
qreal markerWidth(const QString& marker)
{
    QFont shown = VisualFonts::system(16);
    shown.setPixelSize(16);
    return QFontMetricsF(shown).horizontalAdvance(marker);
}

// The spacing of text outside lists: 4 between lines and 8 after the paragraph, with no indents
// set. List items differ in their indents and take 3 after the paragraph instead.
VisualParagraphStyle plainParagraph()
{
    VisualParagraphStyle style;
    style.lineSpacing = 4;
    style.paragraphSpacing = 8;
    return style;
}

// The least a styled run carries: a font and the plain paragraph. Expected formats start from this
// and add colours or lines, and because sameFormat compares whole property sets, one attribute too
// many fails just as a missing one does.
QTextCharFormat styled(const QFont& font)
{
    QTextCharFormat format;
    VisualFormats::setStyledFont(format, font);
    VisualFormats::setParagraphStyle(format, plainParagraph());
    return format;
}

// Formats with the same properties, whatever order they were set in; a failure names the properties that differ.
testing::AssertionResult sameFormat(const QTextCharFormat& actual, const QTextCharFormat& expected)
{
    if (actual.type() == expected.type() && actual.properties() == expected.properties())
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    // The ids of both sides are joined so that a property found on one side alone is reported too.
    // Sorting comes first because unique removes only neighbouring repeats: ids 1, 3 and 3, 7 join
    // and reduce to 1, 3, 7.
    QList<int> ids = actual.properties().keys() + expected.properties().keys();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const int id : ids) {
        if (actual.property(id) != expected.property(id))
            failure << "property " << id << ": " << QDebug::toString(actual.property(id)).toStdString()
                    << " instead of " << QDebug::toString(expected.property(id)).toStdString() << "; ";
    }
    return failure;
}

TEST(ProjectionAttributedString, EachRunGetsTheFontColoursAndLinesOfItsKind)
{
    const VisualDisplayPalette palette = testPalette();
    const auto withBackground = [&](QTextCharFormat format) {
        format.setBackground(palette.quaternaryLabel);
        return format;
    };
    struct Case {
        const char* name;
        ProjectionRun run;
        QTextCharFormat expected;
    };
    const auto heading = [](int level, RunStyle style = RunStyle::heading) {
        ProjectionRun run = makeRun({0, 4}, style);
        run.headingLevel = level;
        return run;
    };
    const auto with = [](ProjectionRun run, auto change) {
        change(run);
        return run;
    };
    QTextCharFormat link = styled(VisualFonts::system(16));
    link.setForeground(palette.link);
    link.setFontUnderline(true);
    link.setToolTip(QStringLiteral("https://example.com/a"));
    QTextCharFormat struckItalicLink = styled(VisualFonts::italic(VisualFonts::boldSystem(16)));
    struckItalicLink.setFontStrikeOut(true);
    struckItalicLink.setForeground(palette.link);
    struckItalicLink.setFontUnderline(true);
    struckItalicLink.setToolTip(QStringLiteral("x.md"));
    QTextCharFormat struck = styled(VisualFonts::system(16));
    struck.setFontStrikeOut(true);

    // Headings lose 2 pixels a level: level 1 has 28, level 4 has 28 - 3 * 2 = 22 and level 6 has
    // 18. Levels out of range are held at the ends, so 9 gives 18 and 0 gives 28. Inline code
    // takes the size of the run it sits in, 16 in body and 22 in heading 4, and is bold where that
    // run is; source text has its own 14.
    const QList<Case> cases = {
        {"body", makeRun({0, 4}), styled(VisualFonts::system(16))},
        {"list marker", makeRun({0, 4}, RunStyle::listMarker), styled(VisualFonts::system(16))},
        {"separator", makeRun({0, 4}, RunStyle::separator), styled(VisualFonts::system(16))},
        {"strong", makeRun({0, 4}, RunStyle::strong), styled(VisualFonts::boldSystem(16))},
        {"source", makeRun({0, 4}, RunStyle::source), withBackground(styled(VisualFonts::monospaced(14)))},
        {"heading 1", heading(1), styled(VisualFonts::boldSystem(28))},
        {"heading 2", heading(2), styled(VisualFonts::boldSystem(26))},
        {"heading 3", heading(3), styled(VisualFonts::boldSystem(24))},
        {"heading 4", heading(4), styled(VisualFonts::boldSystem(22))},
        {"heading 5", heading(5), styled(VisualFonts::boldSystem(20))},
        {"heading 6", heading(6), styled(VisualFonts::boldSystem(18))},
        {"heading 9", heading(9), styled(VisualFonts::boldSystem(18))},
        {"heading without a level", heading(0), styled(VisualFonts::boldSystem(28))},
        {"strong heading 2", heading(2, RunStyle::strongHeading), styled(VisualFonts::boldSystem(26))},
        {"code in body", with(makeRun({0, 4}), [](ProjectionRun& r) { r.isInlineCode = true; }),
         withBackground(styled(VisualFonts::monospaced(16, false)))},
        {"code in strong", with(makeRun({0, 4}, RunStyle::strong), [](ProjectionRun& r) { r.isInlineCode = true; }),
         withBackground(styled(VisualFonts::monospaced(16, true)))},
        {"code in heading 1", with(heading(1), [](ProjectionRun& r) { r.isInlineCode = true; }),
         withBackground(styled(VisualFonts::monospaced(28, true)))},
        {"code in strong heading 4",
         with(heading(4, RunStyle::strongHeading), [](ProjectionRun& r) { r.isInlineCode = true; }),
         withBackground(styled(VisualFonts::monospaced(22, true)))},
        {"italic", with(makeRun({0, 4}), [](ProjectionRun& r) { r.isItalic = true; }),
         styled(VisualFonts::italic(VisualFonts::system(16)))},
        {"italic heading 3", with(heading(3), [](ProjectionRun& r) { r.isItalic = true; }),
         styled(VisualFonts::italic(VisualFonts::boldSystem(24)))},
        {"italic code", with(makeRun({0, 4}), [](ProjectionRun& r) { r.isInlineCode = r.isItalic = true; }),
         withBackground(styled(VisualFonts::italic(VisualFonts::monospaced(16))))},
        {"struck", with(makeRun({0, 4}), [](ProjectionRun& r) { r.isStrikethrough = true; }), struck},
        {"link",
         with(makeRun({0, 4}), [](ProjectionRun& r) { r.linkDestination = QStringLiteral("https://example.com/a"); }),
         link},
        {"struck italic strong link",
         with(makeRun({0, 4}, RunStyle::strong),
              [](ProjectionRun& r) {
                  r.isStrikethrough = r.isItalic = true;
                  r.linkDestination = QStringLiteral("x.md");
              }),
         struckItalicLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualAttributedString text(QStringLiteral("abcd"));
        applyRunAttributes(text, Range{0, 4}, {c.run}, 0, palette);
        // formatAt also reports the stretch that shares the format; a range of 0..4 shows that the
        // run was not broken into pieces with different formats.
        Range effective;
        EXPECT_TRUE(sameFormat(text.formatAt(0, &effective), c.expected));
        EXPECT_EQ(effective, (Range{0, 4}));
        // The label colour follows the theme: only links write a colour.
        EXPECT_EQ(text.formatAt(0).hasProperty(QTextFormat::ForegroundBrush), c.run.linkDestination.has_value());
    }
}

// The marker starts at indentation * 12 + quoteDepth * 18, and the text starts past it by the
// marker's width or 24, whichever is more. In a quote of depth 1 with indentation 2 the marker
// starts at 24 + 18 = 42 and the text at 66 or further right.
TEST(ProjectionAttributedString, ListRunsHangTheirTextPastTheMarker)
{
    struct Case {
        const char* name;
        std::optional<QString> marker;
        int indentation;
        std::optional<int> quoteDepth;
        QString measured; // the marker the indent is measured from
        qreal firstLine;
    };
    const QList<Case> cases = {
        {"no marker text: a bullet and a space", std::nullopt, 0, std::nullopt, QStringLiteral("\u2022 "), 0},
        {"ordered, indented by two", QStringLiteral("1. "), 2, std::nullopt, QStringLiteral("1. "), 24},
        {"in a quote", QStringLiteral("\u2022 "), 2, 1, QStringLiteral("\u2022 "), 2 * 12 + 18},
        {"in a deeper quote, not indented", std::nullopt, 0, 3, QStringLiteral("\u2022 "), 3 * 18},
        {"a marker wider than the minimum", QStringLiteral("1234567890. "), 1, std::nullopt,
         QStringLiteral("1234567890. "), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectionRun run = makeRun({0, 4}, RunStyle::listMarker);
        // The depth stays 0 while the indentation changes from case to case, so the expected
        // positions hold only if the first line follows listIndentation.
        run.listDepth = 0;
        run.listMarkerText = c.marker;
        run.listIndentation = c.indentation;
        run.quoteDepth = c.quoteDepth;
        VisualAttributedString text(QStringLiteral("abcd"));
        applyRunAttributes(text, Range{0, 4}, {run}, 0, testPalette());

        const std::optional<VisualParagraphStyle> style = VisualFormats::paragraphStyle(text.formatAt(0));
        ASSERT_TRUE(style);
        VisualParagraphStyle expected;
        expected.lineSpacing = 4;
        expected.paragraphSpacing = 3;
        expected.firstLineHeadIndent = c.firstLine;
        // Rounding up keeps the text clear of the marker's last fraction of a pixel: a marker 30.2
        // wide that starts at 12 puts the text at 12 + 31 = 43.
        expected.headIndent = c.firstLine + std::max(24.0, std::ceil(markerWidth(c.measured)));
        EXPECT_EQ(*style, expected);
        EXPECT_GE(style->headIndent - style->firstLineHeadIndent, 24);
    }
    // Widths depend on the installed font. Were this marker narrower than 24, the maximum above
    // would pick 24 in each case and the measured width would go untested.
    EXPECT_GT(markerWidth(QStringLiteral("1234567890. ")), 24) << "the wide marker case must exceed the minimum";
}

TEST(ProjectionAttributedString, StylingReplacesTheRangeOnlyAndMovesRunsByTheOffset)
{
    // The text holds display positions 100..110; the range is its units 2..8, display 102..108.
    QTextCharFormat earlier;
    // All ten units start with these two attributes. They serve as tracers: outside the range they
    // must survive, inside it they must be gone.
    earlier.setProperty(VisualDisplayAttributes::quoteDepth, 2);
    earlier.setToolTip(QStringLiteral("earlier"));
    const VisualAttributedString original(QStringLiteral("0123456789"), earlier);
    ProjectionRun before = makeRun({90, 5}, RunStyle::strong); // ends before the range
    ProjectionRun strong = makeRun({95, 9}, RunStyle::strong); // 95..104: units 2..3 inside the range
    // An empty run lies right in the gap between the strong run and the link. Were it to style
    // anything, unit 4 would turn up with a heading font.
    ProjectionRun empty = makeRun({104, 0}, RunStyle::heading);
    ProjectionRun link = makeRun({105, 10}); // 105..115: units 5..7 inside the range
    link.linkDestination = QStringLiteral("https://example.com/");
    ProjectionRun after = makeRun({110, 3}, RunStyle::source);
    const QList<ProjectionRun> runs = {before, strong, empty, link, after};

    VisualAttributedString text = original;
    applyRunAttributes(text, Range{2, 6}, runs, 100, testPalette());

    // A unit that no run covers gets the body font and nothing else, not even a paragraph style,
    // which is why styled() is not used here.
    QTextCharFormat base;
    VisualFormats::setStyledFont(base, VisualFonts::system(16));
    // Runs do reach these units: less the offset, the strong run spans -5..4 and the link 5..15.
    // The text here must stay unchanged all the same, because the range and not the run sets the
    // limit.
    for (const qsizetype i : {0, 1, 8, 9}) {
        EXPECT_TRUE(sameFormat(text.formatAt(i), earlier)) << "outside the range at " << i;
    }
    for (const qsizetype i : {2, 3}) {
        EXPECT_TRUE(sameFormat(text.formatAt(i), styled(VisualFonts::boldSystem(16)))) << i;
    }
    EXPECT_TRUE(sameFormat(text.formatAt(4), base)) << "no run: the base attributes, nothing kept from before";
    for (const qsizetype i : {5, 6, 7}) {
        EXPECT_TRUE(text.formatAt(i).fontUnderline()) << i;
        EXPECT_FALSE(text.formatAt(i).hasProperty(VisualDisplayAttributes::quoteDepth)) << i;
    }

    // A range without length must change nothing at all; even the reset to the base attributes
    // would wipe the earlier ones.
    for (const Range nothing : {Range{3, 0}, Range{3, -2}}) {
        VisualAttributedString untouched = original;
        applyRunAttributes(untouched, nothing, runs, 100, testPalette());
        EXPECT_TRUE(untouched == original);
    }
}

TEST(ProjectionAttributedString, ARunOverAnEarlierOneAddsItsAttributesOnTop)
{
    // Projections never overlap runs, but styling must still add, not replace, where one run reaches over another.
    const VisualDisplayPalette palette = testPalette();
    // The code covers 0..4 and the link 2..6, which gives units 0 and 1 code alone, 2 and 3 both,
    // and 4 and 5 the link alone.
    ProjectionRun code = makeRun({0, 4});
    code.isInlineCode = true;
    ProjectionRun link = makeRun({2, 4});
    link.linkDestination = QStringLiteral("a.md");
    VisualAttributedString text(QStringLiteral("abcdef"));
    applyRunAttributes(text, Range{0, 6}, {code, link}, 0, palette);

    QTextCharFormat codeFormat = styled(VisualFonts::monospaced(16));
    codeFormat.setBackground(palette.quaternaryLabel);
    QTextCharFormat linkFormat = styled(VisualFonts::system(16));
    linkFormat.setForeground(palette.link);
    linkFormat.setFontUnderline(true);
    linkFormat.setToolTip(QStringLiteral("a.md"));
    QTextCharFormat both = codeFormat;
    // In a merge the argument wins wherever both formats set a property, so the later run decides
    // the font, while the code background stays because the link format has none.
    both.merge(linkFormat);
    EXPECT_TRUE(sameFormat(text.formatAt(1), codeFormat));
    EXPECT_TRUE(sameFormat(text.formatAt(2), both));
    EXPECT_EQ(text.formatAt(3).background().color(), palette.quaternaryLabel);
    EXPECT_TRUE(sameFormat(text.formatAt(4), linkFormat));
}

TEST(ProjectionAttributedString, TheWholeDisplayIsStyledFromTheProjectionsRuns)
{
    const MarkdownVisualProjection projection(everyRunKind);
    const VisualDisplayPalette palette = testPalette();
    const VisualAttributedString text = projectionAttributedString(projection, palette);
    // The checks below look up words in the text and read the format at that index, so the text
    // has to be the projection's display before any of them means something.
    ASSERT_EQ(text.text(), projection.displayText.flat());

    // Finds the first place where the text is shown and returns its format. A miss is reported by
    // EXPECT, as ASSERT cannot be used in a lambda that returns a value, and index 0 then stands
    // in so that formatAt is not handed -1.
    const auto formatOf = [&](const QString& shown, qsizetype from = 0) {
        const qsizetype at = text.text().indexOf(shown, from);
        EXPECT_GE(at, 0) << shown.toStdString();
        return text.formatAt(std::max<qsizetype>(at, 0));
    };
    EXPECT_TRUE(sameFormat(formatOf(QStringLiteral("Heading")), styled(VisualFonts::boldSystem(28))));
    QTextCharFormat headingCode = styled(VisualFonts::monospaced(28, true));
    headingCode.setBackground(palette.quaternaryLabel);
    EXPECT_TRUE(sameFormat(formatOf(QStringLiteral("code")), headingCode));
    EXPECT_TRUE(sameFormat(formatOf(QStringLiteral("Six")), styled(VisualFonts::boldSystem(18))));
    EXPECT_EQ(VisualFonts::exactSize(VisualFormats::styledFont(formatOf(QStringLiteral("strong heading")))), 28);
    EXPECT_TRUE(sameFormat(formatOf(QStringLiteral("strong and")), styled(VisualFonts::boldSystem(16))));
    EXPECT_TRUE(sameFormat(formatOf(QStringLiteral("it.")), styled(VisualFonts::italic(VisualFonts::system(16)))));
    EXPECT_TRUE(formatOf(QStringLiteral("gone")).fontStrikeOut());
    EXPECT_EQ(formatOf(QStringLiteral("link")).toolTip(), QStringLiteral("https://example.com/a"));
    EXPECT_TRUE(formatOf(QStringLiteral("link")).fontUnderline());
    EXPECT_EQ(formatOf(QStringLiteral("fenced")).background().color(), palette.quaternaryLabel);

    // The list item in a quote: one quote level of indent before the marker, the text past it.
    const std::optional<VisualParagraphStyle> quotedItem =
        VisualFormats::paragraphStyle(formatOf(QStringLiteral("quoted item")));
    ASSERT_TRUE(quotedItem);
    EXPECT_EQ(quotedItem->firstLineHeadIndent, 18);
    EXPECT_GE(quotedItem->headIndent, 18 + 24);
    EXPECT_EQ(quotedItem->paragraphSpacing, 3);
    const std::optional<VisualParagraphStyle> nested =
        VisualFormats::paragraphStyle(formatOf(QStringLiteral("nested")));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->firstLineHeadIndent, 24);

    // Every unit has a styled font; only links carry a colour of their own.
    for (qsizetype i = 0; i < text.length(); ++i) {
        const QTextCharFormat format = text.formatAt(i);
        ASSERT_TRUE(format.hasProperty(VisualDisplayAttributes::fontToken)) << i;
        // A unit outside the runs would have no paragraph style, so this also shows that the runs
        // cover the display without a gap.
        ASSERT_TRUE(VisualFormats::paragraphStyle(format)) << i;
        const bool inLink =
            i >= text.text().indexOf(QStringLiteral("link")) && i < text.text().indexOf(QStringLiteral("link")) + 4;
        ASSERT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), inLink) << i;
    }

    EXPECT_EQ(projectionAttributedString(MarkdownVisualProjection(QString()), palette).length(), 0);
}

TEST(ProjectionAttributedString, ASubstringIsTheSameSliceOfTheWholeDisplay)
{
    const MarkdownVisualProjection projection(everyRunKind);
    const VisualDisplayPalette palette = testPalette();
    const VisualAttributedString whole = projectionAttributedString(projection, palette);
    const qsizetype length = projection.displayUTF16Count;

    // Every block and every run on its own, everything, and random ranges that cut runs anywhere.
    QList<Range> ranges = {{0, length}, {0, 0}, {length, 0}, {0, 1}, {length - 1, 1}};
    for (const MarkdownVisualProjection::Block& block : projection.blocks)
        ranges.append(block.displayRange);
    for (const ProjectionRun& run : projection.runs)
        ranges.append(run.displayRange);
    // The seed is fixed and the sequence of this generator is defined by the standard, so each run
    // tries the same ranges and a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        // The remainder by length + 1 allows both ends, 0 and length itself. The two cuts come in
        // either order: 30 and 12 make the range that starts at 12 and has 18 units, and equal
        // cuts make an empty one.
        qsizetype a = random() % (length + 1);
        qsizetype b = random() % (length + 1);
        ranges.append(Range{std::min(a, b), std::abs(a - b)});
    }
    for (const Range range : ranges) {
        const VisualAttributedString part = projectionAttributedSubstring(projection, range, palette);
        ASSERT_TRUE(part == whole.substring(range)) << range.location << "+" << range.length;
    }
}

TEST(ProjectionAttributedString, ASubstringOutsideTheDisplayIsAnInvalidSelection)
{
    const MarkdownVisualProjection projection(QStringLiteral("# Title\n\nSome *text*\n"));
    const qsizetype length = projection.displayUTF16Count;
    const qsizetype huge = std::numeric_limits<qsizetype>::max();
    // An empty range is refused too once it starts past the end. The last two would overflow if
    // location and length were simply added, so they require bounds checks that hold for the
    // largest values.
    const QList<Range> outside = {{length, 1}, {length + 1, 0}, {0, length + 1}, {-1, 1},
                                  {2, -1},     {1, huge},       {huge, 1}};
    for (const Range range : outside) {
        SCOPED_TRACE(testing::Message() << range.location << "+" << range.length);
        try {
            (void)projectionAttributedSubstring(projection, range, testPalette());
            ADD_FAILURE() << "no error";
        } catch (const MarkdownEditorContentBoundaryError& error) {
            EXPECT_EQ(error.errorCase(), MarkdownEditorContentBoundaryError::Case::invalidSelection);
        }
    }

    // The end itself is a valid place for an empty range: {length, 0} succeeds where {length + 1,
    // 0} above is refused.
    const VisualAttributedString atTheEnd = projectionAttributedSubstring(projection, {length, 0}, testPalette());
    EXPECT_EQ(atTheEnd.length(), 0);
    EXPECT_TRUE(atTheEnd.text().isEmpty());
}

// What a reader sees of each kind of text, read from the formats themselves rather than from the helpers that make
// them: sizes in pixels, weight, slant, fixed pitch, lines, colours from the palette's roles and the spacing of the
// paragraph. The slice over exactly the text itself is styled through the display offset and must show the same.
TEST(ProjectionAttributedString, EveryKindOfTextShowsItsSizeFaceLinesAndColoursInTheWholeDisplayAndItsOwnSlice)
{
    const MarkdownVisualProjection projection(
        QStringLiteral("# One `headcode`\n\n## Two\n\n### Three\n\n#### Four\n\n##### Five\n\n###### Six `sixcode`\n\n"
                       "Plain *slanted* ~~struck~~ `mono` **strong `boldcode` [*linked*](https://example.com/a)**\n\n"
                       "A [anchor](b.md) in body\n\n```\nfenced\n```\n"));
    const VisualDisplayPalette palette = testPalette();
    const QColor code = palette.quaternaryLabel;
    const QColor link = palette.link;
    // The values are separate bits, so faces combine: bold | fixedPitch is 5, and a bit that is
    // not set is checked as absent.
    enum Face { regular = 0, bold = 1, italic = 2, fixedPitch = 4, struck = 8 };
    struct Case {
        QString shown;
        int pixels;
        int face;
        std::optional<QColor> foreground; // none: the palette's text colour
        std::optional<QColor> background;
        QString toolTip; // a link underlines too
    };
    // Traits nest: code inside strong text is bold and fixed, and the emphasised link inside it is
    // bold and italic. The fenced block is searched with its fences, because it stays on display
    // as source.
    const QList<Case> cases = {
        {QStringLiteral("One "), 28, bold, {}, {}, {}},
        {QStringLiteral("headcode"), 28, bold | fixedPitch, {}, code, {}},
        {QStringLiteral("Two"), 26, bold, {}, {}, {}},
        {QStringLiteral("Three"), 24, bold, {}, {}, {}},
        {QStringLiteral("Four"), 22, bold, {}, {}, {}},
        {QStringLiteral("Five"), 20, bold, {}, {}, {}},
        {QStringLiteral("Six "), 18, bold, {}, {}, {}},
        {QStringLiteral("sixcode"), 18, bold | fixedPitch, {}, code, {}},
        {QStringLiteral("Plain "), 16, regular, {}, {}, {}},
        {QStringLiteral("slanted"), 16, italic, {}, {}, {}},
        {QStringLiteral("struck"), 16, struck, {}, {}, {}},
        {QStringLiteral("mono"), 16, fixedPitch, {}, code, {}},
        {QStringLiteral("strong "), 16, bold, {}, {}, {}},
        {QStringLiteral("boldcode"), 16, bold | fixedPitch, {}, code, {}},
        {QStringLiteral("linked"), 16, bold | italic, link, {}, QStringLiteral("https://example.com/a")},
        {QStringLiteral("anchor"), 16, regular, link, {}, QStringLiteral("b.md")},
        {QStringLiteral(" in body"), 16, regular, {}, {}, {}},
        {QStringLiteral("```\nfenced\n```"), 14, fixedPitch, {}, code, {}},
    };
    const VisualAttributedString whole = projectionAttributedString(projection, palette);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const qsizetype at = whole.text().indexOf(c.shown);
        ASSERT_GE(at, 0);
        const Range range{at, c.shown.size()};
        const VisualAttributedString slice = projectionAttributedSubstring(projection, range, palette);
        // The same units sit at different indexes: from at on in the whole display, from 0 on in
        // the slice. The cast gives both tuples one type, which the braced list needs.
        for (const auto& [where, text, offset] :
             {std::tuple{"whole", &whole, at}, std::tuple{"slice", &slice, qsizetype(0)}}) {
            SCOPED_TRACE(where);
            for (qsizetype i = offset; i < offset + range.length; ++i) {
                const QTextCharFormat format = text->formatAt(i);
                const QFont font = format.font();
                ASSERT_EQ(font.pixelSize(), c.pixels) << i;
                EXPECT_EQ(VisualFonts::exactSize(VisualFormats::styledFont(format)), c.pixels) << i;
                EXPECT_EQ(font.weight(), (c.face & bold) ? QFont::Bold : QFont::Normal) << i;
                EXPECT_EQ(font.italic(), bool(c.face & italic)) << i;
                // QFontInfo describes the font Qt matched, not the one asked for, so a fixed-pitch
                // request answered with a proportional family fails here.
                EXPECT_EQ(QFontInfo(font).fixedPitch(), bool(c.face & fixedPitch)) << i;
                EXPECT_EQ(format.fontStrikeOut(), bool(c.face & struck)) << i;
                EXPECT_EQ(format.underlineStyle(),
                          c.toolTip.isEmpty() ? QTextCharFormat::NoUnderline : QTextCharFormat::SingleUnderline)
                    << i;
                EXPECT_EQ(format.toolTip(), c.toolTip) << i;
                EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), c.foreground.has_value()) << i;
                if (c.foreground) {
                    EXPECT_EQ(format.foreground().color(), *c.foreground) << i;
                }
                EXPECT_EQ(format.hasProperty(QTextFormat::BackgroundBrush), c.background.has_value()) << i;
                if (c.background) {
                    EXPECT_EQ(format.background().color(), *c.background) << i;
                }
                EXPECT_EQ(VisualFormats::paragraphStyle(format), plainParagraph()) << i;
            }
        }
    }
}

// A list holds several markers; each item hangs its text past its own marker, also when a wider or a narrower one
// was measured before it in the same call, and its line gets that paragraph as its block format.
TEST(ProjectionAttributedString, EachListItemHangsPastItsOwnMarkerWhateverOthersTheSameCallMeasured)
{
    const MarkdownVisualProjection projection(
        QStringLiteral("- aa\n  - bb\n    1. cc\n123456789. dd\n- ee\n- [ ] ff\n10. gg\n\n> 3) hh\n>    - ii\n"));
    struct Case {
        QString item;
        QString marker; // as shown, which is what is measured
        // Counted in spaces ahead of the marker, so cc below has 4 and starts at 48, while ii has
        // 3 after its quote mark and starts at 3 * 12 + 18 = 54.
        int indentation;
        int quoteDepth;
    };
    // The wide marker of dd stands between narrow ones, so a width carried over from a neighbour
    // would move the text of dd or ee. What is shown can differ from the source: 3) appears as 3.
    // and a task as a bullet and a box.
    const QList<Case> cases = {
        {QStringLiteral("aa"), QStringLiteral("\u2022 "), 0, 0},
        {QStringLiteral("bb"), QStringLiteral("\u2022 "), 2, 0},
        {QStringLiteral("cc"), QStringLiteral("1. "), 4, 0},
        {QStringLiteral("dd"), QStringLiteral("123456789. "), 0, 0},
        {QStringLiteral("ee"), QStringLiteral("\u2022 "), 0, 0},
        {QStringLiteral("ff"), QStringLiteral("\u2022 \u2610 "), 0, 0},
        {QStringLiteral("gg"), QStringLiteral("10. "), 0, 0},
        {QStringLiteral("hh"), QStringLiteral("3. "), 0, 1},
        {QStringLiteral("ii"), QStringLiteral("\u2022 "), 3, 1},
    };
    ASSERT_GT(markerWidth(QStringLiteral("123456789. ")), 24) << "one marker must be wider than the minimum";
    const VisualDisplayPalette palette = testPalette();
    const VisualAttributedString whole = projectionAttributedString(projection, palette);
    // From the middle of the first item on: a call that starts inside a run and sees every other marker.
    const Range sliced{3, projection.displayUTF16Count - 3};
    // Unit 3 is the second letter of aa, after the two units of its marker and the first letter.
    // The marker itself is outside this slice, yet the letter that remains must hang past it.
    const VisualAttributedString slice = projectionAttributedSubstring(projection, sliced, palette);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        const qsizetype itemAt = whole.text().indexOf(c.item);
        const qsizetype markerAt = itemAt - c.marker.size();
        ASSERT_GE(markerAt, 0);
        ASSERT_EQ(whole.text().mid(markerAt, c.marker.size()), c.marker);
        VisualParagraphStyle expected;
        expected.lineSpacing = 4;
        expected.paragraphSpacing = 3;
        expected.firstLineHeadIndent = c.indentation * 12 + c.quoteDepth * 18;
        expected.headIndent = expected.firstLineHeadIndent + std::max(24.0, std::ceil(markerWidth(c.marker)));
        for (const qsizetype at : {markerAt, itemAt, itemAt + 1}) {
            EXPECT_EQ(VisualFormats::paragraphStyle(whole.formatAt(at)), expected) << at;
            if (at >= sliced.location) {
                EXPECT_EQ(VisualFormats::paragraphStyle(slice.formatAt(at - sliced.location)), expected) << at;
            }
        }
        const QTextBlockFormat block = VisualDisplayBuilder::blockFormat(whole.formatAt(markerAt));
        EXPECT_EQ(block.leftMargin(), expected.headIndent);
        // Qt counts the text indent from the left margin, so a hanging marker needs a negative
        // one: bb, with its marker at 24 and its text at 48, has -24.
        EXPECT_EQ(block.textIndent(), expected.firstLineHeadIndent - expected.headIndent);
        EXPECT_EQ(block.bottomMargin(), 3);
        EXPECT_EQ(block.lineHeight(), 4);
        // With this height type the 4 is a distance added between lines, not the height of a line.
        EXPECT_EQ(block.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    }
}

} // namespace
} // namespace lumaroo
