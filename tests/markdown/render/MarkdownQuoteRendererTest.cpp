/*
 * Checks how block quotes and alerts are recognised and rendered. Complete documents run through
 * renderBodyHTML, which yields a blockquote or, when the first non-blank quoted line is a known
 * alert marker, an aside. The steps on that path are also tested alone: blockquoteLineContent
 * strips one quote marker, and parseAlert works on lines already stripped. Two size limits decide
 * whether a quote is rendered as structured content or as plain paragraphs.
 */
#include "markdown/render/MarkdownQuoteRenderer.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;
using namespace lumaroo::MarkdownRenderer;

TEST(MarkdownQuoteRenderer, RendersQuotesAndAlerts)
{
    // An empty string in an expected list stands for the blank line that an alert without body
    // text leaves between its title and the closing tag. Alert bodies are split into paragraphs
    // but not parsed for blocks, so "- a" and "- b" become the text "- a - b". A tab after the
    // marker has a similar effect on an ordinary quote: the line still belongs to it, but the list
    // inside is not built. An alert's own title is escaped without inline rendering, so *x* keeps
    // its asterisks.
    const QList<GoldenCase> cases = {
        {"lines join into one paragraph", "> a\n> b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a b</p>", "</blockquote>"})},
        {"empty quote line separates paragraphs", "> a\n>\n> b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a</p>", "<p>b</p>", "</blockquote>"})},
        {"quote of an empty line", ">", R"(<blockquote data-source-line="1"></blockquote>)"},
        {"alert with default title", "> [!NOTE]\n> text",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-note" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">提示</p>)", "<p>text</p>", "</aside>"})},
        {"alert with its own title", "> [!warning] Careful",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-warning" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">Careful</p>)", "", "</aside>"})},
        {"alert marker alone", "> [!NOTE]",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-note" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">提示</p>)", "", "</aside>"})},
        {"alert title is escaped, not rendered", "> [!TIP] <b>*x*</b>",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-tip" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">&lt;b&gt;*x*&lt;/b&gt;</p>)", "", "</aside>"})},
        {"every alert kind", "> [!Important]\n\n> [!CAUTION]",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-important" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">重要</p>)", "", "</aside>",
                      R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<aside class="markdown-alert markdown-alert-caution" data-source-line="3">)",
                      R"(<p class="markdown-alert-title">注意</p>)", "", "</aside>"})},
        {"unknown alert is an ordinary quote", "> [!FOO]",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>[!FOO]</p>", "</blockquote>"})},
        {"blank quote line before the marker", ">\n> [!TIP]\n> x",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-tip" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">建议</p>)", "<p>x</p>", "</aside>"})},
        {"alert body keeps block syntax as text", "> [!NOTE]\n> - a\n> - b",
         joinedLines({R"(<aside class="markdown-alert markdown-alert-note" data-source-line="1">)",
                      R"(<p class="markdown-alert-title">提示</p>)", "<p>- a - b</p>", "</aside>"})},
        {"quote without space after the marker", ">a\n>b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a b</p>", "</blockquote>"})},
        {"tab after the marker makes the quote implicit", ">\t- a\n> - b",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>- a - b</p>", "</blockquote>"})},
        {"quote ends at a line without marker", "> a\nb",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a</p>", "</blockquote>",
                      R"(<p data-source-line="2">b</p>)"})},
        {"trailing blank lines after a final quote vanish", "> a\n\n",
         joinedLines({R"(<blockquote data-source-line="1">)", "<p>a</p>", "</blockquote>"})},
        {"quote closes a list", "- a\n> q",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)", "</ul>",
                      R"(<blockquote data-source-line="2">)", "<p>q</p>", "</blockquote>"})},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownQuoteRenderer, ReadsQuoteLineContents)
{
    // Up to three leading spaces, one ">" and at most one following space are removed, so ">  a"
    // gives " a" and ">> a" gives "> a", with the inner marker left for the next level. Four
    // leading spaces, or a tab right after the marker or after its space, give no content. An
    // empty optional therefore differs from the empty string that a bare ">" yields.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"> a", QString("a")},    {">a", QString("a")},      {">  a", QString(" a")},  {">", QString("")},
        {"   > a", QString("a")}, {"    > a", std::nullopt}, {">\ta", std::nullopt},   {"> \ta", std::nullopt},
        {"a", std::nullopt},      {"", std::nullopt},        {">> a", QString("> a")},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(blockquoteLineContent(line), expected) << line.toStdString();
    }
}

TEST(MarkdownQuoteRenderer, GivesLargeQuotesToTheSimpleBody)
{
    // A list inside a quote renders as a list through the content tree, and as paragraph text beyond its limits.
    const QString withinLimit = QString("> - a\n").repeated(maximumTreeQuoteLines - 1) + "> - a";
    // The first string holds exactly maximumTreeQuoteLines lines, since its last one is appended
    // without a newline. Adding a single line here crosses the limit, so the pair pins the
    // boundary itself.
    const QString overLimit = withinLimit + "\n> - a";
    EXPECT_TRUE(renderBodyHTML(withinLimit).contains("<ul data-source-line=\"1\">"));
    const QString simple = renderBodyHTML(overLimit);
    EXPECT_FALSE(simple.contains("<ul"));
    // Beyond the limit the list markers survive as text and the lines are joined with spaces into
    // one paragraph.
    EXPECT_TRUE(simple.startsWith("<blockquote data-source-line=\"1\">\n<p>- a - a"));

    // One line is enough to exceed the length limit, which works independently of the line count.
    // The x characters alone reach maximumTreeQuoteUTF16Length, and the list marker in front of
    // them pushes the content past it.
    const QString longLine = "> - " + QString(maximumTreeQuoteUTF16Length, u'x');
    EXPECT_FALSE(renderBodyHTML(longLine).contains("<ul"));
}

TEST(MarkdownQuoteRenderer, ParsesAlertsFromTheFirstNonBlankLine)
{
    // Blank lines before the marker are skipped, including one made of spaces. The title is
    // trimmed, while the lines after the marker are kept as they are, down to the trailing empty
    // one.
    const auto alert = parseAlert({"", "  ", "[!caution]  Mind  ", "body", ""});
    // ASSERT_TRUE leaves the test when there is no alert, because the lines below dereference the
    // optional.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->kind, AlertKind::caution);
    EXPECT_EQ(alert->title, QString("Mind"));
    EXPECT_EQ(alert->bodyLines, (QStringList{"body", ""}));
    // The first non-blank line decides alone: a marker further down does not turn the quote into
    // an alert, and neither do lines that are all blank.
    EXPECT_EQ(parseAlert({"text", "[!NOTE]"}), std::nullopt);
    EXPECT_EQ(parseAlert({"", ""}), std::nullopt);
    // The lookup accepts the lowercase name and rejects "TIP", although [!TIP] renders as an
    // alert. Differences in case are dealt with outside this call, so a new caller has to pass a
    // lowercase name.
    EXPECT_EQ(alertKindFromRawValue(u"tip"), AlertKind::tip);
    EXPECT_EQ(alertKindFromRawValue(u"TIP"), std::nullopt);
}
