/*
 * Holds two ways of finding image references in a Markdown text against each other: the scanner
 * referenceMatches and the regular expression referencePattern, which here decides what counts as
 * a match. expressionMatches turns the expression's result into the scanner's own type, so a plain
 * list comparison settles each text, first random ones and then chosen shapes. The later tests go
 * through findReferences, which takes a whole document and leaves out references in code or behind
 * an escape, and check the texts and ranges it returns.
 */
#include "workspace/assets/MarkdownImageReferenceRepairReferences.h"

#include <gtest/gtest.h>

#include <random>

using namespace lumaroo;
using namespace lumaroo::MarkdownImageReferenceRepair;

namespace {

// The whole match and the two capture groups go into ReferenceMatch by position, so a group added
// to the expression ahead of these two would shift the ranges and break every comparison.
QList<ReferenceMatch> expressionMatches(const QString& text, qsizetype start, qsizetype end)
{
    QList<ReferenceMatch> matches;
    for (const RegularExpressionMatch& match : referencePattern().allMatches(text, start, end))
        matches.append({match.range(0), match.range(1), match.range(2)});
    return matches;
}

// The text of each reference found, in order.
QStringList foundTexts(const QString& markdown)
{
    QStringList texts;
    for (const Reference& reference : findReferences(markdown))
        texts.append(reference.text);
    return texts;
}

} // namespace

TEST(MarkdownImageReferenceRepairReferences, TheScannerFindsExactlyTheExpressionsMatchesOnRandomTexts)
{
    // The pieces the expression treats specially, with a surrogate pair and a lone surrogate after "\".
    const QStringList pieces{QStringLiteral("!"),  QStringLiteral("!["),  QStringLiteral("]"),  QStringLiteral("]("),
                             QStringLiteral("("),  QStringLiteral(")"),   QStringLiteral("\\"), QStringLiteral("\r"),
                             QStringLiteral("\n"), QStringLiteral("a"),   QStringLiteral(" "),  QStringLiteral("`"),
                             QStringLiteral("😀"),  QString(QChar(0xD83D))};
    // The fixed seed makes a failing round come back on the next run. The distributions are not
    // specified bit for bit, so another standard library may draw other texts.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<qsizetype> pieceIndex(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    int matchCount = 0;
    for (int round = 0; round < 20'000; ++round) {
        QString text;
        // The length is drawn once, as the start value of the loop; a draw of 0 gives the empty
        // text.
        for (int i = length(random); i > 0; --i)
            text += pieces[pieceIndex(random)];
        // Positions count UTF-16 units and include the end of the text, so a range may be empty or
        // begin in the middle of a surrogate pair.
        std::uniform_int_distribution<qsizetype> position(0, text.size());
        qsizetype start = position(random);
        qsizetype end = position(random);
        // Even rounds search the whole text. Odd rounds keep the drawn range unless it is
        // reversed: with 10 units, the draw 3, 7 stays, while 7, 3 becomes 0, 10.
        if (round % 2 == 0 || start > end)
            std::tie(start, end) = std::pair<qsizetype, qsizetype>(0, text.size());
        const QList<ReferenceMatch> expected = expressionMatches(text, start, end);
        matchCount += int(expected.size());
        ASSERT_EQ(referenceMatches(text, start, end), expected)
            << text.toStdString() << " [" << start << ", " << end << ")";
    }
    // The random texts must actually exercise matches, not only misses.
    EXPECT_GT(matchCount, 500);
}

TEST(MarkdownImageReferenceRepairReferences, TheScannerAgreesWithTheExpressionOnTheShapesItMustTell)
{
    // No matches are spelled out, only agreement is checked. The shapes cover nested parentheses,
    // escaped brackets, a backslash before a line break or at the end of the text, repeated
    // openings, an unclosed parenthesis and line breaks inside a reference.
    const QStringList texts{
        QStringLiteral("![a](b) ![c](d(e)f) ![g](h(i(j)k)l)"),
        QStringLiteral("![a\\]b](c\\)d) ![x](y\\\nz)"),
        QStringLiteral("![![![a](b)"),
        QStringLiteral("![a](b\\"),
        QStringLiteral("![a](b(c)"),
        QStringLiteral("![a]\n(b) ![a](b\r\n) ![](<x y> \"t\")"),
    };
    for (const QString& text : texts)
        EXPECT_EQ(referenceMatches(text, 0, text.size()), expressionMatches(text, 0, text.size()))
            << text.toStdString();
}

TEST(MarkdownImageReferenceRepairReferences, ReferencesInCodeOrBehindAnEscapeAreLeftOut)
{
    struct Case {
        const char* name;
        QString markdown;
        QStringList expected;
    };
    const QString ref = QStringLiteral("![a](d.assets/p.png)");
    // A span closes only at a run of as many backticks as opened it: the single one inside the
    // double backtick span does not end it, and runs of three, two and one without partners open
    // nothing. Four spaces make code after a blank line, a heading or the start, but merely
    // continue a paragraph or list item.
    const Case cases[] = {
        {"paragraph", QStringLiteral("text ") + ref, {ref}},
        {"code span", QStringLiteral("`") + ref + QStringLiteral("` after ![b](x)"), {QStringLiteral("![b](x)")}},
        {"double backtick span", QStringLiteral("``a ` ") + ref + QStringLiteral("``"), {}},
        {"unmatched backticks", QStringLiteral("``` `` ` ") + ref, {ref}},
        {"escaped backtick opens no span", QStringLiteral("\\`") + ref + QStringLiteral("`"), {ref}},
        {"fence with its fence lines",
         QStringLiteral("```") + ref + QStringLiteral("\n") + ref + QStringLiteral("\n```\n") + ref,
         {ref}},
        {"tilde fence", QStringLiteral("~~~\n") + ref + QStringLiteral("\n~~~"), {}},
        {"indented code after a blank line", QStringLiteral("para\n\n    ") + ref, {}},
        {"indented code at the start", QStringLiteral("    ") + ref, {}},
        {"indented code after a heading", QStringLiteral("# Title\n    ") + ref, {}},
        {"indented continuation of a paragraph", QStringLiteral("para\n    ") + ref, {ref}},
        {"indented continuation of a list item", QStringLiteral("- item\n    ") + ref, {ref}},
        {"escaped exclamation mark", QStringLiteral("\\") + ref, {}},
        {"two backslashes", QStringLiteral("\\\\") + ref, {ref}},
        {"math block across a blank line", QStringLiteral("$$\nx\n\n") + ref + QStringLiteral("\n$$"), {ref}},
        {"quote", QStringLiteral("> ") + ref, {ref}},
        {"fence inside a quote", QStringLiteral("> ```\n> ") + ref + QStringLiteral("\n> ```"), {}},
        {"heading", QStringLiteral("## ") + ref, {ref}},
        {"table", QStringLiteral("| a | ") + ref + QStringLiteral(" |"), {ref}},
        {"CR line breaks", QStringLiteral("a\r") + ref + QStringLiteral("\r\n") + ref, {ref, ref}},
        {"a reference never crosses a line", QStringLiteral("![a\n](d.assets/p.png)"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(foundTexts(c.markdown), c.expected) << c.name;
}

TEST(MarkdownImageReferenceRepairReferences, AReferenceCarriesItsRangeAltAndInnerText)
{
    // The emoji takes two UTF-16 units, so with the space, the x and the next space the reference
    // begins at 5, not at 4.
    const QString markdown = QStringLiteral("😀 x ![al\\]t](<a b>.png \"t\")");
    const QList<Reference> references = findReferences(markdown);
    ASSERT_EQ(references.size(), 1);
    const Reference& reference = references.front();
    EXPECT_EQ(reference.range.location, 5);
    EXPECT_EQ(reference.range.length, markdown.size() - 5);
    EXPECT_EQ(reference.text, markdown.mid(5));
    // Both parts are raw source: the alt text keeps its backslash, and the inner text keeps the
    // angle brackets and the title.
    EXPECT_EQ(reference.alt, QStringLiteral("al\\]t"));
    EXPECT_EQ(reference.inner, QStringLiteral("<a b>.png \"t\""));
}
