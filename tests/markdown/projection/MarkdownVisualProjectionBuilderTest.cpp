/*
 * Checks how Markdown source is split into blocks and runs, at two levels of detail. Small inputs
 * are compared with a full text dump of source and display ranges, while inputs about fallbacks
 * and limits are reduced to the list of block kinds they produce. The dump cases and the final
 * test also run the structural checks of invariantViolations, which need no expected text.
 */
#include "markdown/projection/MarkdownVisualProjection.h"

#include "ProjectionTestSupport.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::ProjectionTestSupport;

namespace {

using Projection = MarkdownVisualProjection;

// Both texts are zero-terminated UTF-16. The expected dump holds escapes as visible characters, so
// "\\n" there stands for a line feed in the run.
struct DumpCase {
    const char16_t* source;
    const char16_t* expected;
};

void expectDumps(std::initializer_list<DumpCase> cases)
{
    for (const DumpCase& c : cases) {
        const Projection p(QString::fromUtf16(c.source));
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(dump(p).toStdString(), QString::fromUtf16(c.expected).toStdString())
            << "source: " << visible(QString::fromUtf16(c.source)).toStdString();
        // Checked apart from the dump, so a wrong expectation cannot hide a broken structure.
        const QStringList violations = invariantViolations(p);
        EXPECT_TRUE(violations.isEmpty()) << violations.join(u'\n').toStdString();
    }
}

// The kind (with the reason of a source block) of every block.
QString kinds(const QString& source)
{
    const Projection p(source);
    QStringList out;
    for (const Projection::Block& b : p.blocks)
        out.append(b.fallbackReason ? *b.fallbackReason : toString(b.kind));
    // Drops every later repeat, not just neighbours, and keeps the order of first appearance.
    // Blocks of kinds paragraph, toc, paragraph would read "paragraph toc", so the result says
    // nothing about how many blocks there are.
    out.removeDuplicates();
    return out.join(u' ');
}

QString repeated(const QString& line, int count)
{
    QString text;
    for (int k = 0; k < count; ++k)
        text += line;
    return text;
}

} // namespace

TEST(MarkdownVisualProjectionBuilder, LinesBecomeBlocksAndRuns)
{
    // Each block line gives source start+length, then display start+length, and its runs follow
    // indented. "# Title\n" is 0+8 in source but 0+6 in display, because "# " is hidden and the
    // separator belongs to the block before it. A final line feed adds an empty paragraph. Hidden
    // or replaced markup shifts all that follows: "- [ ] " takes 6 source units but 4 display
    // units, so the next item starts at 11 in source and 9 in display.
    expectDumps({
        {u"", u"paragraph 0+0 0+0\n  body 0+0 0+0 \"\""},
        {u"\n", u"paragraph 0+1 0+1\n  body 0+0 0+0 \"\"\n  separator 0+1 0+1 \"\\n\" ro\nparagraph 1+0 1+0\n"
                u"  body 1+0 1+0 \"\""},
        {u"# Title\n", u"heading1 0+8 0+6\n  heading1 2+5 0+5 \"Title\"\n  separator 7+1 5+1 \"\\n\" ro\n"
                       u"paragraph 8+0 6+0\n  body 8+0 6+0 \"\""},
        {u"#Title\n# ", u"paragraph 0+7 0+7\n  body 0+6 0+6 \"#Title\"\n  separator 6+1 6+1 \"\\n\" ro\n"
                        u"paragraph 7+2 7+2\n  body 7+2 7+2 \"# \""},
        {u"Line one\nLine two", u"paragraph 0+9 0+9\n  body 0+8 0+8 \"Line one\"\n  separator 8+1 8+1 \"\\n\" ro\n"
                                u"paragraph 9+8 9+8\n  body 9+8 9+8 \"Line two\""},
        {u"a\nx | y | z\n", u"source(complex-paragraph-source) 0+12 0+12\n  source 0+12 0+12 \"a\\nx | y | z\\n\"\n"
                            u"paragraph 12+0 12+0\n  body 12+0 12+0 \"\""},
        {u"  text\n   ", u"paragraph 0+7 0+7\n  body 0+6 0+6 \"  text\"\n  separator 6+1 6+1 \"\\n\" ro\n"
                         u"source(unsupported-syntax) 7+3 7+3\n  source 7+3 7+3 \"   \""},
        {u"| a | b |\n|--|--|\n| 1 | 2 |", u"table 0+27 0+1\n  body 0+27 0+1 \"\\u{fffc}\" ro table"},
        {u"- [ ] task\n1. x", u"unorderedList 0+11 0+9 d0 i0\n  listMarker 0+6 0+4 \"\\u{2022} \\u{2610} \" ro\n"
                              u"  body 6+4 4+4 \"task\"\n  separator 10+1 8+1 \"\\n\" ro\n"
                              u"orderedList 11+4 9+4 d0 i0\n  listMarker 11+3 9+3 \"1. \" ro\n  body 14+1 12+1 \"x\""},
        {u"> [!NOTE] Title\n> text", u"blockquote 0+16 0+14 q1\n  body 2+13 0+13 \"[!NOTE] Title\"\n"
                                     u"  separator 15+1 13+1 \"\\n\" ro\nblockquote 16+6 14+4 q1\n"
                                     u"  body 18+4 14+4 \"text\""},
        {u"x ![a](p.png) [l](u.md)", u"paragraph 0+23 0+5\n  body 0+2 0+2 \"x \"\n"
                                     u"  body 2+11 2+1 \"\\u{fffc}\" ro image=p.png\n  body 13+1 3+1 \" \"\n"
                                     u"  body 15+1 4+1 \"l\" link=u.md"},
    });
}

TEST(MarkdownVisualProjectionBuilder, SourceFallbacks)
{
    // Several rows come in contrasting pairs. "  - b" nests under "- a", but two spaces are too
    // few under the three-unit marker "1. ". An indented line continues a paragraph, yet becomes
    // source when it stands alone. A fence indented by four spaces does not close the block, so
    // "y" stays inside it and no paragraph appears.
    struct Case {
        const char16_t* source;
        const char16_t* kinds;
    } cases[] = {
        {u"```text\ncode\n", u"fenced-source"},
        {u"$$\nx\n$$\nafter", u"math-source paragraph"},
        {u"$$\nx\n```\ny", u"math-source fenced-source"},
        {u"---\ntitle: x\n---\nbody", u"front-matter paragraph"},
        {u"> [!NOTE] **Title**", u"complex-quote-source"},
        {u"- a\n- b\n\n  more", u"unorderedList paragraph"},
        {u"- a\n\n  - b", u"complex-list-source paragraph complex-paragraph-source"},
        {u"***\n[TOC]\n$$x$$\n[^1]: n\n    m", u"thematic-break toc math-source footnote-definition"},
        {u"a\r\nb", u"complex-paragraph-source"},
        {u"# a\r\nb", u"unsupported-syntax paragraph"},
        {u"a\u2028b", u"complex-paragraph-source"},
        {u"> a\u2028b", u"complex-quote-source"},
        {u"    code", u"complex-paragraph-source"},
        {u"text\n    more", u"paragraph"},
        {u"- a\n  - b\n- c", u"unorderedList"},
        {u"1. a\n  1. b", u"complex-list-source"},
        {u"```\nx\n    ```\ny", u"fenced-source"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinds(QString::fromUtf16(c.source)).toStdString(), QString::fromUtf16(c.kinds).toStdString())
            << visible(QString::fromUtf16(c.source)).toStdString();
}

TEST(MarkdownVisualProjectionBuilder, LimitsAndOnePastThem)
{
    // Each limit is tried at its last accepted value and one past it. The table's header and
    // delimiter lines count, so 1022 body rows make 1024 lines. The extra "paragraph" comes from
    // the final line feed.
    struct Case {
        QString source;
        const char* kinds;
    } cases[] = {
        {repeated(QStringLiteral("> a\n"), 1024), "blockquote paragraph"},
        {repeated(QStringLiteral("> a\n"), 1025), "complex-quote-source paragraph"},
        {QStringLiteral("| a | b |\n|--|--|\n") + repeated(QStringLiteral("| x | y |\n"), 1022), "table paragraph"},
        {QStringLiteral("| a | b |\n|--|--|\n") + repeated(QStringLiteral("| x | y |\n"), 1023),
         "complex-paragraph-source paragraph"},
        {QStringLiteral(">>>>>>>> x"), "blockquote"},
        {QStringLiteral(">>>>>>>>> x"), "complex-quote-source"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinds(c.source).toStdString(), c.kinds) << visible(c.source.left(40)).toStdString();

    // A quote container of exactly 65,536 units is projected; one unit more keeps it as source.
    QString quote = repeated(QStringLiteral("> ") + QString(61, u'x') + u'\n', 1024);
    quote.chop(quote.size() - 65536 + 0);
    quote.chop(1);
    quote += u'\n';
    // Each line has 2 + 61 + 1 = 64 units, and 1024 lines reach the size limit without passing the
    // line limit.
    ASSERT_EQ(quote.size(), 65536);
    quote[quote.size() - 2] = u'y';
    // The added line feed makes a blank line that ends the quote; without it "after" would
    // continue the quote's last paragraph.
    EXPECT_EQ(kinds(quote + QStringLiteral("\nafter")).toStdString(), "blockquote paragraph");
    // Inserting before the last line feed lengthens a line without adding one, so only the size
    // limit is passed.
    quote.insert(quote.size() - 1, u'y');
    EXPECT_EQ(kinds(quote + QStringLiteral("\nafter")).toStdString(), "complex-quote-source paragraph");

    // Leading spaces of a list line: 64 at the 33rd level of nesting, 65 where one marker is wider.
    QStringList chain;
    // Levels 0 to 32 make 33 lines, the last indented by 2 * 32 = 64 spaces.
    for (int level = 0; level <= 32; ++level)
        chain.append(QString(2 * level, u' ') + QStringLiteral("- x"));
    EXPECT_EQ(kinds(chain.join(u'\n')).toStdString(), "unorderedList");
    // Two spaces after the dash put this item's content at 62 + 3 = 65, so its child must be
    // indented by 65 to remain nested.
    chain[31] = QString(62, u' ') + QStringLiteral("-  x");
    chain[32] = QString(65, u' ') + QStringLiteral("- x");
    EXPECT_EQ(kinds(chain.join(u'\n')).toStdString(), "complex-list-source");

    // Nesting inside a quote: a nested quote counts 1 and each list level 2, up to depth 31.
    const auto nestedQuote = [](int levels) {
        QStringList lines;
        for (int level = 0; level < levels; ++level)
            lines.append(QStringLiteral("> > ") + QString(2 * level, u' ') + QStringLiteral("- x"));
        return lines.join(u'\n');
    };
    // 15 list levels give a depth of 1 + 2 * 15 = 31, and 16 give 33, so the first is kept and the
    // second falls back.
    EXPECT_EQ(kinds(nestedQuote(15)).toStdString(), "unorderedList");
    EXPECT_EQ(kinds(nestedQuote(16)).toStdString(), "complex-quote-source");
}

TEST(MarkdownVisualProjectionBuilder, BlocksTileAnySource)
{
    // Covers lone carriage returns, CRLF pairs, blank lines, a Unicode paragraph separator and a
    // source with no line ending. Only the structure is checked, whatever kinds the blocks get.
    for (const char16_t* source : {u"a\rb\rc", u"no line feed at all", u"\n\n\n", u"\r\n\r\n", u"x\u2029y\n\n"}) {
        const Projection p(QString::fromUtf16(source));
        EXPECT_TRUE(invariantViolations(p).isEmpty()) << visible(QString::fromUtf16(source)).toStdString();
    }
}
