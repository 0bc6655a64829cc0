/*
 * Checks the path of a Markdown table: lines are split into cells, the delimiter row becomes
 * alignments, parse builds a model, and markdown writes it back as padded columns. The static
 * steps splitRow and parseAlignments are tested directly, then parsing and writing separately, and
 * then both chained in a round trip. Other tests find the table block around a caret offset in a
 * longer text and edit the columns of a model. Expected values are C++ literals, so a backslash in
 * the Markdown is written twice here.
 */
#include "markdown/convert/MarkdownTableModel.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Alignment = MarkdownTableAlignment;

} // namespace

TEST(MarkdownTableModel, SplitsRowsWithOptionalOuterPipesAndEscapes)
{
    struct Case {
        QString line;
        QStringList cells;
    };
    // Cells are trimmed of spaces and tabs, and an outer pipe at either end adds no cell. A lone
    // pipe and an empty line both still give one empty cell, never an empty list.
    const QList<Case> cases = {
        {"a | b", {"a", "b"}},           {"| a | b |", {"a", "b"}}, {"|", {""}}, {"", {""}}, {"a\\|b", {"a|b"}},
        {"x\\\\\\|", {"x\\|"}},          // three backslashes: one kept, the pipe is text
        {"x\\\\| y", {"x\\", "y"}},      // two backslashes: one kept, the pipe ends the cell
        {"a\\b | c\\", {"a\\b", "c\\"}}, // backslashes before other characters stay
        {"|| a |", {"", "a"}},           // only one leading empty cell is dropped
        {" \t a \t|\tb ", {"a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkdownTableModel::splitRow(c.line), c.cells) << c.line.toStdString();
    }
}

TEST(MarkdownTableModel, ReadsDelimiterRows)
{
    struct Case {
        QString line;
        // Sets the length of the result, with one as the least: a count of 0 still expects a
        // single alignment.
        qsizetype headerCount;
        std::optional<QList<Alignment>> alignments;
    };
    // A cell needs at least one dash, with an optional colon at either end. One bad cell, such as
    // a colon or letter between dashes, refuses the line. Count 3 over two cells adds an automatic
    // entry, and count 2 over three cells drops the last.
    const QList<Case> cases = {
        {"-", 1, QList<Alignment>{Alignment::automatic}},
        {":-", 1, QList<Alignment>{Alignment::left}},
        {":-:", 1, QList<Alignment>{Alignment::center}},
        {"--:", 1, QList<Alignment>{Alignment::right}},
        {"- -", 1, QList<Alignment>{Alignment::automatic}}, // spaces vanish: "--"
        {":", 1, std::nullopt},
        {"::", 1, std::nullopt},
        {"-x-", 1, std::nullopt},
        {":-:-:", 1, std::nullopt},
        {"| --- | :--: |", 3, QList<Alignment>{Alignment::automatic, Alignment::center, Alignment::automatic}},
        {"| --- | --: | :-- |", 2, QList<Alignment>{Alignment::automatic, Alignment::right}},
        {"| --- | --: |", 0, QList<Alignment>{Alignment::automatic}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkdownTableModel::parseAlignments(c.line, c.headerCount), c.alignments) << c.line.toStdString();
    }
}

TEST(MarkdownTableModel, ParsesAndPadsToTheWidestRow)
{
    // Blank lines, here an empty one and one of spaces and a tab, are passed over, so the
    // delimiter row need not stand directly below the header.
    const auto model =
        MarkdownTableModel::parse({"| Name | Age |", "", "|:--|", "| Ann | 3 | extra |", "  \t ", "| Bo |"});
    ASSERT_TRUE(model);
    // Ann's row has three cells, so the headers, the alignments and Bo's row are filled up to
    // three. The delimiter row with its single cell does not limit the width.
    EXPECT_EQ(model->headers, (QStringList{"Name", "Age", ""}));
    EXPECT_EQ(model->alignments, (QList<Alignment>{Alignment::left, Alignment::automatic, Alignment::automatic}));
    EXPECT_EQ(model->rows, (QList<QStringList>{{"Ann", "3", "extra"}, {"Bo", "", ""}}));
}

TEST(MarkdownTableModel, RefusesLinesThatAreNoTable)
{
    // A table needs a header and a delimiter row; blank lines do not count as the second line.
    EXPECT_FALSE(MarkdownTableModel::parse({}));
    EXPECT_FALSE(MarkdownTableModel::parse({"| a |"}));
    EXPECT_FALSE(MarkdownTableModel::parse({"| a |", "", "  "}));
    // The first cell has a colon but no dash, so the valid second cell does not save the row.
    EXPECT_FALSE(MarkdownTableModel::parse({"| a | b |", "| : | - |"}));
    EXPECT_FALSE(MarkdownTableModel::parse({"| a | b |", "| c | d |"}));
}

TEST(MarkdownTableModel, SerialisesAlignedColumns)
{
    MarkdownTableModel model;
    model.headers = {"Name", "ab", "x"};
    model.alignments = {Alignment::center, Alignment::right, Alignment::left};
    // The header sets the number of columns when writing: the first row lacks a cell and gets a
    // blank one, while "cut" in the second row is dropped.
    model.rows = {{"Annabelle", "1"}, {"a|b", "x\\|", "y", "cut"}};
    // Widths are taken after escaping. The cell x\| is written as x\\\|, five characters, so its
    // column is five wide and the right-aligned rule is four dashes and a colon. The last column
    // holds single letters but keeps the least width of three.
    EXPECT_EQ(model.markdown(), "| Name      | ab    | x   |\n"
                                "| :-------: | ----: | :-- |\n"
                                "| Annabelle | 1     |     |\n"
                                "| a\\|b      | x\\\\\\| | y   |");
}

TEST(MarkdownTableModel, SerialisesEdgeShapes)
{
    // A model without headers is still written as one blank column of the least width.
    EXPECT_EQ(MarkdownTableModel{}.markdown(), "|     |\n| --- |");

    // The width is four, and the two colons are part of it, which leaves two dashes.
    MarkdownTableModel centred{{"Name"}, {Alignment::center}, {}};
    EXPECT_EQ(centred.markdown(), "| Name |\n| :--: |");

    // Missing alignments count as automatic; multi-line cells become one line.
    MarkdownTableModel loose{{"a", "b"}, {}, {{"one\r\ntwo\nthree\rfour", "  pad  "}}};
    // The \r\n pair becomes one space, not two, so the cell has 18 characters and the rule 18
    // dashes. The spaces around "pad" are trimmed.
    EXPECT_EQ(loose.markdown(), "| a                  | b   |\n"
                                "| ------------------ | --- |\n"
                                "| one two three four | pad |");
}

TEST(MarkdownTableModel, MeasuresWidthsInCharactersNotCodeUnits)
{
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // The cell holds four copies of one joined emoji, each several UTF-16 units long.
    MarkdownTableModel model{{"h"}, {Alignment::automatic}, {{family + family + family + family}}};
    const QString text = model.markdown();
    EXPECT_TRUE(text.contains(family + family + family + family + " |")) << text.toStdString();
    // Four dashes mean that each copy counts as one character. With QString::size as the measure
    // the rule would be much longer.
    EXPECT_TRUE(text.startsWith("| h    |\n| ---- |")) << text.toStdString();
}

TEST(MarkdownTableModel, RoundTripsCellsThroughMarkdown)
{
    // The models compare equal only because this one already has the shape parse produces: as many
    // cells and alignments as headers, and no outer spaces. The row of empty cells survives since
    // its written line still holds pipes and so is not blank.
    MarkdownTableModel model{{"pipe|", "back\\", "x\\|", "\\\\|\\"},
                             {Alignment::automatic, Alignment::left, Alignment::center, Alignment::right},
                             {{"a|b|c", "\\", "", "emoji \xF0\x9F\x98\x80"}, {"", "", "", ""}}};
    const QStringList lines = model.markdown().split(u'\n');
    const auto parsed = MarkdownTableModel::parse(lines);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, model);
}

TEST(MarkdownTableModel, FindsTheTableBlockAroundTheCaret)
{
    const QString text = "intro\n| a | b |\n| - | - |\n| 1 | 2 |\n\nafter | not\n";
    const qsizetype tableStart = text.indexOf("| a");
    // The table starts at 6, after "intro" and its line feed. Three rows of 9 characters and the
    // two line feeds between them make 29, so the line feed after the last row is outside the
    // range.
    const qsizetype tableLength = QString("| a | b |\n| - | - |\n| 1 | 2 |").size();
    const MarkdownTableModel::BlockRange expected{tableStart, tableLength};

    EXPECT_EQ(MarkdownTableModel::tableBlockRange(text, tableStart), expected);
    // The caret is in the last row here, so the block has to be followed upwards too.
    EXPECT_EQ(MarkdownTableModel::tableBlockRange(text, text.indexOf("| 1") + 3), expected);
    // The line feed ending the last row belongs to that row.
    EXPECT_EQ(MarkdownTableModel::tableBlockRange(text, tableStart + tableLength), expected);
    EXPECT_FALSE(MarkdownTableModel::tableBlockRange(text, 2));                            // intro
    EXPECT_FALSE(MarkdownTableModel::tableBlockRange(text, tableStart + tableLength + 1)); // blank line
    EXPECT_FALSE(MarkdownTableModel::tableBlockRange(text, text.indexOf("after")));        // one line only
    EXPECT_FALSE(MarkdownTableModel::tableBlockRange(QString(), 0));
}

TEST(MarkdownTableModel, ClampsTheCaretAndHandlesOtherLineEndings)
{
    const QString crlf = "| a | b |\r\n| --- | --- |\r\n| 1 | 2 |\r\n";
    // Both characters of the final \r\n are left out of the length.
    const MarkdownTableModel::BlockRange whole{0, crlf.size() - 2};
    // The caret is clamped to the end of the text, behind the last line break, and still finds the
    // table; below, -5 is clamped to 0.
    EXPECT_EQ(MarkdownTableModel::tableBlockRange(crlf, crlf.size() + 40), whole);
    EXPECT_EQ(MarkdownTableModel::tableBlockRange(crlf, -5), whole);
    // This caret falls between the \r and the \n after the delimiter row. The pair is one line
    // break, so the block is not cut there.
    EXPECT_EQ(MarkdownTableModel::tableBlockRange(crlf, crlf.indexOf("\r\n| 1") + 1), whole);

    // U+2028 separates lines as well: 5 characters, the separator and 5 more give the length 11.
    const QString separators = QString("| a |") + QChar(0x2028) + "| - |";
    EXPECT_EQ(MarkdownTableModel::tableBlockRange(separators, 1), (MarkdownTableModel::BlockRange{0, 11}));

    // Lines that all hold pipes but are no table.
    EXPECT_FALSE(MarkdownTableModel::tableBlockRange("a | b\nc | d", 0));
}

TEST(MarkdownTableModel, AddsAndRemovesColumns)
{
    MarkdownTableModel model{{"a"}, {Alignment::right}, {{"1"}, {}}};
    model.addColumn();
    // One empty cell is appended to each row, without filling up to the header width, so the empty
    // row gets one cell and stays short.
    EXPECT_EQ(model, (MarkdownTableModel{{"a", ""}, {Alignment::right, Alignment::automatic}, {{"1", ""}, {""}}}));
    // The first call takes the added column away. The second changes nothing, because the last
    // remaining column is kept.
    model.removeLastColumn();
    model.removeLastColumn();
    EXPECT_EQ(model, (MarkdownTableModel{{"a"}, {Alignment::right}, {{"1"}, {}}}));
}

TEST(MarkdownTableAlignment, HasRawValuesInCaseOrder)
{
    QStringList raw;
    for (Alignment alignment : allMarkdownTableAlignments()) {
        raw.append(rawValue(alignment));
        EXPECT_EQ(markdownTableAlignmentFromRawValue(rawValue(alignment)), alignment);
    }
    EXPECT_EQ(raw, (QStringList{"auto", "left", "center", "right"}));
    EXPECT_FALSE(markdownTableAlignmentFromRawValue("Auto"));

    // A key without a translation comes back unchanged, which lets the test see the key that was
    // looked up.
    const LocalizedStringFunction table = [](const QString& key) {
        return key == "table.align.center" ? QStringLiteral("Centre") : key;
    };
    EXPECT_EQ(localizedTitle(Alignment::center, table), "Centre");
    // The key ends in the raw value "auto", not in the enumerator's name.
    EXPECT_EQ(localizedTitle(Alignment::automatic, table), "table.align.auto");
}

} // namespace lumaroo
