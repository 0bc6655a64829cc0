/*
 * Checks three readers of a single Markdown line: headings with level and text, thematic breaks,
 * and bullet items. A line that is no heading or bullet gives no value, which differs from an
 * empty text: "# " is a heading and "-" an item, both with nothing in them.
 */
#include "markdown/syntax/MarkdownLineSyntax.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(MarkdownLineSyntax, ParsesATXHeadingsWithExactlyOneSpaceAfterTheMarks)
{
    struct Case {
        QString line;
        std::optional<ATXHeading> expected;
    };
    // One space separates marks and text and the rest stays as written, so a second space and
    // closing marks belong to the text.
    const QList<Case> cases = {
        {"# Title", ATXHeading{1, "Title"}},
        {"###### six", ATXHeading{6, "six"}},
        {"####### seven", std::nullopt},
        {"#Title", std::nullopt},
        {"#", std::nullopt},
        {"###", std::nullopt},
        {"#\tTitle", std::nullopt},
        {"##  two spaces", ATXHeading{2, " two spaces"}},
        {"## closed ##", ATXHeading{2, "closed ##"}},
        {"# ", ATXHeading{1, ""}},
        {"", std::nullopt},
        {"a # b", std::nullopt},
        {QString("#") + QChar(0x0301) + " x", std::nullopt}, // the mark is joined by an accent
        {QString("# ") + QChar(0x0301) + "x", std::nullopt}, // the space is joined by an accent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseATXHeadingLine(c.line), c.expected) << c.line.toStdString();
    }
}

TEST(MarkdownLineSyntax, RecognisesThematicBreaks)
{
    // Three equal marks are needed; spaces, tabs and the ideographic space may stand between them,
    // and mixed marks fail.
    const QList<std::pair<QString, bool>> cases = {
        {"---", true},
        {"- - -", true},
        {"***", true},
        {"___", true},
        {"--", false},
        {"-*-", false},
        {"+++", false},
        {"---a", false},
        {"", false},
        {"\t-\t-\t-", true},
        {QString("-") + QChar(0x3000) + "--", true},
        {"=====", false},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(isThematicBreakLine(line), expected) << line.toStdString();
    }
}

TEST(MarkdownLineSyntax, ReadsTheItemTextOfBulletLines)
{
    // One separator is dropped after the mark, so "-  a" gives " a"; without a separator, "-a" is
    // no item.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"- a", QString("a")},  {"* a", QString("a")},   {"+ a", QString("a")}, {"-", QString("")},
        {"-\ta", QString("a")}, {"-  a", QString(" a")}, {"-a", std::nullopt},  {"a", std::nullopt},
        {"", std::nullopt},     {"- ", QString("")},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(unorderedListItemText(line), expected) << line.toStdString();
    }
}
