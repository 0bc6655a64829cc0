/*
 * Checks lineDiff, which splits two texts into lines and lists what was kept, removed and added,
 * against a table of small worked cases and at its size limit. The table cases pass through shape,
 * which reduces the entries to kind and text so that expected results can be written by hand. The
 * result is an optional, empty when a text has too many lines, so it has to be tested before use.
 */
#include "document/history/LineDiff.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Kind = LineDiffKind;
using Expected = std::vector<std::pair<Kind, QString>>;

// Ids must count up from zero in list order. A mismatch is reported without stopping the
// comparison that follows.
Expected shape(const QList<LineDiffEntry>& entries)
{
    Expected result;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].id, i);
        result.emplace_back(entries[i].kind, entries[i].text);
    }
    return result;
}

// Puts breaks between the numbers and none at the end, because a trailing break would count as one
// more, empty line: 1500 gives exactly 1500 lines.
QString lines(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(i);
    return list.join(u'\n');
}

} // namespace

TEST(LineDiff, WorkedCases)
{
    struct Case {
        const char* name;
        QString oldText;
        QString newText;
        Expected expected;
    };
    const QString decomposed = QStringLiteral("caf") + QChar(u'e') + QChar(0x0301);
    const QString precomposed = QStringLiteral("caf") + QChar(0x00E9);
    // In the moved-line case either x or y could be kept; the expected result fixes y. The last
    // case keeps the old side's spelling.
    const std::vector<Case> cases = {
        {"two empty texts", "", "", {{Kind::same, ""}}},
        {"empty against a line", "", "a", {{Kind::removed, ""}, {Kind::added, "a"}}},
        {"identical", "a\nb\nc", "a\nb\nc", {{Kind::same, "a"}, {Kind::same, "b"}, {Kind::same, "c"}}},
        {"trailing break adds an empty line", "a", "a\n", {{Kind::same, "a"}, {Kind::added, ""}}},
        {"changed line removes before it adds",
         "a\nb\nd",
         "a\nc\nd",
         {{Kind::same, "a"}, {Kind::removed, "b"}, {Kind::added, "c"}, {Kind::same, "d"}}},
        {"moved line", "x\ny", "y\nx", {{Kind::removed, "x"}, {Kind::same, "y"}, {Kind::added, "x"}}},
        {"CR LF yields an empty line between",
         "a\r\nb",
         "a\nb",
         {{Kind::same, "a"}, {Kind::removed, ""}, {Kind::same, "b"}}},
        {"every break character ends a line",
         QStringLiteral("a\vb\fc") + QChar(0x2028) + "d" + QChar(0x0085) + "e" + QChar(0x2029) + "f",
         "a\nb\nc\nd\ne\nf",
         {{Kind::same, "a"},
          {Kind::same, "b"},
          {Kind::same, "c"},
          {Kind::same, "d"},
          {Kind::same, "e"},
          {Kind::same, "f"}}},
        {"canonically equivalent lines are the same", decomposed, precomposed, {{Kind::same, decomposed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = lineDiff(c.oldText, c.newText);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(shape(*result), c.expected);
    }
}

TEST(LineDiff, GivesUpAboveFifteenHundredLinesOnEitherSide)
{
    EXPECT_TRUE(lineDiff(lines(1500), lines(1500)).has_value());
    EXPECT_FALSE(lineDiff(lines(1501), "").has_value());
    EXPECT_FALSE(lineDiff("", lines(1501)).has_value());
    const auto full = lineDiff(lines(1500), lines(1500));
    EXPECT_EQ(full->size(), 1500);
    EXPECT_TRUE(std::all_of(full->begin(), full->end(), [](const auto& e) { return e.kind == Kind::same; }));
}

TEST(LineDiff, EntriesHashByAllFields)
{
    // Unequal entries are compared directly, since two of them may share a hash.
    const LineDiffEntry a{0, Kind::same, "x"};
    EXPECT_EQ(qHash(a), qHash(LineDiffEntry{0, Kind::same, "x"}));
    EXPECT_NE(a, (LineDiffEntry{1, Kind::same, "x"}));
    EXPECT_NE(a, (LineDiffEntry{0, Kind::added, "x"}));
}

} // namespace lumaroo
