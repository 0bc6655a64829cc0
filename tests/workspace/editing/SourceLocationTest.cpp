/*
 * Checks how a line number with an optional offset and length becomes a place in the source text,
 * and how a line's content is told from its blanks and marker. The offset's share of the length is
 * applied to the content span, so the second test covers the rule on which the first one's
 * positions rest.
 */
#include "workspace/editing/SourceLocation.h"

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(SourceLocation, ResolvesLinesAndOffsets)
{
    struct Case {
        const char* name;
        int line;
        std::optional<int> offset;
        std::optional<int> length;
        const char* text;
        // Line and column count from one, the last number from zero over the whole text. In {2,
        // 10, 15} the second line starts at 6, so the column is 15 - 6 + 1 = 10.
        SourceLocation expected;
    };
    const Case cases[] = {
        // Marker "## " is skipped; 5 of 10 is half of the twelve characters of text.
        {"heading with offset", 2, 5, 10, "intro\n## abcdefghijkl\nend", {2, 10, 15}},
        {"heading without offset", 2, std::nullopt, std::nullopt, "intro\n## abcdefghijkl\n", {2, 1, 6}},
        {"line zero", 0, std::nullopt, std::nullopt, "a\nb\n", {1, 1, 0}},
        {"negative line", -3, 4, 4, "abcd\nb", {1, 5, 4}},
        {"past the end", 9, std::nullopt, std::nullopt, "a\nbb", {2, 1, 2}},
        {"past the end with offset", 9, 1, 1, "a\nbb", {2, 3, 4}},
        {"marker only", 1, 3, 6, "-   \nx", {1, 1, 0}},
        {"empty line", 2, 3, 6, "a\n\nb", {2, 1, 2}},
        {"empty text", 4, 1, 2, "", {1, 1, 0}},
        {"zero length", 1, 3, 0, "abc", {1, 1, 0}},
        {"offset clamped", 1, 50, 10, "> quote", {1, 8, 7}},
        {"only a newline", 3, std::nullopt, std::nullopt, "\n", {1, 1, 0}},
        {"past a trailing newline", 7, std::nullopt, std::nullopt, "a\nb\n", {2, 1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveSourceLocation(c.line, c.offset, c.length, QString::fromUtf8(c.text)), c.expected) << c.name;
    }
}

TEST(SourceLocation, LineContentSpanSkipsBlanksAndOneMarker)
{
    struct Case {
        QString line;
        // Start and length in the line. Trailing blanks are left out, a task box belongs to its
        // bullet's marker, and a second quote sign is already content: "> > nested" gives {2, 8}.
        LineContentSpan span;
    };
    const Case cases[] = {
        {"", {0, 0}},
        {"  text  ", {2, 4}},
        {QString(QChar(0x3000)) + "全角", {1, 2}},
        {"### Title", {4, 5}},
        {"> > nested", {2, 8}},
        {"- [x] done", {6, 4}},
        {"12. item", {4, 4}},
        {"-   ", {4, 0}},
        {"\ttab", {1, 3}},
        // The markers' white space and digits are Unicode ones: the ideographic space after a heading's hashes or a
        // bullet, and full-width digits, as Chinese and Japanese input methods type them.
        {QString("#") + QChar(0x3000) + "見出し", {2, 3}},
        {QString("-") + QChar(0x3000) + "項目", {2, 2}},
        {QString::fromUtf8("１２. 項目"), {4, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineContentSpan(c.line), c.span) << c.line.toStdString();
    }
}
