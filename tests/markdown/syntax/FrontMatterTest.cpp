/*
 * Pins down where a leading front matter block starts and ends and how its lines become key and
 * value entries. The parser returns nothing unless the text opens with a delimiter line and a
 * later line closes it. Otherwise it gives the block's line range, its text range and the entries,
 * whose value ranges are offsets into the whole text, so a caller can cut a value straight out of
 * the source.
 */
#include "markdown/syntax/FrontMatter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(FrontMatter, FindsNoBlockWhereTheTextDoesNotOpenAndCloseOne)
{
    // The opening must be three dashes at offset 0: four dashes, "...", a leading space or an
    // empty first line rule it out. An indented closing line does not close.
    const QList<QString> texts = {
        "",
        "---",
        "---\n",
        "----\ntitle: x\n---\n",
        "...\ntitle: x\n...\n",
        " ---\ntitle: x\n---\n",
        "\n---\ntitle: x\n---\n",
        "---\ntitle: never closed\nmore: entries\n",
        "---\ntitle: x\n ---\n",
    };
    for (const QString& text : texts) {
        EXPECT_EQ(parseFrontMatter(text), std::nullopt) << text.toStdString();
    }
}

TEST(FrontMatter, ReadsTheBlockAndItsEntries)
{
    const QString text = "---\ntitle: My note\n---\nBody text\n";
    const auto frontMatter = parseFrontMatter(text);
    ASSERT_TRUE(frontMatter);
    EXPECT_EQ(frontMatter->lineRange, (FrontMatter::LineRange{1, 3}));
    // The range takes in the closing line feed: 4 + 15 + 4 = 23. The value starts at 4 + 7 = 11,
    // after "title: ".
    EXPECT_EQ(frontMatter->range, (FrontMatter::TextRange{0, 23}));
    ASSERT_EQ(frontMatter->entries.size(), 1);
    EXPECT_EQ(frontMatter->entries[0], (FrontMatter::Entry{"title", "My note", {11, 7}}));
    EXPECT_EQ(text.mid(11, 7), "My note");
}

TEST(FrontMatter, AcceptsDelimiterVariantsAndEndsAtTheClosingLine)
{
    struct Case {
        QString text;
        FrontMatter::TextRange range;
        int lastLine;
        int entryCount;
    };
    // Lengths count UTF-16 units with each terminator, so the CRLF case is 5 + 6 + 3 = 14.
    const QList<Case> cases = {
        {"---  \na: 1\n---\n", {0, 15}, 3, 1},        // trailing spaces after the opening run
        {"---\na: 1\n...\nbody", {0, 13}, 3, 1},      // "..." closes
        {"---\n---\n", {0, 8}, 2, 0},                 // empty block
        {"---\r\na: 1\r\n---", {0, 14}, 3, 1},        // CRLF and no terminator after the closing line
        {"---\n---\t \nlater\n---\n", {0, 10}, 2, 0}, // a thematic-break-like opening reads up to the next "---"
        {"---\n# c\n- l\n\tx\n y\nnocolon\n:v\n---", {0, 32}, 8, 0}, // skipped lines do not end the block
    };
    for (const Case& c : cases) {
        const auto frontMatter = parseFrontMatter(c.text);
        ASSERT_TRUE(frontMatter) << c.text.toStdString();
        EXPECT_EQ(frontMatter->range, c.range) << c.text.toStdString();
        EXPECT_EQ(frontMatter->lineRange, (FrontMatter::LineRange{1, c.lastLine})) << c.text.toStdString();
        EXPECT_EQ(frontMatter->entries.size(), c.entryCount) << c.text.toStdString();
    }
}

TEST(FrontMatter, SplitsEntriesAtTheFirstColonAndKeepsValuesAsWritten)
{
    // The quoted value loses its trailing spaces but keeps its quotes, and the line of two spaces
    // yields no entry, which leaves seven.
    const QString text = QString("---\ntime: 10:30\nquote: \"a: b\"  \nempty:\n  \nkey with space\t:\tv\t\n") +
                         QString::fromUtf16(u"\U0001F600k: \U0001F600v\n") + "dup: 1\ndup: 2\n---\n";
    const auto frontMatter = parseFrontMatter(text);
    ASSERT_TRUE(frontMatter);
    const QList<FrontMatter::Entry>& entries = frontMatter->entries;
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0].key, "time");
    EXPECT_EQ(entries[0].value, "10:30");
    EXPECT_EQ(entries[1].value, "\"a: b\"");
    EXPECT_EQ(entries[2].key, "empty");
    EXPECT_EQ(entries[2].value, "");
    EXPECT_EQ(entries[2].valueRange.length, 0);
    // An empty value still has a place: directly after its colon.
    EXPECT_EQ(entries[2].valueRange.location, text.indexOf("empty:") + 6);
    EXPECT_EQ(entries[3].key, "key with space");
    EXPECT_EQ(entries[3].value, "v");
    EXPECT_EQ(entries[4].key, QString::fromUtf16(u"\U0001F600k"));
    EXPECT_EQ(entries[4].value, QString::fromUtf16(u"\U0001F600v"));
    // The emoji is a surrogate pair, so the value is 2 + 1 units long.
    EXPECT_EQ(entries[4].valueRange.length, 3);
    EXPECT_EQ(text.mid(entries[4].valueRange.location, 3), entries[4].value);
    // A repeated key gives two entries in source order, not one overwritten value.
    EXPECT_EQ(entries[5].value, "1");
    EXPECT_EQ(entries[6].value, "2");
    for (const FrontMatter::Entry& entry : entries) {
        EXPECT_EQ(text.mid(entry.valueRange.location, entry.valueRange.length), entry.value);
    }
}

TEST(FrontMatter, ReadsOnlyTheLinesOfTheBlock)
{
    // A huge body after the closing line does not change the answer (and is not read).
    const QString text = "---\na: b\n---\n" + QString(200000, u'x');
    const auto frontMatter = parseFrontMatter(text);
    ASSERT_TRUE(frontMatter);
    EXPECT_EQ(frontMatter->range.length, 13);
}
