/*
 * Renders short Markdown texts with renderBodyHTML and compares the returned HTML with the
 * expected text character for character. Most tests hand named cases to expectGolden, where
 * data-source-line holds the source line counted from 1, with front matter, blank runs and
 * footnote definitions still included in the count. Texts too long to spell out are checked in
 * other ways: a second render must agree with the first, four threads must agree with a result
 * made beforehand, or a SHA-256 digest of the page must match a stored one.
 */
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace lumaroo;
using namespace lumaroo::test;
using MarkdownRenderer::renderBodyHTML;

namespace {

// A failed EXPECT lets the loop go on, so one run reports every case that differs. The cases share
// one failure location, so c.name is what tells them apart and has to be distinct within a list.
void expectGolden(const QList<GoldenCase>& cases)
{
    for (const GoldenCase& c : cases) {
        // Both sides become UTF-8 std::string values because GoogleTest prints those as readable
        // text when they differ.
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

} // namespace

TEST(MarkdownBlockRenderer, SplitsLinesAtEveryTerminatorAndAddsALineAfterAFinalBreak)
{
    using MarkdownRenderer::splitLines;
    // Empty text still counts as one empty line, not as an empty list.
    EXPECT_EQ(splitLines(""), QStringList{""});
    EXPECT_EQ(splitLines("a"), QStringList{"a"});
    // A break ends one line and opens the next, so "a\n" gives "a" and a last empty line. The
    // trailing gap in the rendered page depends on this count.
    EXPECT_EQ(splitLines("a\n"), (QStringList{"a", ""}));
    // A carriage return followed by a line feed is a single break, while a lone carriage return
    // also breaks. The text therefore holds four breaks and gives five lines, the last two empty.
    EXPECT_EQ(splitLines("a\r\nb\rc\n\n"), (QStringList{"a", "b", "c", "", ""}));
    EXPECT_EQ(splitLines(QString("a") + QChar(0x2028) + "b" + QChar(0x0085) + "c" + QChar(0x2029)),
              (QStringList{"a", "b", "c"}));
}

TEST(MarkdownBlockRenderer, RendersTheWorkedExampleLineByLine)
{
    const QString markdown = joinedLines({"# Title", "Intro", "", "- a", "- b", "", "> q"});
    const QString html = joinedLines({
        R"(<h1 id="heading-1" data-source-line="1">Title</h1>)",
        R"(<p data-source-line="2">Intro</p>)",
        R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
        R"(<ul data-source-line="4">)",
        R"(<li data-source-line="4">a</li>)",
        R"(<li data-source-line="5">b</li>)",
        R"(</ul>)",
        R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
        R"(<blockquote data-source-line="7">)",
        R"(<p>q</p>)",
        R"(</blockquote>)",
    });
    EXPECT_EQ(renderBodyHTML(markdown).toStdString(), html.toStdString());
}

TEST(MarkdownBlockRenderer, KeepsEveryLineAndTurnsBlankRunsIntoGaps)
{
    // Each source line becomes a paragraph of its own instead of being joined to its neighbour.
    // For "word\n\n" the splitter yields "word" and two empty lines, hence the final gap of 2. A
    // line of only spaces and tabs counts as blank.
    expectGolden({
        {"empty text", "", ""},
        {"two lines", "a\nb", joinedLines({R"(<p data-source-line="1">a</p>)", R"(<p data-source-line="2">b</p>)"})},
        {"one blank line", "a\n\nb",
         joinedLines({R"(<p data-source-line="1">a</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<p data-source-line="3">b</p>)"})},
        {"six blank lines cap at four", "a\n\n\n\n\n\n\nb",
         joinedLines({R"(<p data-source-line="1">a</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 4"></div>)",
                      R"(<p data-source-line="8">b</p>)"})},
        {"leading blank lines vanish", "\n\na", R"(<p data-source-line="3">a</p>)"},
        {"trailing blank lines become a final gap", "word\n\n",
         joinedLines(
             {R"(<p data-source-line="1">word</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 2"></div>)"})},
        {"white space around a word", "  word  ", R"(<p data-source-line="1">word</p>)"},
        {"blank line of spaces", "a\n \t\nb",
         joinedLines({R"(<p data-source-line="1">a</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<p data-source-line="3">b</p>)"})},
        {"typed HTML is text", "<b>x</b>", R"(<p data-source-line="1">&lt;b&gt;x&lt;/b&gt;</p>)"},
        {"CRLF line ends", "a\r\nb",
         joinedLines({R"(<p data-source-line="1">a</p>)", R"(<p data-source-line="2">b</p>)"})},
    });
}

TEST(MarkdownBlockRenderer, RecognisesHeadingsRulesAndTheContentsMarker)
{
    // Indentation decides first: three spaces still allow a heading, four make the line code. A
    // lone "---" opens front matter only if a closing line follows, so here it is a rule, and
    // below "Title" it is also a rule and does not turn that line into a heading. Without headings
    // to list, the contents marker gives a nav with the extra class table-of-contents-empty and no
    // source line.
    expectGolden({
        {"heading", "# Title", R"(<h1 id="heading-1" data-source-line="1">Title</h1>)"},
        {"heading on line 5", "a\n\nb\n\n## Plan",
         joinedLines({R"(<p data-source-line="1">a</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<p data-source-line="3">b</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<h2 id="heading-5" data-source-line="5">Plan</h2>)"})},
        {"no space after the mark", "#Title", R"(<p data-source-line="1">#Title</p>)"},
        {"seven marks", "####### Title", R"(<p data-source-line="1">####### Title</p>)"},
        {"indented heading is code", "    # Title", R"(<pre data-source-line="1"><code># Title</code></pre>)"},
        {"heading indented three spaces", "   ### x", R"(<h3 id="heading-1" data-source-line="1">x</h3>)"},
        {"rule of dashes", "---", R"(<hr data-source-line="1">)"},
        {"rule of spaced dashes", "- - -", R"(<hr data-source-line="1">)"},
        {"rule of stars", "***", R"(<hr data-source-line="1">)"},
        {"rule of underscores", "___", R"(<hr data-source-line="1">)"},
        {"two dashes", "--", R"(<p data-source-line="1">--</p>)"},
        {"no setext headings", "Title\n---",
         joinedLines({R"(<p data-source-line="1">Title</p>)", R"(<hr data-source-line="2">)"})},
        {"contents marker", "[toc]",
         joinedLines({R"(<nav class="table-of-contents table-of-contents-empty">)",
                      R"(<p class="table-of-contents-title">目录</p>)", R"(</nav>)"})},
        {"contents marker in capitals", "[TOC]",
         joinedLines({R"(<nav class="table-of-contents table-of-contents-empty">)",
                      R"(<p class="table-of-contents-title">目录</p>)", R"(</nav>)"})},
    });
}

TEST(MarkdownBlockRenderer, LeavesFrontMatterOutOfTheBody)
{
    expectGolden({
        {"front matter then text", "---\ntitle: x\n---\ntext", R"(<p data-source-line="4">text</p>)"},
        {"front matter then blank and text", "---\na: b\n---\n\ntext", R"(<p data-source-line="5">text</p>)"},
        {"unclosed block is body", "---\ntitle: x",
         joinedLines({R"(<hr data-source-line="1">)", R"(<p data-source-line="2">title: x</p>)"})},
    });
}

// Two pipes are enough to open a table; no row of dashes is needed, and the first line becomes the
// header. The table test comes before the list test, so "- a | b | c" yields a first cell "- a"
// and not a list item.
TEST(MarkdownBlockRenderer, CollectsTablesFromLinesWithTwoPipes)
{
    // A table without body rows still writes tbody around an empty line, which is why the expected
    // lists contain an empty string. A table that follows a list closes it with no gap between,
    // and a blank line splits two tables, each with its own header.
    expectGolden({
        {"single row", "| a | b |",
         joinedLines({R"(<table data-source-line="1">)", R"(<thead><tr><th>a</th><th>b</th></tr></thead>)",
                      R"(<tbody>)", "", R"(</tbody>)", R"(</table>)"})},
        {"one pipe is a paragraph", "a | b", R"(<p data-source-line="1">a | b</p>)"},
        {"bullet with two pipes starts a table", "- a | b | c",
         joinedLines({R"(<table data-source-line="1">)", R"(<thead><tr><th>- a</th><th>b</th><th>c</th></tr></thead>)",
                      R"(<tbody>)", "", R"(</tbody>)", R"(</table>)"})},
        {"table closes a list", "- a\n|x|y|",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)", R"(</ul>)",
                      R"(<table data-source-line="2">)", R"(<thead><tr><th>x</th><th>y</th></tr></thead>)",
                      R"(<tbody>)", "", R"(</tbody>)", R"(</table>)"})},
        {"blank line ends a table", "|a|b|\n\n|c|d|",
         joinedLines({R"(<table data-source-line="1">)", R"(<thead><tr><th>a</th><th>b</th></tr></thead>)",
                      R"(<tbody>)", "", R"(</tbody>)", R"(</table>)",
                      R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)", R"(<table data-source-line="3">)",
                      R"(<thead><tr><th>c</th><th>d</th></tr></thead>)", R"(<tbody>)", "", R"(</tbody>)",
                      R"(</table>)"})},
    });
}

// Definition lines are taken out of the body without acting as a blank line or a paragraph, so a
// quote or list around them stays in one piece. Indented code is the exception and ends there.
TEST(MarkdownBlockRenderer, KeepsQuotesAndListsOpenAcrossFootnoteDefinitions)
{
    expectGolden({
        {"definition inside a quote", "> a\n[^x]: note\n> b",
         joinedLines({R"(<blockquote data-source-line="1">)", R"(<p>a b</p>)", R"(</blockquote>)"})},
        {"definition inside a list", "- a\n[^x]: note\n- b",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)",
                      R"(<li data-source-line="3">b</li>)", R"(</ul>)"})},
        {"definition ends indented code", "    x\n[^x]: note\n\n    y",
         joinedLines({R"(<pre data-source-line="1"><code>x</code></pre>)",
                      R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<pre data-source-line="4"><code>y</code></pre>)"})},
        {"indented continuation joins the definition", "Text[^x]\n[^x]: note\n    more",
         joinedLines(
             {R"(<p data-source-line="1">Text<sup class="footnote-ref"><a id="fnref-x" href="#fn-x">[1]</a></sup></p>)",
              R"(<section class="footnotes" data-source-line="2">)", R"(<ol class="footnotes-list">)",
              R"(<li id="fn-x" class="footnote-item"><p>note more <a class="footnote-backref" href="#fnref-x" aria-label="返回正文">&#8617;</a></p></li>)",
              R"(</ol>)", R"(</section>)"})},
    });
}

// Indented code holds blank lines back until it is known what follows: more indented code takes
// them into the block, anything else turns them into a gap. An indented line right after a
// paragraph or list item is a paragraph and not code.
TEST(MarkdownBlockRenderer, RendersCodeAndMathBlocks)
{
    expectGolden({
        {"fenced code", "```js\na < b\n```",
         R"(<pre data-source-line="1"><code class="language-js">a &lt; b</code></pre>)"},
        {"unclosed fence", "```\nx", R"(<pre data-source-line="1"><code>x</code></pre>)"},
        {"fence keeps indentation", "~~~\n  x\n\n~~~", "<pre data-source-line=\"1\"><code>  x\n</code></pre>"},
        {"mermaid", "```Mermaid\ngraph TD\n```", R"(<pre class="mermaid" data-source-line="1">graph TD</pre>)"},
        {"indented code", "    x", R"(<pre data-source-line="1"><code>x</code></pre>)"},
        {"indented code across a blank line", "    x\n\n    x",
         "<pre data-source-line=\"1\"><code>x\n\nx</code></pre>"},
        {"blank lines after indented code become a gap", "    x\n\ny",
         joinedLines({R"(<pre data-source-line="1"><code>x</code></pre>)",
                      R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<p data-source-line="3">y</p>)"})},
        {"indented line after a paragraph", "para\n    x",
         joinedLines({R"(<p data-source-line="1">para</p>)", R"(<p data-source-line="2">x</p>)"})},
        {"indented line in a list", "- a\n    b",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)", R"(</ul>)",
                      R"(<p data-source-line="2">b</p>)"})},
        {"one-line math", "$$x^2$$", R"(<div class="math math-block" data-source-line="1"><code>x^2</code></div>)"},
        {"four dollars", "$$$$", R"(<p data-source-line="1">$$$$</p>)"},
        {"empty one-line math", "$$ $$", R"(<div class="math math-block" data-source-line="1"><code></code></div>)"},
        {"math block", "$$\na<b\n$$", R"(<div class="math math-block" data-source-line="1"><code>a&lt;b</code></div>)"},
        {"unclosed math block", "text\n$$\nx",
         joinedLines({R"(<p data-source-line="1">text</p>)",
                      R"(<div class="math math-block" data-source-line="2"><code>x</code></div>)"})},
        {"dollars inside a fence", "```\n$$\n```", R"(<pre data-source-line="1"><code>$$</code></pre>)"},
        {"fence inside math", "$$\n```\ncode\n```\nx\n$$",
         joinedLines({R"(<pre data-source-line="2"><code>code</code></pre>)",
                      R"(<div class="math math-block" data-source-line="1"><code>x</code></div>)"})},
        {"closing fence indented six spaces", "```\na\n      ```\nb",
         joinedLines({R"(<pre data-source-line="1"><code>a</code></pre>)", R"(<p data-source-line="4">b</p>)"})},
    });
}

// Below a paragraph, a list may start only where the marker is unlikely to be prose: "1. one"
// opens a list, but "2. two" and markers without text stay paragraphs. With no paragraph before
// it, a bare "-" or "1." opens a list with one empty item.
TEST(MarkdownBlockRenderer, DecidesListItemsAgainstParagraphs)
{
    expectGolden({
        {"ordered item 1 after a paragraph", "para\n1. one",
         joinedLines({R"(<p data-source-line="1">para</p>)", R"(<ol data-source-line="2">)",
                      R"(<li data-source-line="2">one</li>)", R"(</ol>)"})},
        {"ordered item 2 after a paragraph", "para\n2. two",
         joinedLines({R"(<p data-source-line="1">para</p>)", R"(<p data-source-line="2">2. two</p>)"})},
        {"lone dash after a paragraph", "para\n-",
         joinedLines({R"(<p data-source-line="1">para</p>)", R"(<p data-source-line="2">-</p>)"})},
        {"lone dash", "-",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1"></li>)", R"(</ul>)"})},
        {"lone ordered marker", "1.",
         joinedLines({R"(<ol data-source-line="1">)", R"(<li data-source-line="1"></li>)", R"(</ol>)"})},
        {"empty ordered item after a paragraph", "para\n1.",
         joinedLines({R"(<p data-source-line="1">para</p>)", R"(<p data-source-line="2">1.</p>)"})},
    });
}

// No expected HTML is given for these texts, so a change in how they look passes here. The last
// one has 2,000 contents markers and 2,000 headings; listing every heading at every marker would
// take 4,000,000 entries.
TEST(MarkdownBlockRenderer, SurvivesHostileLines)
{
    // Long runs of markers on one line stay bounded and render as text.
    const QList<QString> texts = {
        QString(100000, u'>') + " x",
        QString(100000, u'|'),
        QString(100000, u'#') + " x",
        "[^a]:" + QString(100000, u' ') + "x" + QChar(0x000C) + "y",
        "- [ ]" + QString(100000, u' ') + "x" + QChar(0x000B) + "y",
        "> [!NOTE]" + QString(100000, u' ') + "x" + QChar(0x000C) + "y",
        QString(100000, u'`'),
        QString("[toc]\n").repeated(2000) + QString("## h\n").repeated(2000),
    };
    for (const QString& text : texts) {
        const QString html = renderBodyHTML(text);
        EXPECT_FALSE(html.isEmpty());
        // The second render must equal the first, so nothing a call leaves behind may alter the
        // next result.
        EXPECT_EQ(renderBodyHTML(text), html);
    }
}

TEST(MarkdownBlockRenderer, RendersTheSameOnSeveralThreadsAtOnce)
{
    // The text mixes front matter, contents, headings, task and ordered lists, a callout, a nested
    // list, a table, a fence, math and a footnote, so that the threads pass through many parts of
    // the renderer at the same time.
    const QString markdown =
        joinedLines({"---",      "title: t", "---", "[toc]", "# Title[^n]", "## Part", "- [x] done", "1. one",
                     "> [!TIP]", "> tip",    "",    "> - a", ">   b",       "|a|b|",   "|:-|-:|",    "|1|2|",
                     "```js",    "x < y",    "```", "$$",    "e=mc^2",      "$$",      "[^n]: note"});
    // This render is done before the threads start, which lets them compare against a value that
    // no longer changes.
    const QString expected = renderBodyHTML(markdown);
    std::vector<std::thread> threads;
    // The vector has its full size before the first thread starts and each thread writes only its
    // own element, so the counts need no lock. Growing it inside the threads would break that.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The loop variable is copied because it changes while the thread runs. The other captures
        // are references and stay valid only because all threads are joined below, before the test
        // returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                mismatches[t] += renderBodyHTML(markdown) != expected ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        // The counts may be read only after every join; until then the threads are still writing
        // to them.
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    // Equal results alone would also pass if every render lost the end of the page. The definition
    // is the 23rd line, so this section shows that the text was processed to its end.
    EXPECT_TRUE(expected.contains(R"(<section class="footnotes" data-source-line="23">)"));
}

namespace {

// Every block and inline construct the renderer knows, in Chinese and English, repeated with
// growing numbers: the document the renderer's speed is measured on.
QString mixedDocument(qsizetype length)
{
    // In each template arg replaces every %1 with the same section number. The first stored digest
    // below depends on these strings and their order, so any edit here calls for a new digest.
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral(
            "这是一段中文说明，包含 **加粗**、*斜体*、~~删除~~ 和 `行内代码`，以及 [链接](https://example.com/%1)。\n"),
        QStringLiteral(
            "English prose with inline math $e^{i\\pi} + %1 = 0$, a reference[^n%1] and doi:10.1000/%1.\n\n"),
        QStringLiteral("- 列表项 item %1 with *emphasis*\n- [ ] task %1\n- [x] done %1\n  1. nested 子项\n\n"),
        QStringLiteral("| 名称 | Value | 说明 |\n| --- | ---: | :---: |\n| 行 %1 | %1.5 | **中文** |\n| `code` | "
                       "[x](y) | $z$ |\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1 * 2; } // <b>&amp;\n```\n\n"),
        QStringLiteral("> 引用 quote %1 with a [link](<a b.md>)\n\n$$\n\\int_0^%1 x\\,dx\n$$\n\n"),
        QStringLiteral("![图 %1](images/photo-%1.png) and ![A cat](cat.jpg \"t\")\n\n[^n%1]: 脚注 note %1.\n\n"),
        QStringLiteral("> [!NOTE] 提示 %1\n> body with __strong__ and ***both*** and pmid: %1\n\n"),
    };
    QString markdown;
    int section = 0;
    // One counter picks the template and supplies the number: section 0 uses the first of the nine
    // templates, and section 9 uses it again with the number 9. The loop stops after the section
    // that reaches the length.
    for (; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    // The last section usually overshoots, so the text is cut to exactly the asked length,
    // possibly in the middle of a construct. The length counts UTF-16 units and not bytes, so a
    // Chinese character counts as one.
    markdown.truncate(length);
    return markdown;
}

QString sha256Of(const QString& html)
{
    // The digest is taken over the UTF-8 bytes and written as 64 lower-case hex digits; the stored
    // digests must have the same form to compare equal.
    return QString::fromLatin1(QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Fixed digests of whole rendered documents, so that work on the renderer's speed cannot change a
// byte of its output unnoticed; the small cases above say what the bytes mean.
TEST(MarkdownBlockRenderer, LongMixedDocumentsRenderToTheSameBytes)
{
    struct Case {
        const char* name;
        QString markdown;
        const char* sha256;
    };
    // The three repeated patterns contain no line break, so all copies form one line; "**a *_b_
    // ___c" has 13 characters and gives a line of 26,000. That puts the load on the inline rules
    // and on delimiters that find no simple partner.
    const QList<Case> cases = {
        {"mixed document", mixedDocument(60'000), "43705597aa48f377118e1cb50524e448e8eb401bd2ff4c7a4c8b3a1941e33aac"},
        {"stars and underscores", QString(QStringLiteral("**a *_b_ ___c")).repeated(2'000),
         "bfadca22eb01ac6969007eff9caf8cb330e36455cb3c9348c659b3144ca98c0f"},
        {"open brackets and images", QString(QStringLiteral("![a [b](c ")).repeated(2'000) + u']',
         "7e068d4dd66fa0010c4a86e35ddd1078c12ba5db780648a6c036cc6ecc269919"},
        {"dollars and backticks", QString(QStringLiteral("$a ``b` $$ ~~c")).repeated(2'000),
         "b5f798fa685d7007e935a8297eb0770c1dc06d4c3873a277737901de06c486af"},
    };
    // A failure shows two digests and not the place where the pages differ. After an intended
    // change of output the digests have to be computed again, once the small cases agree.
    for (const Case& c : cases)
        EXPECT_EQ(sha256Of(renderBodyHTML(c.markdown)).toStdString(), c.sha256) << c.name;
}
