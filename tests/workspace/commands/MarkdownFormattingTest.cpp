/*
 * Checks the Markdown editing helpers as pure functions: text and a selection or caret go in, and
 * a range or a rewritten text with an optional selection comes out. Ranges are a location and a
 * length counted in QString units, so a character outside the BMP takes two. The tests are tables
 * of rows walked by a loop of EXPECT_EQ, so one failing row does not hide the next, and the row's
 * name or line is printed with the failure.
 */
#include "workspace/commands/MarkdownFormatting.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Expected value for a command that leaves its whole result selected. Rows that spell out
// std::nullopt or a range instead are those where the selection differs, such as a bare marker on
// an empty line.
MarkdownSnippetInsertion all(const QString& text)
{
    return {text, DocumentTextRange{0, text.size()}};
}

} // namespace

TEST(MarkdownFormatting, LineRangeCoversTheWholeLinesOfTheSelection)
{
    struct Case {
        const char* name;
        QString text;
        DocumentTextRange selection;
        DocumentTextRange expected;
    };
    // A result leaves out the line break: in "ab\ncd\nef" a caret at 4 lies in "cd", which starts
    // at 3 and has length 2. A selection that ends right after a break, {0, 3}, does not take in
    // the line that starts there, so the answer stays {0, 2}. A caret on an empty line gives an
    // empty range at that spot, not the neighbouring line.
    const Case cases[] = {
        {"empty text", "", {0, 0}, {0, 0}},
        {"caret inside a line", "ab\ncd\nef", {4, 0}, {3, 2}},
        {"selection over two lines", "ab\ncd\nef", {1, 3}, {0, 5}},
        {"ends just after a line break", "ab\ncd\nef", {0, 3}, {0, 2}},
        {"caret on the empty last line", "ab\n", {3, 0}, {3, 0}},
        {"caret at the end without a final break", "ab", {2, 0}, {0, 2}},
        {"caret at the end of a line", "ab\ncd", {2, 0}, {0, 2}},
        {"selection past the end is clamped", "ab\ncd", {4, 50}, {3, 2}},
        {"empty line between two", "a\n\nb", {2, 0}, {2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownFormatting::lineRangeForSelection(c.text, c.selection), c.expected) << c.name;
}

TEST(MarkdownFormatting, WordAroundTheCaretStopsAtBlanksAndSurrogates)
{
    // One visible character but two QString units, a surrogate pair. The word in front of it has
    // to end before the first unit, or a range could cut the pair in half.
    const QString emoji = QString::fromUtf8("😀");
    struct Case {
        const char* name;
        QString text;
        qint64 caret;
        std::optional<DocumentTextRange> expected;
    };
    // The caret touches a word from either side: at 5 in "hello world" the word to its left
    // counts, while between two blanks there is none and the result is std::nullopt. A caret of 9
    // in "abc" is pulled back to the end, 3, and still finds the word.
    const Case cases[] = {
        {"inside the first word", "hello world", 2, DocumentTextRange{0, 5}},
        {"at the end of a word", "hello world", 5, DocumentTextRange{0, 5}},
        {"between two spaces", "a  b", 2, std::nullopt},
        {"empty text", "", 0, std::nullopt},
        {"caret past the end", "abc", 9, DocumentTextRange{0, 3}},
        {"a character outside the BMP ends a word", "ab" + emoji + "cd", 1, DocumentTextRange{0, 2}},
        {"CJK without blanks is one word", QString::fromUtf8("中文字"), 1, DocumentTextRange{0, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownFormatting::wordRangeAroundLocation(c.text, c.caret), c.expected) << c.name;
}

TEST(MarkdownFormatting, LineCommandsToggleTheirMarkers)
{
    using namespace MarkdownFormatting;
    struct Case {
        const char* name;
        // Holds a result, not an input: the commands run while the array below is being built,
        // before the loop compares the first row.
        MarkdownSnippetInsertion actual;
        MarkdownSnippetInsertion expected;
    };
    // Markers come off when the non-blank lines carry them already; a mix such as "a\n> b" gains
    // the missing ones instead. Another kind of list marker is stripped before the new one goes
    // in, so "- [ ] x" turns into "1. x". Blank lines take no marker and no number, but numbering
    // keeps their spaces while quoting empties them. In the empty code fence the caret is at 4,
    // just past the three backticks and the line feed.
    const Case cases[] = {
        {"heading 2 added", headingLine(2, "Title"), all("## Title")},
        {"heading 2 removed", headingLine(2, "## Title"), all("Title")},
        {"another level converted", headingLine(2, "### Title"), all("## Title")},
        {"inside a quote", headingLine(2, "> Title"), all("> ## Title")},
        {"empty heading", headingLine(1, ""), {"# ", std::nullopt}},
        {"task list added around an empty line", toggleTaskList("a\n\nb"), all("- [ ] a\n\n- [ ] b")},
        {"task list removed", toggleTaskList("- [ ] a\n\n- [ ] b"), all("a\n\nb")},
        {"bullet becomes a task", toggleTaskList("- x"), all("- [ ] x")},
        {"empty task", toggleTaskList(""), {"- [ ] ", std::nullopt}},
        {"task in a quote", toggleTaskList("> - item"), all("> - [ ] item")},
        {"numbered over a task and a line",
         toggleNumberedList("- [ ] x\ny", numberedDetectPattern, listStripPattern, true), all("1. x\n2. y")},
        {"numbered skips empty lines", toggleNumberedList("a\n \nb", numberedDetectPattern, listStripPattern, true),
         all("1. a\n \n2. b")},
        {"numbered removed", toggleNumberedList("1. a\n2. b", numberedDetectPattern, listStripPattern, true),
         all("a\nb")},
        {"bullets added over numbers", toggleLinePrefix("1. a", bulletDetectPattern, listStripPattern, true, "- "),
         all("- a")},
        {"only blank lines are not all targets",
         toggleLinePrefix("  ", bulletDetectPattern, listStripPattern, true, "- "), all("  ")},
        {"quote added", toggleQuoteLines("a\n> b"), all("> a\n> b")},
        {"quote removed", toggleQuoteLines("> a\n> b"), all("a\nb")},
        {"blank line becomes empty when quoting", toggleQuoteLines("a\n  \nb"), all("> a\n\n> b")},
        {"one level of a nested quote removed", toggleQuoteLines("> > a"), all("> a")},
        {"empty quote", toggleQuoteLines(""), {"> ", std::nullopt}},
        {"code fence around text", wrapInCodeFence("a\nb"), {"```\na\nb\n```", std::nullopt}},
        {"empty code fence", wrapInCodeFence(""), {"```\n\n```", DocumentTextRange{4, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name << ": " << c.actual.text.toStdString();
}

TEST(MarkdownFormatting, HeadingTextOfALine)
{
    // The function yields the heading's text, not a number. Blanks around the text are dropped,
    // and a tab separates as well as a space. A line that is no heading comes back unchanged: no
    // blank after the marker, seven signs, or a lone "#".
    const std::pair<QString, QString> cases[] = {
        {"# Title", "Title"},
        {"  ##   Spaced  ", "Spaced"},
        {"#Title", "#Title"},
        {"####### Seven", "####### Seven"},
        {"#", "#"},
        {"plain", "plain"},
        {"#\tTabbed", "Tabbed"},
    };
    for (const auto& [line, title] : cases)
        EXPECT_EQ(MarkdownFormatting::headingLevelOfLine(line), title) << line.toStdString();
}

} // namespace lumaroo
