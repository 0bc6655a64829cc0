/*
 * Checks the helpers for code and math blocks directly, without the block renderer: reading the
 * language from a fence line, wrapping content in escaped HTML, and recognising display math on
 * one line.
 */
#include "markdown/render/MarkdownCodeBlockRenderer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;

TEST(MarkdownCodeBlockRenderer, TakesTheLanguageFromTheFirstWordAfterTheFence)
{
    // Backticks and tildes are stripped even when mixed, and the word after them is lower-cased. A
    // word with a character that is not accepted gives no language at all: "a<b" yields "" and not
    // "a".
    const QList<std::pair<QString, QString>> cases = {
        {"```JSON", "json"}, {"```c++ title=x", "c++"},
        {"```{json}", ""},   {"```", ""},
        {"~~~ py", "py"},    {"``~`x", "x"},
        {"```c#", "c#"},     {"```objective-c.m", "objective-c.m"},
        {"```a\tb", "a"},    {"```日本", ""},
        {"```a<b", ""},
    };
    for (const auto& [line, language] : cases) {
        EXPECT_EQ(fenceLanguage(line), language) << line.toStdString();
    }
}

TEST(MarkdownCodeBlockRenderer, WrapsEscapedCodeAndMath)
{
    EXPECT_EQ(renderCodeBlock("js", {"a < b", "c"}, 3),
              "<pre data-source-line=\"3\"><code class=\"language-js\">a &lt; b\nc</code></pre>");
    EXPECT_EQ(renderCodeBlock("", {"x"}, 1), "<pre data-source-line=\"1\"><code>x</code></pre>");
    // Mermaid gets a bare pre with no code element inside.
    EXPECT_EQ(renderCodeBlock("mermaid", {"A-->B"}, 2), "<pre class=\"mermaid\" data-source-line=\"2\">A--&gt;B</pre>");
    EXPECT_EQ(renderCodeBlock("c++", {}, 1), "<pre data-source-line=\"1\"><code class=\"language-c++\"></code></pre>");
    EXPECT_EQ(renderMathBlock("\n  a<b \n", 4),
              "<div class=\"math math-block\" data-source-line=\"4\"><code>a&lt;b</code></div>");
}

TEST(MarkdownCodeBlockRenderer, ReadsOneLineDisplayMath)
{
    // No value means the line is not math, while an empty string means an empty block. "$$$$$"
    // loses two dollars at each end and leaves "$"; "$$$$" leaves nothing and is refused.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"$$x^2$$", QString("x^2")}, {"$$$$", std::nullopt},  {"$$ $$", QString("")},   {"$$", std::nullopt},
        {"$$a$", std::nullopt},      {"$$$$$", QString("$")}, {"a$$b$$", std::nullopt},
    };
    for (const auto& [line, content] : cases) {
        EXPECT_EQ(singleLineMathContent(line), content) << line.toStdString();
    }
}
