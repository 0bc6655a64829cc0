/*
 * Pins the HTML and the parse results for lists outside quotes. Whole Markdown strings go through
 * renderBodyHTML and are compared with exact expected output, so list grouping, source line
 * numbers and the blocks around a list are checked together. Below that level,
 * parseOrderedListItem and parseTaskItem are called directly on single lines, where rejected input
 * shows up as an empty optional. The cases share no mutable state, so the tests can run in any
 * order.
 */
#include "markdown/render/MarkdownListRenderer.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;
using namespace lumaroo::MarkdownRenderer;

namespace {

// Both box constants end with the space that separates the box from the text. The expected item
// text after them therefore starts at once: "- [ ] a" gives the span, this one space, then "a".
const char* const uncheckedBox = R"(<span class="task-checkbox" aria-hidden="true">☐</span> )";
const char* const checkedBox = R"(<span class="task-checkbox" aria-hidden="true">☑</span> )";

// The box characters lie outside ASCII, so the bytes are decoded explicitly as UTF-8 before they
// are compared with rendered text.
QString withBox(const char* box, const char* text)
{
    return QString::fromUtf8(box) + QString::fromUtf8(text);
}

} // namespace

TEST(MarkdownListRenderer, RendersFlatTopLevelLists)
{
    // Source lines count from 1 and include blank lines, so the second item of "- a\n\n- b"
    // carries 3. A new list element starts when the bullet character, the ordered delimiter or the
    // presence of a task box changes. An ordered list takes its start from its first item: "3.
    // a\n9. b" gives start="3" and the 9 is ignored, while a list from 1 has no start attribute.
    // One space after a bullet belongs to the marker, so the three spaces in "-   a" leave two in
    // the text.
    const QList<GoldenCase> cases = {
        {"two bullets", "- a\n- b",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)",
                      R"(<li data-source-line="2">b</li>)", R"(</ul>)"})},
        {"task items", "- [ ] a\n- [x] b\n- [X] c",
         joinedLines({R"(<ul class="task-list" data-source-line="1">)"}) + "\n" +
             R"(<li class="task-list-item" data-source-line="1">)" + withBox(uncheckedBox, "a</li>\n") +
             R"(<li class="task-list-item" data-source-line="2">)" + withBox(checkedBox, "b</li>\n") +
             R"(<li class="task-list-item" data-source-line="3">)" + withBox(checkedBox, "c</li>\n") + "</ul>"},
        {"task then plain item", "- [ ] a\n- b",
         QString(R"(<ul class="task-list" data-source-line="1">)") + "\n" +
             R"(<li class="task-list-item" data-source-line="1">)" + withBox(uncheckedBox, "a</li>\n") +
             joinedLines({"</ul>", R"(<ul data-source-line="2">)", R"(<li data-source-line="2">b</li>)", "</ul>"})},
        {"bullet character changes", "- a\n* b",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)", "</ul>",
                      R"(<ul data-source-line="2">)", R"(<li data-source-line="2">b</li>)", "</ul>"})},
        {"ordered from 1", "1. a\n2. b",
         joinedLines({R"(<ol data-source-line="1">)", R"(<li data-source-line="1">a</li>)",
                      R"(<li data-source-line="2">b</li>)", "</ol>"})},
        {"ordered from 3", "3. a\n9. b",
         joinedLines({R"(<ol start="3" data-source-line="1">)", R"(<li data-source-line="1">a</li>)",
                      R"(<li data-source-line="2">b</li>)", "</ol>"})},
        {"delimiter changes", "1. a\n1) b",
         joinedLines({R"(<ol data-source-line="1">)", R"(<li data-source-line="1">a</li>)", "</ol>",
                      R"(<ol data-source-line="2">)", R"(<li data-source-line="2">b</li>)", "</ol>"})},
        {"blank line inside a list vanishes", "- a\n\n- b",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)",
                      R"(<li data-source-line="3">b</li>)", "</ul>"})},
        {"text after a list", "- a\n\ntext",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)", "</ul>",
                      R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<p data-source-line="3">text</p>)"})},
        {"indented bullet joins the flat list", "- a\n  - b",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)",
                      R"(<li data-source-line="2">b</li>)", "</ul>"})},
        {"spaces after the marker stay", "-   a",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">  a</li>)", "</ul>"})},
        {"ordered task item has no task class", "1. [x] a",
         QString(R"(<ol data-source-line="1">)") + "\n" + R"(<li data-source-line="1">)" +
             withBox(checkedBox, "a</li>\n") + "</ol>"},
        {"list closes before a heading", "- a\n# H",
         joinedLines({R"(<ul data-source-line="1">)", R"(<li data-source-line="1">a</li>)", "</ul>",
                      R"(<h1 id="heading-2" data-source-line="2">H</h1>)"})},
        {"gap before a list after a paragraph", "p\n\n- a",
         joinedLines({R"(<p data-source-line="1">p</p>)", R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)",
                      R"(<ul data-source-line="3">)", R"(<li data-source-line="3">a</li>)", "</ul>"})},
    };
    for (const GoldenCase& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row,
        // labelled with its name. Comparing std::string values makes the differing HTML print as
        // text.
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownListRenderer, ParsesOrderedItemLines)
{
    struct Case {
        QString line;
        std::optional<OrderedListItem> expected;
    };
    // Nine digits are the most a number may have: 123456789 is accepted and 1234567890 is not,
    // which keeps the value within a 32-bit int. The delimiter must be followed by whitespace or
    // the end of the line, so "1." is an item with empty text but "1.a" is none. The whole run of
    // spaces and tabs after the delimiter is dropped, unlike the extra spaces after a bullet.
    const QList<Case> cases = {
        {"1. a", OrderedListItem{"a", 1, u'.'}},
        {"12) b", OrderedListItem{"b", 12, u')'}},
        {"1.", OrderedListItem{"", 1, u'.'}},
        {"1.\t \tx", OrderedListItem{"x", 1, u'.'}},
        {"123456789. x", OrderedListItem{"x", 123456789, u'.'}},
        {"1234567890. x", std::nullopt},
        {"1.a", std::nullopt},
        {"1", std::nullopt},
        {"a. b", std::nullopt},
        {"1: b", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseOrderedListItem(c.line), c.expected) << c.line.toStdString();
    }
}

TEST(MarkdownListRenderer, ReadsTaskBoxesOnlyAtTheStartOfTheItemText)
{
    // No space is needed after the box, and whitespace following it is dropped, so "[X]   " leaves
    // an empty text. The parentheses around TaskItem{...} keep the preprocessor from splitting the
    // macro argument at the comma inside the braces.
    EXPECT_EQ(parseTaskItem(u"[ ] a"), (TaskItem{false, "a"}));
    EXPECT_EQ(parseTaskItem(u"[x]b"), (TaskItem{true, "b"}));
    EXPECT_EQ(parseTaskItem(u"[X]   "), (TaskItem{true, ""}));
    // A box needs a space, x or X between its brackets and must open the item text. Otherwise
    // there is no task item, and the brackets stay ordinary text.
    EXPECT_EQ(parseTaskItem(u"[y] a"), std::nullopt);
    EXPECT_EQ(parseTaskItem(u"a [ ]"), std::nullopt);
    EXPECT_EQ(parseTaskItem(u"[]"), std::nullopt);
}
