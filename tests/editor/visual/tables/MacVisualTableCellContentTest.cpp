/*
 * Checks how a table's Markdown becomes formatted, measured cell text. The content maker renders
 * the raw Markdown and takes its cells from the HTML if that table has the shape of the given
 * rows; otherwise it escapes the typed cells and shows them literally. Either way a cell's HTML
 * goes through one conversion, which turns inline tags into character formats or placeholders and
 * decodes entities. Natural column widths and the line height are then measured from the result.
 * The tests take these steps one at a time first and then together through make().
 */
#include "editor/visual/tables/MacVisualTableCellContent.h"

#include "editor/visual/VisualDisplayAttributes.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace lumaroo {
namespace {

using Table = MarkdownVisualProjection::Table;
using Alignment = Table::Alignment;

// Size 16 is the base of the derived sizes below: code and math are 0.9 of it, 14.4, and
// superscripts 0.7 of it, 11.2.
QFont baseFont()
{
    return VisualFonts::system(16);
}

// Answers the format at the first occurrence of the text, so a test string must not contain the
// searched piece earlier. The expectation does not stop the test, so a missing piece yields an
// empty format instead of a lookup at -1.
QTextCharFormat formatOf(const MacVisualTableCellText& cell, const QString& text)
{
    const qsizetype at = cell.text.text().indexOf(text);
    EXPECT_GE(at, 0) << text.toStdString() << " in " << cell.text.text().toStdString();
    return at < 0 ? QTextCharFormat() : cell.text.formatAt(at);
}

// Counts from semibold up, so it holds for header cells as well as for strong text.
bool isBold(const QTextCharFormat& format)
{
    return VisualFormats::styledFont(format).weight() >= QFont::DemiBold;
}

TEST(MacVisualTableCellContent, EntitiesDecodeInOrderAndEscapedAmpersandsStayEscaped)
{
    struct Case {
        QString text;
        QString expected;
    };
    // Each entity is decoded once and the outcome is not read again: decoding &amp; first would
    // turn &amp;lt; into &lt; and then into a bare <. Numbers that name no character stay as
    // typed; 4294967296 is 2 to the power of 32 and would wrap to 0 in 32 bits.
    const QList<Case> cases = {
        {"plain text", "plain text"},
        {"&lt;b&gt; &quot;q&quot; &#39;a&#x27;", "<b> \"q\" 'a'"},
        {"a&nbsp;b", QStringLiteral("a\u00A0b")},
        {"&#x41;&#65;", "AA"},
        {"&#128512;", QString::fromUcs4(U"\U0001F600")},
        {"&#xD800;", "&#xD800;"},           // a surrogate is no character
        {"&#4294967296;", "&#4294967296;"}, // beyond 32 bits
        {"&#x110000;", "&#x110000;"},       // beyond Unicode
        {"&#6A;", "&#6A;"},                 // hexadecimal digits without the x
        {"&amp;amp;", "&amp;"},             // an escaped ampersand stays one
        {"&amp;lt;", "&lt;"},               // an escaped entity stays text
        {"&amp;#65;", "&#65;"},
        {"a & b", "a & b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeTableCellEntities(c.text), c.expected) << c.text.toStdString();
}

TEST(MacVisualTableCellContent, RenderedCellsAreReadBackWhenTheyHaveTheTablesShape)
{
    const QString markdown = QStringLiteral("| a | **b** |\n|---|:-:|\n| c & d | `e` |");
    const QList<QStringList> rows = {{"a", "**b**"}, {"c & d", "`e`"}};
    // A cell comes back as its inner HTML, with tags and entities still in place, because decoding
    // belongs to the later conversion to text. The delimiter row is no row of its own, hence two
    // rows.
    const std::optional<QList<QStringList>> cells = htmlTableCells(markdown, rows);
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), 2);
    EXPECT_EQ((*cells)[0][0], "a");
    EXPECT_EQ((*cells)[0][1], "<strong>b</strong>");
    EXPECT_EQ((*cells)[1][0], "c &amp; d");
    EXPECT_EQ((*cells)[1][1], "<code>e</code>");

    // A mismatch gives no cells at all rather than a partial table: first a row with one cell too
    // many, then a missing row, then text without a table.
    EXPECT_FALSE(htmlTableCells(markdown, {{"a", "**b**"}, {"c & d", "`e`", "extra"}}));
    EXPECT_FALSE(htmlTableCells(markdown, {{"a", "**b**"}}));
    EXPECT_FALSE(htmlTableCells(QStringLiteral("no table here"), {{"no table here"}}));
}

TEST(MacVisualTableCellContent, InlineTagsBecomeTextAndPlaceholders)
{
    struct Case {
        QString html;
        QString expected;
    };
    // An image with an alt attribute becomes a picture sign, a space and the alt text, even if
    // that is empty; without the attribute it leaves nothing. An image's caption is hidden, so
    // "Cat" appears once, while the video's caption is shown after the play sign. Closing tags
    // without an opening one must not hide the text after them.
    const QList<Case> cases = {
        {"", ""},
        {"<strong>b</strong> and <em>i</em>", "b and i"},
        {"a<br>b<br/>c<BR />d", "a\nb\nc\nd"},
        {"a < b", "a < b"}, // a "<" without ">" is text
        {"x<unknown attr=\"1\">y</unknown>", "xy"},
        {"<img src=\"cat.png\" alt=\"A &amp; cat\">", QStringLiteral("\U0001F5BC A & cat")},
        {"<img src=\"cat.png\" alt=\"\">", QStringLiteral("\U0001F5BC ")},
        {"<img src=\"cat.png\">", ""},
        {"<figure><img src=\"c.png\" alt=\"Cat\"><figcaption>Cat</figcaption></figure>",
         QStringLiteral("\U0001F5BC Cat")},
        {"<figure class=\"media-figure\"><video controls src=\"v.mp4\"></video><figcaption>Clip</figcaption></figure>",
         QStringLiteral("\u25B6\uFE0E Clip")},
        {"<figure><audio src=\"a.mp3\"></audio></figure><figure><img "
         "alt=\"x\"><figcaption>hidden</figcaption></figure>",
         QStringLiteral("\u25B6\uFE0E \U0001F5BC x")},
        {"<figcaption>a<br>b</figcaption>", "\n"}, // a hidden caption still breaks its line
        {"</figcaption></figcaption>shown", "shown"},
    };
    for (const Case& c : cases) {
        const MacVisualTableCellText cell = tableCellAttributedText(c.html, baseFont(), false, Alignment::left);
        EXPECT_EQ(cell.text.text(), c.expected) << c.html.toStdString();
    }
}

TEST(MacVisualTableCellContent, RunsTakeTheFormatsOfTheirOpenTags)
{
    // The second closing b already ends the bold text; the third is surplus and precedes "plain"
    // to test the depth count.
    const QString html =
        QStringLiteral("<b><b>bold</b></b></b>plain <em>it</em> <del>gone</del> <a href=\"u\">link</a> "
                       "<code>code</code> <span class=\"math math-inline\">m</span> x<sup>2</sup>");
    const MacVisualTableCellText cell = tableCellAttributedText(html, baseFont(), false, Alignment::right);
    EXPECT_EQ(cell.alignment, Qt::AlignRight);
    EXPECT_EQ(cell.text.text(), "boldplain it gone link code m x2");

    EXPECT_TRUE(isBold(formatOf(cell, "bold")));
    // One closing tag too many leaves the depth at zero, not below it.
    EXPECT_FALSE(isBold(formatOf(cell, "plain")));
    EXPECT_TRUE(VisualFormats::styledFont(formatOf(cell, "it")).italic());
    EXPECT_TRUE(formatOf(cell, "gone").fontStrikeOut());
    EXPECT_FALSE(formatOf(cell, "plain").fontStrikeOut());

    const QTextCharFormat link = formatOf(cell, "link");
    // A link is marked by a property of its own and is neither underlined nor an anchor, so the
    // format does not make it a Qt hyperlink.
    EXPECT_TRUE(link.boolProperty(MacVisualTableCellText::linkColored));
    EXPECT_FALSE(link.fontUnderline());
    EXPECT_FALSE(link.isAnchor());
    EXPECT_FALSE(formatOf(cell, "plain").boolProperty(MacVisualTableCellText::linkColored));

    const QTextCharFormat code = formatOf(cell, "code");
    EXPECT_TRUE(code.boolProperty(MacVisualTableCellText::codeBackground));
    // Compared with the font the system supplies rather than with true, since a substitute font
    // may not report a fixed pitch.
    EXPECT_EQ(VisualFormats::styledFont(code).fixedPitch(), VisualFonts::monospaced(14.4).fixedPitch());
    EXPECT_NEAR(VisualFonts::exactSize(VisualFormats::styledFont(code)), 14.4, 1e-9);
    EXPECT_EQ(VisualFormats::styledFont(code).weight(), QFont::Normal);

    const QTextCharFormat math = formatOf(cell, "m");
    EXPECT_NEAR(VisualFonts::exactSize(VisualFormats::styledFont(math)), 14.4, 1e-9);
    EXPECT_FALSE(math.boolProperty(MacVisualTableCellText::codeBackground));

    const QTextCharFormat superscript = formatOf(cell, "2");
    EXPECT_NEAR(VisualFonts::exactSize(VisualFormats::styledFont(superscript)), 11.2, 1e-9);
    EXPECT_EQ(superscript.verticalAlignment(), QTextCharFormat::AlignSuperScript);
}

TEST(MacVisualTableCellContent, SuperscriptsAreSetAtSevenTenthsOfTheSizeAndRaised)
{
    const QString digits = QStringLiteral("2222222222");
    const MacVisualTableCellText superscript =
        tableCellAttributedText("<sup>" + digits + "</sup>", baseFont(), false, Alignment::left);
    // Plain digits at 11.2 are the yardstick for the superscript. The width of 100000 keeps both
    // on one line.
    const MacVisualTableCellText small =
        tableCellAttributedText(digits, VisualFonts::system(11.2), false, Alignment::left);
    const QSizeF raised = measuredCellText(superscript, 100000);
    // Qt shrinks superscript text by itself; equal widths show that this does not come on top of
    // the 0.7.
    EXPECT_EQ(raised.width(), measuredCellText(small, 100000).width());
    // The raised baseline needs more room above the line, so the height grows although the glyphs
    // are equally large.
    EXPECT_GT(raised.height(), measuredCellText(small, 100000).height());
}

TEST(MacVisualTableCellContent, HeaderCodeIsSemiboldMonospaced)
{
    // The third argument makes this a header cell; the same tag in a body cell has normal weight.
    const MacVisualTableCellText header =
        tableCellAttributedText("<code>id</code> key", baseFont(), true, Alignment::left);
    const QFont code = VisualFormats::styledFont(formatOf(header, "id"));
    EXPECT_EQ(code.weight(), QFont::DemiBold);
    EXPECT_EQ(code.family(), VisualFonts::monospaced(14.4).family());
    EXPECT_TRUE(isBold(formatOf(header, "key")));
}

TEST(MacVisualTableCellContent, ContentComesFromTheRenderedTable)
{
    Table table;
    table.rawMarkdown = QStringLiteral("| Name | **Bold** |\n|:-:|---|\n| a | b |\n| c |");
    // The last row is one cell short and still matches the rendering, unlike a row with a cell too
    // many; the missing cell becomes an empty one.
    table.rows = {{"Name", "**Bold**"}, {"a", "b"}, {"c"}};
    table.alignments = {Alignment::center, Alignment::left};
    const MacVisualTableCellContent content = MacVisualTableCellContent::make(table, baseFont());

    ASSERT_EQ(content.cells.size(), 3);
    for (const QList<MacVisualTableCellText>& row : content.cells) {
        ASSERT_EQ(row.size(), 2); // padded to the column count
        EXPECT_EQ(row[0].alignment, Qt::AlignHCenter);
        EXPECT_EQ(row[1].alignment, Qt::AlignLeft);
    }
    // The asterisks are gone, which shows that the rendered cells were used and not the typed
    // ones.
    EXPECT_EQ(content.cells[0][1].text.text(), "Bold");
    EXPECT_TRUE(isBold(formatOf(content.cells[0][0], "Name")));
    EXPECT_FALSE(isBold(formatOf(content.cells[1][0], "a")));
    EXPECT_TRUE(content.cells[2][1].isEmpty());

    // The expected line height is measured at 16 pixels for size 16 and rounded up to a whole
    // number.
    QFont shown = baseFont();
    shown.setPixelSize(16);
    EXPECT_EQ(content.lineHeight, std::ceil(QFontMetricsF(shown).lineSpacing()));
    ASSERT_EQ(content.naturalWidths.size(), 2);
    for (const qreal width : content.naturalWidths) {
        EXPECT_GT(width, 0);
        EXPECT_EQ(width, std::ceil(width));
    }
}

TEST(MacVisualTableCellContent, RawCellsShowExactlyAsTypedWhenTheRenderingDiffers)
{
    // The rows say three cells where the rendering has two: every cell falls back to its Markdown.
    Table table;
    table.rawMarkdown = QStringLiteral("| **x** | y |\n|---|---|\n| a | b |");
    // Typed entities must survive: the fallback escapes &amp; to &amp;amp;, and decoding turns
    // that back into &amp;.
    table.rows = {{"**x**", "a < b", "&amp; &lt; &#65;"}, {"a", "b"}};
    const MacVisualTableCellContent content = MacVisualTableCellContent::make(table, baseFont());

    ASSERT_EQ(content.cells.size(), 2);
    EXPECT_EQ(content.cells[0][0].text.text(), "**x**");
    EXPECT_EQ(content.cells[0][1].text.text(), "a < b");
    EXPECT_EQ(content.cells[0][2].text.text(), "&amp; &lt; &#65;");
    // The widest row sets the column count, so the second row is padded from two cells to three.
    EXPECT_TRUE(content.cells[1][2].isEmpty());
    EXPECT_EQ(content.naturalWidths.size(), 3);

    // A lone > opens no tag and may stay, while < and & have to be escaped.
    EXPECT_EQ(escapedMarkdownCell("<b>&amp;"), "&lt;b>&amp;amp;");
}

TEST(MacVisualTableCellContent, EmptyColumnsMeasureZeroAndWrappingFollowsTheWidth)
{
    Table table;
    table.rawMarkdown = QStringLiteral("| a |  |\n|---|---|\n| several words in one cell |  |");
    table.rows = {{"a", ""}, {"several words in one cell", ""}};
    const MacVisualTableCellContent content = MacVisualTableCellContent::make(table, baseFont());
    ASSERT_EQ(content.naturalWidths.size(), 2);
    EXPECT_EQ(content.naturalWidths[1], 0);

    const MacVisualTableCellText& words = content.cells[1][0];
    const QSizeF oneLine = measuredCellText(words, 100000);
    // A column's natural width is that of its widest cell on one line, here the body cell and not
    // the header "a".
    EXPECT_EQ(oneLine.width(), content.naturalWidths[0]);
    const QSizeF wrapped = measuredCellText(words, oneLine.width() / 2);
    EXPECT_GT(wrapped.height(), oneLine.height());
    // Measured widths are rounded up, so a wrapped line may exceed the offered width by the
    // fraction lost in rounding.
    EXPECT_LE(wrapped.width(), std::ceil(oneLine.width() / 2));
}

TEST(MacVisualTableCellContent, ImagesInARenderedTableShowTheirAltText)
{
    Table table;
    table.rawMarkdown = QStringLiteral("| pic |\n|---|\n| ![A cat](cat.png) |");
    table.rows = {{"pic"}, {"![A cat](cat.png)"}};
    const MacVisualTableCellContent content = MacVisualTableCellContent::make(table, baseFont());
    ASSERT_EQ(content.cells.size(), 2);
    EXPECT_EQ(content.cells[1][0].text.text(), QStringLiteral("\U0001F5BC A cat"));
    // Index 0 is the picture sign, so the placeholder itself takes the link colour and not just
    // the alt text.
    EXPECT_TRUE(content.cells[1][0].text.formatAt(0).boolProperty(MacVisualTableCellText::linkColored));
}

} // namespace
} // namespace lumaroo
