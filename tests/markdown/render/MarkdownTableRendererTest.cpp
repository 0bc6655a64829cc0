/*
 * Pins table rendering and the three helpers it is built on. isTableRowLine recognises a candidate
 * line, splitTableRowCells cuts it into trimmed cells, and parseTableAlignments reads the cells of
 * a delimiter row. The golden cases run the same rules through renderBodyHTML, where the second
 * line decides whether columns have alignments. That choice also changes how later rows made of
 * dashes are treated.
 */
#include "markdown/render/MarkdownTableRenderer.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;
using namespace lumaroo::MarkdownRenderer;

TEST(MarkdownTableRenderer, RendersHeaderAlignmentsAndBodyRows)
{
    // A delimiter row in second place gives its columns a style, with plain dashes meaning left;
    // without one, cells have no style attribute. Later rows of dashes are data if a real
    // delimiter row came first and are dropped if not. A row may have more cells than the header:
    // in "|1|2|3|" the third cell is kept, but has no alignment to take. The empty string in an
    // expected list is the blank line of a table body without rows.
    const QList<GoldenCase> cases = {
        {"aligned columns", "| a | b |\n|:--|--:|\n| 1 | 2 |",
         joinedLines(
             {R"(<table data-source-line="1">)",
              R"(<thead><tr><th style="text-align: left">a</th><th style="text-align: right">b</th></tr></thead>)",
              "<tbody>", R"(<tr><td style="text-align: left">1</td><td style="text-align: right">2</td></tr>)",
              "</tbody>", "</table>"})},
        {"plain dashes and a centred column", "|a|b|\n|---|:-:|",
         joinedLines(
             {R"(<table data-source-line="1">)",
              R"(<thead><tr><th style="text-align: left">a</th><th style="text-align: center">b</th></tr></thead>)",
              "<tbody>", "", "</tbody>", "</table>"})},
        {"no delimiter row drops later delimiter-like rows", "|a|b|\n|1|2|\n|--|--|\n|3|4|",
         joinedLines({R"(<table data-source-line="1">)", "<thead><tr><th>a</th><th>b</th></tr></thead>", "<tbody>",
                      "<tr><td>1</td><td>2</td></tr>", "<tr><td>3</td><td>4</td></tr>", "</tbody>", "</table>"})},
        {"later delimiter-like rows stay after a real one", "|a|b|\n|--|--|\n|--|--|",
         joinedLines(
             {R"(<table data-source-line="1">)",
              R"(<thead><tr><th style="text-align: left">a</th><th style="text-align: left">b</th></tr></thead>)",
              "<tbody>", R"(<tr><td style="text-align: left">--</td><td style="text-align: left">--</td></tr>)",
              "</tbody>", "</table>"})},
        {"ragged rows", "|a|b|\n|--|--|\n|1|2|3|",
         joinedLines(
             {R"(<table data-source-line="1">)",
              R"(<thead><tr><th style="text-align: left">a</th><th style="text-align: left">b</th></tr></thead>)",
              "<tbody>", R"(<tr><td style="text-align: left">1</td><td style="text-align: left">2</td><td>3</td></tr>)",
              "</tbody>", "</table>"})},
        {"cells are rendered inline and escaped", "| **b** | <i> |",
         joinedLines({R"(<table data-source-line="1">)",
                      "<thead><tr><th><strong>b</strong></th><th>&lt;i&gt;</th></tr></thead>", "<tbody>", "",
                      "</tbody>", "</table>"})},
        {"table after a paragraph starts on its own line", "p\n|a|b|",
         joinedLines({R"(<p data-source-line="1">p</p>)", R"(<table data-source-line="2">)",
                      "<thead><tr><th>a</th><th>b</th></tr></thead>", "<tbody>", "", "</tbody>", "</table>"})},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownTableRenderer, SplitsRowsAtUnescapedPipes)
{
    // A pipe is escaped when an odd number of backslashes stands before it. One or three
    // backslashes keep it in the cell, while two form an escaped backslash and the pipe splits.
    // The backslashes remain in the cell text. The outer pipes add no cells of their own, yet "|"
    // and "||" still give one empty cell, and an empty cell in the middle is kept. Trimming also
    // removes the ideographic space U+3000.
    const QList<std::pair<QString, QStringList>> cases = {
        {"a|b|c", {"a", "b", "c"}},
        {"| a | b", {"a", "b"}},
        {"||", {""}},
        {"|", {""}},
        {R"(a \| b | c)", {R"(a \| b)", "c"}},
        {R"(a \\| b | c)", {R"(a \\)", "b", "c"}},
        {R"(a \\\| b)", {R"(a \\\| b)"}},
        {"| a |  | b |", {"a", "", "b"}},
        {R"(x\)", {R"(x\)"}},
        {QString("|") + QChar(0x3000) + "a" + QChar(0x3000) + "|b|", {"a", "b"}},
    };
    for (const auto& [line, cells] : cases) {
        EXPECT_EQ(splitTableRowCells(line), cells) << line.toStdString();
    }
    // The line test needs a pipe at the end but none at the start. It does not consider escapes,
    // so a line whose pipes are all escaped passes here although splitting would leave it as one
    // cell.
    EXPECT_TRUE(isTableRowLine(u"a|b|"));
    EXPECT_TRUE(isTableRowLine(uR"(a\|b\|)"));
    EXPECT_FALSE(isTableRowLine(u"a|b"));
}

TEST(MarkdownTableRenderer, ReadsDelimiterRows)
{
    using Alignments = QList<TableAlignment>;
    // A cell needs at least one dash, and colons at its ends set the alignment. Spaces between the
    // characters are ignored, so ": - - :" reads as centred, but a tab makes the cell invalid. An
    // empty cell and an empty list both give no alignments, which is different from a valid row of
    // left-aligned columns.
    const QList<std::pair<QStringList, std::optional<Alignments>>> cases = {
        {{"---", ":--", "--:", ":-:"},
         Alignments{TableAlignment::left, TableAlignment::left, TableAlignment::right, TableAlignment::center}},
        {{": - - :"}, Alignments{TableAlignment::center}},
        {{"-\t-"}, std::nullopt},
        {{"::"}, std::nullopt},
        {{":"}, std::nullopt},
        {{"-x-"}, std::nullopt},
        {{""}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [cells, expected] : cases) {
        EXPECT_EQ(parseTableAlignments(cells), expected) << cells.join('|').toStdString();
    }
}
