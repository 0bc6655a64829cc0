/*
 * Tests the navigation block that replaces a [toc] line, and the table that shows front matter. A
 * marker lists headings from the entire document, including those before it, and links to ids
 * built from their source lines, so the golden cases check the links and the rendered headings
 * together. Another test bounds the total output when many markers meet many headings. The front
 * matter test depends on the installed localized strings, which are shared state it has to
 * restore.
 */
#include "markdown/render/MarkdownTableOfContents.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "platform/localization/Localization.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;
using namespace lumaroo::MarkdownRenderer;

namespace {

// Takes finished li elements and wraps them in the full form of the block. It expects at least one
// item, because a document without headings uses the separate empty form below.
QString contents(const QStringList& items)
{
    return joinedLines({R"(<nav class="table-of-contents">)", R"(<p class="table-of-contents-title">目录</p>)",
                        R"(<ul class="table-of-contents-list">)"}) +
           "\n" + items.join('\n') + "\n</ul>\n</nav>";
}

// The empty form has an extra class and no ul element. The size test relies on both differences to
// tell the two forms apart.
const char* const emptyContents =
    "<nav class=\"table-of-contents table-of-contents-empty\">\n<p class=\"table-of-contents-title\">目录</p>\n</nav>";

} // namespace

TEST(MarkdownTableOfContents, ListsTheDocumentsHeadings)
{
    const QList<GoldenCase> cases = {
        {"levels two to four only", "[toc]\n# T\n## A\n#### B\n##### C",
         contents({R"(<li class="toc-level-2"><a href="#heading-3">A</a></li>)",
                   R"(<li class="toc-level-4"><a href="#heading-4">B</a></li>)"}) +
             "\n" +
             joinedLines({R"(<h1 id="heading-2" data-source-line="2">T</h1>)",
                          R"(<h2 id="heading-3" data-source-line="3">A</h2>)",
                          R"(<h4 id="heading-4" data-source-line="4">B</h4>)",
                          R"(<h5 id="heading-5" data-source-line="5">C</h5>)"})},
        {"all headings when none is of level two to four", "# One\n[TOC]\n# Two",
         R"(<h1 id="heading-1" data-source-line="1">One</h1>)" + QString("\n") +
             contents({R"(<li class="toc-level-1"><a href="#heading-1">One</a></li>)",
                       R"(<li class="toc-level-1"><a href="#heading-3">Two</a></li>)"}) +
             "\n" + R"(<h1 id="heading-3" data-source-line="3">Two</h1>)"},
        {"no headings", "[toc]", emptyContents},
        {"entries are rendered inline", "[toc]\n## A *b*",
         contents({R"(<li class="toc-level-2"><a href="#heading-2">A <em>b</em></a></li>)"}) + "\n" +
             R"(<h2 id="heading-2" data-source-line="2">A <em>b</em></h2>)"},
        {"headings in code are not listed", "[toc]\n```\n## no\n```\n    ## no",
         QString(emptyContents) + "\n" + R"(<pre data-source-line="2"><code>## no</code></pre>)" + "\n" +
             R"(<pre data-source-line="5"><code>## no</code></pre>)"},
        {"heading-like line in display math is listed", "[toc]\n$$\n## m\n$$",
         contents({R"(<li class="toc-level-2"><a href="#heading-3">m</a></li>)"}) + "\n" +
             R"(<div class="math math-block" data-source-line="2"><code>## m</code></div>)"},
        {"front matter lines are no headings", "---\nk: v\n---\n[toc]\n## A",
         contents({R"(<li class="toc-level-2"><a href="#heading-5">A</a></li>)"}) + "\n" +
             R"(<h2 id="heading-5" data-source-line="5">A</h2>)"},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownTableOfContents, BoundsTheOutputOfManyMarkers)
{
    // Every marker shows the same table while the budget lasts; then the empty form, so the body stays bounded.
    const QString headings = QString("## heading\n").repeated(3000);
    // Without a limit, 3000 markers times 3000 headings would give nine million entries. At
    // roughly 65 characters each, a single table is near 195,000 characters and the whole would be
    // over 500 million.
    const QString markdown = QString("[toc]\n").repeated(3000) + headings;
    const QString html = renderBodyHTML(markdown);
    EXPECT_LT(html.size(), 8 * 1024 * 1024);
    // More than one full table shows that the budget covers several markers, and the next check
    // shows that it does run out.
    EXPECT_GT(html.count(R"(<ul class="table-of-contents-list">)"), 1);
    EXPECT_TRUE(html.contains("table-of-contents-empty"));
    // A few markers over few headings are all full tables.
    EXPECT_EQ(renderBodyHTML("[toc]\n[toc]\n## a").count("table-of-contents-list"), 2);
}

TEST(MarkdownTableOfContents, RendersTheFrontMatterTable)
{
    const QList<FrontMatter::Entry> entries = {{"title", "A & B", {}}, {"<k>", "\"v\"", {}}};
    // With no string table installed, the summary shows the lookup key itself, so this comparison
    // has to come before the table is installed below. Keys and values are both escaped.
    const QString expected = joinedLines(
        {R"(<details class="front-matter" data-source-line="1">)", "<summary>renderer.frontMatter.summary</summary>",
         R"(<table class="front-matter-table">)", "<tr><th>title</th><td>A &amp; B</td></tr>",
         "<tr><th>&lt;k&gt;</th><td>&quot;v&quot;</td></tr>", "</table>", "</details>"});
    EXPECT_EQ(renderFrontMatterTable(1, entries).toStdString(), expected.toStdString());
    // No entries give an empty string rather than an empty details element.
    EXPECT_EQ(renderFrontMatterTable(1, {}), QString());

    installLocalizedStringTable({{"renderer.frontMatter.summary", "Document info"}});
    EXPECT_TRUE(renderFrontMatterTable(1, entries).contains("<summary>Document info</summary>"));
    // Puts the empty table back so that later tests see keys again. The check above is an EXPECT,
    // which does not leave the function on failure; an ASSERT there could skip this reset.
    installLocalizedStringTable({});
}
