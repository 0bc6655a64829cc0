/*
 * Checks the tests that decide what a source line is: break, heading, fence, footnote, list item,
 * table row or plain text. Most are tables of lines with the expected answer, chosen in pairs on
 * either side of a rule. Several functions judge the same line differently, because strict
 * parsing, interrupting a paragraph and refusing a line are separate questions. Table detection
 * also needs the ranges from sourceLines and the renderer's lines, both made from the same source
 * text.
 */
#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/projection/RendererLineModel.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::VisualProjection;

TEST(LineClassification, EveryFixedPatternCompiles)
{
    // An expression that does not compile comes back empty, and code that reads it unchecked
    // depends on this test.
    for (const QString& pattern : Patterns::all())
        EXPECT_TRUE(cachedExpression(pattern).has_value()) << pattern.toStdString();
}

TEST(LineClassification, ThematicBreaks)
{
    // At least three of the same character are needed, with spaces allowed between them. A
    // trailing vertical tab counts as blank, but any other text ends the match.
    struct Case {
        const char16_t* text;
        bool expected;
    } cases[] = {{u"***", true},  {u"- - -", true},      {u"_ _ _", true}, {u"--", false},
                 {u"-*-", false}, {u" ---\u000B", true}, {u"---x", false}, {u"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isThematicBreak(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(LineClassification, ATXHeadings)
{
    struct Case {
        const char16_t* line;
        int level; // 0: no heading
        // Counts the leading blank, the "#" characters and one space: 1 + 2 + 1 = 4 for the row
        // with U+3000. Further spaces belong to the content, so "#  x" still starts at 2. An
        // ordinary leading space is refused, and so is a combining mark directly after the space.
        qsizetype contentStart;
    } cases[] = {{u"###### x", 6, 7},  {u"####### x", 0, 0}, {u"#\tx", 0, 0},    {u" # x", 0, 0},
                 {u"#Title", 0, 0},    {u"# ", 0, 0},        {u"# Title", 1, 2}, {u"\u3000## x", 2, 4},
                 {u"# \u0301x", 0, 0}, {u"#  x", 1, 2}};
    for (const Case& c : cases) {
        const auto heading = atxHeading(QStringView(c.line));
        SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
        if (c.level == 0) {
            EXPECT_FALSE(heading.has_value());
        } else {
            ASSERT_TRUE(heading.has_value());
            EXPECT_EQ(heading->level, c.level);
            EXPECT_EQ(heading->contentStart, c.contentStart);
        }
    }
}

TEST(LineClassification, FenceAndFootnoteLines)
{
    // A backtick fence may not have another backtick in its info text, since the line could then
    // be a code span; a tilde fence may.
    EXPECT_TRUE(isFenceLine(u"```js"));
    EXPECT_FALSE(isFenceLine(u"```js`"));
    EXPECT_TRUE(isFenceLine(u"~~~`"));
    EXPECT_FALSE(isFenceLine(u"``"));
    EXPECT_TRUE(isFootnoteDefinition(u"[^1]: note\n"));
    // Up to three spaces may come before a definition; the fourth refuses it.
    EXPECT_TRUE(isFootnoteDefinition(u"   [^1]: note"));
    EXPECT_FALSE(isFootnoteDefinition(u"    [^1]: note"));
    EXPECT_FALSE(isFootnoteDefinition(u"[^]: note"));
}

TEST(LineClassification, ListMarkers)
{
    // Exactly one space must follow the marker, and a number of ten digits is too long.
    EXPECT_FALSE(strictListMarker(u"-  item"));
    EXPECT_FALSE(strictListMarker(u"-\titem"));
    EXPECT_FALSE(strictListMarker(u"1234567890. x"));
    EXPECT_FALSE(strictListMarker(u"---"));
    const auto item = strictListMarker(u"  - item");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->indentation, 2);
    EXPECT_EQ(item->bodyStart, 4);
    EXPECT_EQ(item->body, u"item");
    // A bare marker is accepted with an empty body, so callers that need text must check for it
    // themselves.
    const auto bare = strictListMarker(u"-");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->body, u"");
    const auto ordered = strictListMarker(u"12) x");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->number, 12);
    EXPECT_EQ(ordered->marker, u')');

    // This answers only for list lines: a number other than 1 or an empty item cannot interrupt.
    // "plain" gives true, so the result alone does not mean that the line starts something new.
    struct Interrupt {
        const char16_t* line;
        bool expected;
    } interrupts[] = {{u"2. x", false}, {u"1. x", true},  {u"1.", false}, {u"- ", false},
                      {u"- x", true},   {u"plain", true}, {u"*\tx", true}};
    for (const Interrupt& c : interrupts)
        EXPECT_EQ(canInterruptParagraph(QStringView(c.line)), c.expected) << QString::fromUtf16(c.line).toStdString();

    // The two flags widen the rule separately, for a tab after the marker and for a missing body.
    // Indentation, ten digits or a missing gap refuse the line whatever the flags are.
    struct ListLineCase {
        const char16_t* line;
        bool allowsTab, allowsEmptyBody, expected;
    } lines[] = {{u"-", false, true, true},    {u"-", false, false, false},   {u"-\tx", false, true, false},
                 {u"-\tx", true, false, true}, {u"1) x", false, false, true}, {u"1234567890. x", true, true, false},
                 {u" - x", true, true, false}, {u"-x", true, true, false}};
    for (const ListLineCase& c : lines)
        EXPECT_EQ(isListLine(QStringView(c.line), c.allowsTab, c.allowsEmptyBody), c.expected)
            << QString::fromUtf16(c.line).toStdString();

    const auto marker = orderedListMarker(u"3)\t  ");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->number, 3);
    EXPECT_TRUE(marker->bodyIsEmpty);
    EXPECT_FALSE(orderedListMarker(u"3)x"));
}

TEST(LineClassification, UnsupportedLinesAndParagraphInterruptions)
{
    struct Case {
        const char16_t* line;
        bool unsupported;
    } cases[] = {{u"   ", true},    {u"  text", false},   {u"  - x", true}, {u"\ttext", true}, {u"-\tx", true},
                 {u"a\rb", true},   {u"***", true},       {u"[toc]", true}, {u"$$x$$", true},  {u"[^1]: n", true},
                 {u"plain", false}, {u"    more", false}, {u"  ===", true}, {u"  > q", true},  {u"  # h", true}};
    for (const Case& c : cases) {
        const QStringView line(c.line);
        EXPECT_EQ(isUnsupportedLine(line, line, false, false), c.unsupported)
            << QString::fromUtf16(c.line).toStdString();
    }
    // Four spaces are a paragraph's continuation unless the renderer reads the line as indented code.
    EXPECT_TRUE(isUnsupportedLine(u"    code", u"    code", false, true));

    // "---" interrupts only when the flag is set. "1. x" does not interrupt even then, although
    // canInterruptParagraph accepts it, so the two functions cannot stand in for each other.
    EXPECT_TRUE(interruptsParagraph(u"> q", false));
    EXPECT_TRUE(interruptsParagraph(u"## h", false));
    EXPECT_TRUE(interruptsParagraph(u" $$ ", false));
    EXPECT_FALSE(interruptsParagraph(u"---", false));
    EXPECT_TRUE(interruptsParagraph(u"---", true));
    EXPECT_TRUE(interruptsParagraph(u"```", false));
    EXPECT_FALSE(interruptsParagraph(u"1. x", true));
    EXPECT_FALSE(interruptsParagraph(u"   ", true));
}

TEST(LineClassification, TableDetection)
{
    using Alignment = MarkdownVisualProjection::Table::Alignment;
    const auto detect = [](const QString& source, qsizetype line = 0) {
        const QList<ProjectionRange> lines = sourceLines(source);
        return tableAt(lines, line, source, rendererLines(source, lines));
    };
    const auto table = detect(QStringLiteral("| a | b |\n|:-|-:|\n| 1 | 2 |\nafter"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->endLine, 3);
    EXPECT_EQ(table->alignments, (QList<Alignment>{Alignment::left, Alignment::right}));
    EXPECT_EQ(table->rows, (QList<QStringList>{{"a", "b"}, {"1", "2"}}));
    EXPECT_EQ(detect(QStringLiteral("| a | b |\n|:-:|--|"))->alignments,
              (QList<Alignment>{Alignment::center, Alignment::left}));

    // Each source breaks one condition: a delimiter cell that is not dashes, a leading tab,
    // unequal column counts, a heading marker before the row, a row above the header, and a
    // carriage return.
    EXPECT_FALSE(detect(QStringLiteral("|a|b|\n|--|x|")));
    EXPECT_FALSE(detect(QStringLiteral("\t| a | b |\n|--|--|")));
    EXPECT_FALSE(detect(QStringLiteral("| a | b | c |\n|--|--|")));
    EXPECT_FALSE(detect(QStringLiteral("# | a | b |\n|--|--|")));
    EXPECT_FALSE(detect(QStringLiteral("x | y | z\n| a | b |\n|--|--|"), 1)); // the line above holds a row
    EXPECT_FALSE(detect(QStringLiteral("| a | b |\r\n|--|--|")));

    // A footnote line inside the rows ends the table, and a row after it rejects the whole table.
    EXPECT_EQ(detect(QStringLiteral("| a | b |\n|--|--|\n| 1 | 2 |\n[^1]: n\ntext"))->endLine, 3);
    EXPECT_FALSE(detect(QStringLiteral("| a | b |\n|--|--|\n[^1]: n\n| 1 | 2 |")));
}

TEST(LineClassification, TableLimitsAreInclusive)
{
    const auto tableOfLines = [](int count) {
        QString source = QStringLiteral("| a | b |\n|--|--|\n");
        // Starts at 2 because the header and the delimiter line count towards the limit.
        for (int k = 2; k < count; ++k)
            source += QStringLiteral("| x | y |\n");
        return source;
    };
    for (const auto& [count, accepted] : {std::pair{1024, true}, std::pair{1025, false}}) {
        const QString source = tableOfLines(count);
        const QList<ProjectionRange> lines = sourceLines(source);
        EXPECT_EQ(tableAt(lines, 0, source, rendererLines(source, lines)).has_value(), accepted) << count;
    }
    // 65,536 units exactly is accepted, one more is not.
    const QString row = QStringLiteral("|") + QString(62, u'x') + QStringLiteral("|y|\n"); // 67 units
    QString header = QStringLiteral("| a | b |\n|--|--|\n");
    QString source = header;
    while (source.size() + row.size() <= 65536)
        source += row;
    // The header takes 18 units and 977 rows of 67 bring the source to 65477, which leaves 59. The
    // last row has 5 fixed units, so 54 "z" fill it exactly. With 980 lines the table stays below
    // the line limit, and only the size can decide.
    const qsizetype missing = 65536 - source.size();
    source += QStringLiteral("|") + QString(missing - 5, u'z') + QStringLiteral("|y|\n");
    ASSERT_EQ(source.size(), 65536);
    QList<ProjectionRange> lines = sourceLines(source);
    EXPECT_TRUE(tableAt(lines, 0, source, rendererLines(source, lines)));
    // Inserting before the closing "|y|" and line feed lengthens a cell and leaves the row valid.
    // The line ranges are computed again because the old ones no longer fit the source.
    source.insert(source.size() - 4, u'z');
    lines = sourceLines(source);
    EXPECT_FALSE(tableAt(lines, 0, source, rendererLines(source, lines)));
}

TEST(LineClassification, QuoteLineTests)
{
    // Complex covers whatever could read differently inside a quote, including an empty line,
    // trailing spaces or a backslash that would force a line break. A list item with one space is
    // not complex, but it is not a plain paragraph line either, as the checks below show.
    struct Case {
        const char16_t* line;
        bool complex;
    } cases[] = {{u"plain", false}, {u"-  x", true},  {u"- x", false}, {u"a\tb", true}, {u"ends  ", true},
                 {u"ends\\", true}, {u"    x", true}, {u"# h", true},  {u"<b>", true},  {u"[!NOTE]", true},
                 {u"[^1]", true},   {u"| a", true},   {u"", true},     {u"=-=", true},  {u"[a]: b", true},
                 {u"* * *", true},  {u"```", true}};
    for (const Case& c : cases)
        EXPECT_EQ(isComplexQuoteLine(QStringView(c.line)), c.complex) << QString::fromUtf16(c.line).toStdString();

    EXPECT_TRUE(isPlainParagraphLine(u"text"));
    EXPECT_FALSE(isPlainParagraphLine(u"  "));
    EXPECT_FALSE(isPlainParagraphLine(u"text  "));
    EXPECT_FALSE(isPlainParagraphLine(u"- item"));
    EXPECT_FALSE(isPlainParagraphLine(u"> nested"));
    EXPECT_FALSE(isPlainParagraphLine(u"---"));
    EXPECT_TRUE(isPlainParagraphLine(u"a --- b"));
    // The alert name matches in any case and may be followed by a title, but it has to be the
    // whole word in the brackets.
    EXPECT_TRUE(isAlertLine(u" [!note] Title"));
    EXPECT_FALSE(isAlertLine(u"[!NOTES]"));
}
