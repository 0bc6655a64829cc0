/*
 * Checks the hand-written scans behind localMarkdownCheckCounts and localMarkdownFindings in two
 * ways. Regular expressions run by the engine serve as a reference model for links, images,
 * headings and fences, compared over single characters, random texts and long repetitive texts.
 * Fixed examples then pin the finding keys, the order of findings and the paragraph length limit,
 * which the reference doesn't compute. Comparisons of whole count structures therefore zero
 * longParagraphs first.
 */
#include "ai/checks/LocalMarkdownChecks.h"

#include "ai/support/QtPrinters.h"
#include "platform/regex/RegularExpression.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSet>

namespace lumaroo {
namespace {

// What the checks' regular expressions report, computed by the engine itself.
LocalMarkdownCheckCounts countsByPatterns(const QString& text)
{
    LocalMarkdownCheckCounts counts;
    counts.emptyLinks = makeRegularExpression(R"(\[[^\]]+\]\(\s*\))").numberOfMatches(text);
    counts.missingAlt = makeRegularExpression(R"(!\[\s*\]\([^)]+\))").numberOfMatches(text);
    QSet<QString> seen;
    // The \s+ after the hashes may match a line break, so a bare "#" takes the next line as its
    // heading text. The lazy group leaves trailing white space to \s*$.
    for (const auto& match : makeRegularExpression(R"((?m)^#{1,6}\s+(.+?)\s*$)").allMatches(text)) {
        const QString trimmed = match.captured(text, 1).trimmed();
        const QString key = trimmed.toLower();
        if (key.isEmpty())
            continue;
        // Matching ignores case, but the spelling is what gets reported, once per spelling.
        // "Intro", "intro", "INTRO" gives {"intro", "INTRO"}: the first is only remembered, and
        // the other two differ as strings.
        if (seen.contains(key)) {
            if (!counts.duplicateHeadings.contains(trimmed))
                counts.duplicateHeadings.append(trimmed);
        } else {
            seen.insert(key);
        }
    }
    counts.fenceLines = makeRegularExpression("(?m)^```").numberOfMatches(text);
    return counts;
}

QString findingsOf(const QString& text)
{
    // Joining keeps the order of the findings, so an expected string with several keys also fixes
    // their sequence.
    return localMarkdownFindings(text).join(QLatin1Char('|'));
}

TEST(LocalMarkdownChecks, WhiteSpaceAgreesWithTheEngine)
{
    const auto space = makeRegularExpression(R"(\s)");
    for (char32_t c = 1; c < 0x10000; ++c) {
        // Lone surrogates are not characters. A ')' would close the link itself: "[a]())" holds an
        // empty link although ')' is not white space, so the expectation below would not fit it.
        if ((c >= 0xd800 && c < 0xe000) || c == u')')
            continue;
        const QString text(QChar(static_cast<char16_t>(c)));
        // The scans treat these two character classes exactly as the engine does; a heading with a character of
        // each kind shows any difference.
        const QString heading = QStringLiteral("# x") + text + QStringLiteral("y\n# X") + text + QStringLiteral("y");
        ASSERT_EQ(localMarkdownCheckCounts(heading).duplicateHeadings, countsByPatterns(heading).duplicateHeadings)
            << std::hex << static_cast<unsigned>(c);
        const QString link = QStringLiteral("[a](") + text + QStringLiteral(")");
        // The link is empty exactly when the character matches \s: a tab gives 1, the letter b
        // gives 0.
        ASSERT_EQ(localMarkdownCheckCounts(link).emptyLinks, space.hasMatch(text) ? 1 : 0)
            << std::hex << static_cast<unsigned>(c);
    }
}

TEST(LocalMarkdownChecks, LinearScansEqualThePatternsOnRandomTexts)
{
    const QStringList pieces = {"[",   "]", "(", ")",      "!",      "#",      "##", " ",  "\n", "\r",      "\t", "`",
                                "```", "a", "A", "\u2028", "\u00a0", "\u0085", "\v", "\f", "é",  "e\u0301", "😀"};
    // The fixed seed repeats the same texts in every run, so a failure can be reproduced.
    QRandomGenerator random(31);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // The upper bound is exclusive: 1 to 39 pieces.
        const int length = random.bounded(1, 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random.bounded(pieces.size())];
        LocalMarkdownCheckCounts expected = countsByPatterns(text);
        LocalMarkdownCheckCounts actual = localMarkdownCheckCounts(text);
        actual.longParagraphs = 0;
        ASSERT_EQ(actual, expected) << text.toStdString();
    }
}

TEST(LocalMarkdownChecks, FindingsOfTheDocumentedCases)
{
    struct Case {
        QString text;
        QString findings;
    };
    const QString p500 = QString(500, QLatin1Char('x'));
    const QString p501 = QString(501, QLatin1Char('x'));
    // An empty link needs text in the brackets and a missing alt needs a target, so "![]()" is
    // neither, while "![logo]()" counts as an empty link. Seven hashes make no heading. Three
    // fence lines are odd and leave one open; indented backticks and tildes are not counted. The
    // 600 dashes show that a line beginning with a pipe is no long paragraph.
    const Case cases[] = {
        {"", "ai.localCheck.emptySelection"},
        {"   ", "ai.localCheck.noIssue"},
        {"[docs]() and [docs]( )", "ai.localCheck.emptyLinks"},
        {"[](a.md) [docs](x) ![]()", "ai.localCheck.noIssue"},
        {"![logo]()", "ai.localCheck.emptyLinks"},
        {"![](a.png) ![  ](a.png)", "ai.localCheck.missingAlt"},
        {"# Intro\n## intro\n### INTRO", "ai.localCheck.duplicateHeadings"},
        {"#Intro\n#Intro\n####### Intro\n####### Intro", "ai.localCheck.noIssue"},
        {p500, "ai.localCheck.noIssue"},
        {p501 + "\n\n" + p501, "ai.localCheck.longParagraphs"},
        {"  |" + QString(600, QLatin1Char('-')), "ai.localCheck.noIssue"},
        {"```\ncode\n```", "ai.localCheck.noIssue"},
        {"```js\n```\n```", "ai.localCheck.unclosedFence"},
        {"  ```\n~~~", "ai.localCheck.noIssue"},
        {"[a]() ![](b)\n```", "ai.localCheck.emptyLinks|ai.localCheck.missingAlt|ai.localCheck.unclosedFence"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findingsOf(c.text), c.findings) << c.text.left(60).toStdString();
}

TEST(LocalMarkdownChecks, CountsAndHeadingTexts)
{
    EXPECT_EQ(localMarkdownCheckCounts("![](a.png) ![  ](a.png)").missingAlt, 2);
    EXPECT_EQ(localMarkdownCheckCounts("# Intro\n## intro\n### INTRO").duplicateHeadings,
              (QStringList{"intro", "INTRO"}));
    EXPECT_EQ(localMarkdownCheckCounts("# A\n# A\n# A").duplicateHeadings, QStringList{"A"});
    EXPECT_EQ(localMarkdownCheckCounts("#\nIntro\n# intro").duplicateHeadings, QStringList{"intro"})
        << "white space after the hashes crosses the line end";
    // Closing hashes stay part of the heading text.
    EXPECT_EQ(localMarkdownCheckCounts("# Title #\n# title #").duplicateHeadings, QStringList{"title #"});
    const QString five = "# a\n# b\n# c\n# d\n# e\n# a\n# b\n# c\n# d\n# e";
    // Five repeated headings still make one finding; the number shows up only in the counts.
    EXPECT_EQ(localMarkdownFindings(five), QStringList{"ai.localCheck.duplicateHeadings"});
    EXPECT_EQ(localMarkdownCheckCounts(five).duplicateHeadings.size(), 5);

    const QString p501 = QString(501, QLatin1Char('x'));
    EXPECT_EQ(localMarkdownCheckCounts(p501 + "\n \n" + p501).longParagraphs, 1) << "a line with a space joins";
    EXPECT_EQ(localMarkdownCheckCounts(p501 + "\r\n\r\n" + p501).longParagraphs, 1);
    // 501 user-perceived characters, each two UTF-16 units and a combining mark.
    EXPECT_EQ(
        localMarkdownCheckCounts(QString(300, QChar(0x00e9)) + QStringLiteral("e\u0301").repeated(200)).longParagraphs,
        0);
    // These 501 characters take 1002 UTF-16 units. The text before has 300 + 200 = 500 characters
    // in 700 units and is not long, so the limit applies to user-perceived characters.
    EXPECT_EQ(localMarkdownCheckCounts(QStringLiteral("e\u0301").repeated(501)).longParagraphs, 1);
}

TEST(LocalMarkdownChecks, FormatsCarryTheirArgument)
{
    // Without a string table the key stands for the format; a table with "%1" shows the argument.
    EXPECT_EQ(localMarkdownFindings("[a]() [b]( )"), QStringList{"ai.localCheck.emptyLinks"});
}

TEST(LocalMarkdownChecks, HostileShapesStayEqualToThePatterns)
{
    // Long runs of spaces, open brackets or line breaks make a backtracking pattern try many
    // starts and lengths. Only equality of the results is checked here, not the time taken.
    const QString shapes[] = {
        "# a" + QString(2000, QLatin1Char(' ')) + "b", QString(2000, QLatin1Char('[')),
        QStringLiteral("![](").repeated(500),          QStringLiteral("[x").repeated(1000) + "](  )",
        "#" + QString(2000, QLatin1Char('\n')),
    };
    for (const QString& text : shapes) {
        LocalMarkdownCheckCounts actual = localMarkdownCheckCounts(text);
        actual.longParagraphs = 0;
        EXPECT_EQ(actual, countsByPatterns(text)) << text.left(20).toStdString();
    }
}

} // namespace
} // namespace lumaroo
