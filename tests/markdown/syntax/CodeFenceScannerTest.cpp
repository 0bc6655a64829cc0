/*
 * Checks, case by case, how single lines open and close code fences, how wide indentation counts,
 * and whether a text ends inside a fence. The scanner works line by line: it takes the state left
 * by the line before, answers whether the line is a fence line, and updates that state in place.
 * Each scanner case therefore fixes both the answer and the state afterwards.
 */
#include "markdown/syntax/CodeFenceScanner.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace lumaroo;

namespace {

// The state inside a fence opened by a run of that many marks; closing takes the same mark in a
// run at least as long.
CodeFenceState open(QChar c, int length)
{
    return CodeFenceState{c, length};
}

} // namespace

TEST(CodeFenceScanner, RecognisesOpeningAndClosingLinesByCharacterAndRunLength)
{
    struct Case {
        const char* name;
        CodeFenceState before;
        QString line;
        bool expected;
        CodeFenceState after;
    };
    // A default-made state stands for being outside a fence.
    const CodeFenceState closed;
    const QList<Case> cases = {
        {"two backticks", closed, "``", false, closed},
        {"two tildes", closed, "~~", false, closed},
        {"three backticks with language", closed, "```js", true, open(u'`', 3)},
        {"four backticks close three", open(u'`', 3), "````", true, closed},
        {"two backticks do not close", open(u'`', 3), "``", false, open(u'`', 3)},
        {"four tildes open", closed, "~~~~", true, open(u'~', 4)},
        {"three tildes do not close four", open(u'~', 4), "~~~", false, open(u'~', 4)},
        {"five tildes close four", open(u'~', 4), "~~~~~", true, closed},
        {"tildes inside backtick fence", open(u'`', 3), "~~~", false, open(u'`', 3)},
        {"backtick in info string", closed, "```a`b", false, closed},
        {"backtick after tilde run", closed, "~~~a`b", true, open(u'~', 3)},
        {"text after closing run", open(u'`', 3), "``` word", false, open(u'`', 3)},
        {"closing run alone", open(u'`', 3), "```", true, closed},
        {"empty line while closed", closed, "", false, closed},
        {"empty line while open", open(u'~', 3), "", false, open(u'~', 3)},
        {"other first character", closed, "a```", false, closed},
        {"ideographic space after close", open(u'`', 3), QString("```") + QChar(0x3000), true, closed},
        // A combining mark joins the last backtick: the run is two characters long.
        {"combining mark shortens run", closed, QString("```") + QChar(0x0301), false, closed},
        {"combining mark after a longer run", closed, QString("````") + QChar(0x0301), true, open(u'`', 3)},
    };
    for (const Case& c : cases) {
        // The scan changes its argument, so it gets a copy; lines that return false must leave it
        // as it was.
        CodeFenceState state = c.before;
        EXPECT_EQ(scanCodeFenceLine(c.line, state), c.expected) << c.name;
        EXPECT_EQ(state, c.after) << c.name;
    }
}

TEST(CodeFenceScanner, MeasuresIndentationWithTabStopsOfFour)
{
    // Spaces and tabs count, wider Unicode spaces do not. In " \tx" the tab moves from column 1 to
    // 4; in "\t \tx" the columns go 4, 5, 8.
    const QList<std::pair<QString, int>> cases = {
        {"abc", 0},  {"   x", 3}, {" \tx", 4}, {"\t \tx", 8}, {QString(QChar(0x3000)) + "x", 0},
        {"\t\t", 8}, {"  \t", 4}, {"", 0},     {"    ", 4},   {QString(QChar(0x00A0)) + "x", 0},
    };
    for (const auto& [line, width] : cases) {
        EXPECT_EQ(leadingIndentWidth(line), width) << line.toStdString();
    }
}

TEST(CodeFenceScanner, StripsAtMostFourColumnsOfIndentation)
{
    // A tab is removed whole when it ends by column 4: "  \tword" loses two spaces and the tab,
    // while five spaces leave one.
    const QList<std::pair<QString, QString>> cases = {
        {"     word", " word"}, {"  \tword", "word"}, {"\t\tword", "\tword"},
        {"  word", "word"},     {"word", "word"},     {"", ""},
        {"   \t x", " x"},      {" \t", ""},
    };
    for (const auto& [line, stripped] : cases) {
        EXPECT_EQ(stripUpToFourIndentColumns(line), stripped) << line.toStdString();
    }
}

TEST(CodeFenceScanner, FindsFencesLeftOpenAtTheEndOfAText)
{
    // Four columns of indentation keep a run from opening a fence, but a run indented by six still
    // closes one. U+2028 ends a line as a line feed does.
    const QList<std::pair<QString, bool>> cases = {
        {"```\ncode", true},
        {"```\ncode\n```", false},
        {"    ```\ncode", false},
        {"```\ncode\n      ```", false},
        {"~~~~\n~~~\n", true},
        {"```\r\ncode\r\n```\r\n", false},
        {QString("```") + QChar(0x2028) + "x" + QChar(0x2028) + "```", false},
        {"", false},
    };
    for (const auto& [text, unclosed] : cases) {
        EXPECT_EQ(hasUnclosedCodeFence(text), unclosed) << text.toStdString();
    }
}
