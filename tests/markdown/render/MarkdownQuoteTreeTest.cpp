/*
 * Covers the structured rendering of quotes, in which quoted lines are parsed into nested
 * paragraph, quote and list nodes and then turned into HTML. When a line or a nesting cannot be
 * represented in that tree, the whole quote is rendered by the simple body, which joins lines into
 * paragraphs and shows inner markers as text. The golden tables check both outcomes through
 * renderBodyHTML. The remaining tests call the marker parser, the line filter and the tree parser
 * directly, since their results explain why a quote takes one way or the other.
 */
#include "markdown/render/MarkdownQuoteTree.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;
using namespace lumaroo::MarkdownRenderer;

TEST(MarkdownQuoteTree, RendersNestedQuotesAndTightLists)
{
    // Text in a tight list item has no p element. A line indented to the item's content column
    // belongs to that item: in "- a" the text starts at column 2, so "  b" continues it and "  -
    // b" opens a nested list. The nested list is written inside the parent li, hence the
    // "</ul></li>" on one line. A bullet may interrupt a paragraph, but an item numbered 2 may not
    // and is joined to it as "text 2. item". A blank quoted line closes an inner quote, so the
    // text after it belongs to the outer one.
    const QList<GoldenCase> cases = {
        {"nested quote", "> > x",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<blockquote data-source-line="1">)", "<p>x</p>",
                      "</blockquote>", "</blockquote>"})},
        {"list in a quote", "> - x\n> - y",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<ul data-source-line="1">)",
                      R"(<li data-source-line="1">x</li>)", R"(<li data-source-line="2">y</li>)", "</ul>",
                      "</blockquote>"})},
        {"task list in a quote", "> - [ ] a\n> - [x] b",
         joinedLines(
             {R"(<blockquote data-source-line="1">)", R"(<ul class="task-list" data-source-line="1">)",
              R"(<li class="task-list-item" data-source-line="1"><span class="task-checkbox" aria-hidden="true">☐</span> a</li>)",
              R"(<li class="task-list-item" data-source-line="2"><span class="task-checkbox" aria-hidden="true">☑</span> b</li>)",
              "</ul>", "</blockquote>"})},
        {"ordered list from 3", "> 3. a\n> 4. b",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<ol start="3" data-source-line="1">)",
                      R"(<li data-source-line="1">a</li>)", R"(<li data-source-line="2">b</li>)", "</ol>",
                      "</blockquote>"})},
        {"bullet then ordered list", "> - a\n> 1. b",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<ul data-source-line="1">)",
                      R"(<li data-source-line="1">a</li>)", "</ul>", R"(<ol data-source-line="2">)",
                      R"(<li data-source-line="2">b</li>)", "</ol>", "</blockquote>"})},
        {"continuation at the content column", "> - a\n>   b",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<ul data-source-line="1">)",
                      R"(<li data-source-line="1">a b</li>)", "</ul>", "</blockquote>"})},
        {"nested list", "> - a\n>   - b\n> - c",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<ul data-source-line="1">)",
                      R"(<li data-source-line="1">a)", R"(<ul data-source-line="2">)",
                      R"(<li data-source-line="2">b</li>)", "</ul></li>", R"(<li data-source-line="3">c</li>)", "</ul>",
                      "</blockquote>"})},
        {"paragraph then list", "> text\n> - item",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>text</p>", R"(<ul data-source-line="2">)",
                      R"(<li data-source-line="2">item</li>)", "</ul>", "</blockquote>"})},
        {"item numbered 2 continues a paragraph", "> text\n> 2. item",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>text 2. item</p>", "</blockquote>"})},
        {"nested quote ended by a blank line", "> > a\n>\n> b",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<blockquote data-source-line="1">)", "<p>a</p>",
                      "</blockquote>", "<p>b</p>", "</blockquote>"})},
        {"quote after a list item", "> - a\n> > q",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<ul data-source-line="1">)",
                      R"(<li data-source-line="1">a</li>)", "</ul>", R"(<blockquote data-source-line="2">)", "<p>q</p>",
                      "</blockquote>", "</blockquote>"})},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownQuoteTree, FallsBackToTheSimpleBodyForWhatItCannotRender)
{
    // The fallback affects the quote as a whole, not just the line that caused it. In "> > x\n> y"
    // the second line lacks the inner marker, so no inner quote is built: one marker is stripped
    // from the first line and the other appears as "&gt;" in a single paragraph. In "> - a\n>  -
    // b" the second marker is indented by one space, which fits neither the list at column 0 nor
    // the content at column 2. A blank line between items also leads here, and then separates two
    // paragraphs.
    const QList<GoldenCase> cases = {
        {"lazy line after a nested quote", "> > x\n> y",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>&gt; x y</p>", "</blockquote>"})},
        {"heading inside a quote", "> # Title",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p># Title</p>", "</blockquote>"})},
        {"loose list", "> - a\n>\n> - b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>- a</p>", "<p>- b</p>", "</blockquote>"})},
        {"under-indented continuation", "> - a\n>  - b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>- a - b</p>", "</blockquote>"})},
        {"hard line break", "> a  \n> b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a b</p>", "</blockquote>"})},
        {"table syntax", "> | a", joinedLines({R"(<blockquote data-source-line="1">)", "<p>| a</p>", "</blockquote>"})},
        {"implicit quote line", "> a\n  >b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a b</p>", "</blockquote>"})},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownQuoteTree, NestsThirtyTwoQuotesAndNoMore)
{
    // Thirty-two markers are the deepest nesting that still gives one blockquote element per
    // marker.
    const QString deepest = QString(32, u'>') + " x";
    EXPECT_EQ(renderBodyHTML(deepest).count("<blockquote"), 32);
    // With one marker more the quote does not keep its first 32 levels but collapses to a single
    // blockquote. One marker is consumed by it, and the other 32 are escaped into the paragraph
    // text.
    const QString tooDeep = QString(33, u'>') + " x";
    EXPECT_EQ(renderBodyHTML(tooDeep), R"(<blockquote data-source-line="1">)" + QString("\n<p>") +
                                           QString("&gt;").repeated(32) + " x</p>\n</blockquote>");
}

TEST(MarkdownQuoteTree, ParsesStrictListMarkers)
{
    // An empty expected value means that the line does not start a list item the tree can
    // represent.
    struct Case {
        QString line;
        std::optional<QuoteListMarker> expected;
    };
    // The first two numbers are the marker's indent and the column where its content starts. For
    // "12) c" that is 0 and 4: two digits, the delimiter and one space. A marker without text
    // counts as if the space were there, so "+" gives 2 and "1." gives 3. Exactly one space may
    // separate marker and text, since two spaces or a tab would make the content column ambiguous.
    // "- - -" is rejected because Markdown reads it as a thematic break. Bullets carry no number,
    // and ordered markers are limited to nine digits.
    const QList<Case> cases = {
        {"- a", QuoteListMarker{0, 2, u'-', std::nullopt, "a"}},
        {"  * b", QuoteListMarker{2, 4, u'*', std::nullopt, "b"}},
        {"12) c", QuoteListMarker{0, 4, u')', 12, "c"}},
        {"+", QuoteListMarker{0, 2, u'+', std::nullopt, ""}},
        {"1.", QuoteListMarker{0, 3, u'.', 1, ""}},
        {"-  a", std::nullopt},
        {"-\ta", std::nullopt},
        {"- \ta", std::nullopt},
        {"-a", std::nullopt},
        {"- - -", std::nullopt},
        {"1234567890. a", std::nullopt},
        {"a", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseQuoteListMarker(c.line), c.expected) << c.line.toStdString();
    }
}

TEST(MarkdownQuoteTree, NamesTheLinesThatNeedTheSimpleBody)
{
    // The value true means that the line rules out the tree. That holds for syntax of other block
    // kinds, such as headings, fences, tables and reference definitions, and for spacing that
    // carries meaning, such as tabs, a four-space indent or two trailing spaces. The two false
    // rows at the end mark the border: an inline link and a bullet with a single space look
    // similar to rejected lines but are accepted.
    const QList<std::pair<QString, bool>> cases = {
        {"plain text", false},  {"-  two spaces", true},
        {"a\tb", true},         {"ends with two  ", true},
        {"ends with \\", true}, {"    code", true},
        {"# h", true},          {"```", true},
        {"~~~", true},          {"$$", true},
        {"<div>", true},        {"[!NOTE]", true},
        {"[^1]: x", true},      {"| a", true},
        {"===", true},          {"-=-", true},
        {"[ref]: /url", true},  {"***", true},
        {"[link](x)", false},   {"- item", false},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(quoteLineNeedsFallback(line), expected) << line.toStdString();
    }
}

TEST(MarkdownQuoteTree, GivesNodesTheirSourceLines)
{
    const auto nodes = parseExplicitQuoteNodes({"a", "", "> b", "", "- c", "  d"}, 10, 0);
    ASSERT_TRUE(nodes);
    // The size must be asserted before the nodes are indexed, as a shorter result would otherwise
    // be read out of bounds.
    ASSERT_EQ(nodes->size(), 3u);
    EXPECT_EQ(std::get<ExplicitQuoteNode::Paragraph>((*nodes)[0].value).lines, QStringList{"a"});
    EXPECT_EQ(std::get<ExplicitQuoteNode::Quote>((*nodes)[1].value).sourceLine, 12);
    const auto& list = std::get<ExplicitQuoteNode::List>((*nodes)[2].value);
    EXPECT_EQ(list.sourceLine, 14);
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.items[0].sourceLine, 14);
    // The continuation line loses its two columns of indent but stays a separate entry. Joining
    // "c" and "d" with a space is left to rendering.
    EXPECT_EQ(std::get<ExplicitQuoteNode::Paragraph>(list.items[0].nodes[0].value).lines, (QStringList{"c", "d"}));
    // A depth above the limit is refused even for plain text, so the recursion ends regardless of
    // the content.
    EXPECT_EQ(parseExplicitQuoteNodes({"x"}, 1, maximumQuoteTreeDepth + 1), std::nullopt);
}
