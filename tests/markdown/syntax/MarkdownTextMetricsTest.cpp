/*
 * Checks word and CJK character counts, the reading time worked out from them, and the replacement
 * of links by their labels. Counting from a text passes over a closed front matter block and
 * counts a link's label but not its destination. The replacement is also compared with a regular
 * expression on random texts, and very long bracket runs go through the whole count.
 */
#include "markdown/syntax/MarkdownTextMetrics.h"

#include "platform/regex/RegularExpression.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>

using namespace lumaroo;

namespace {

std::string shown(const QString& text)
{
    return text.toStdString();
}

} // namespace

TEST(MarkdownTextMetrics, CountsWordsAndCJKCharactersAsAReaderDoes)
{
    struct Case {
        QString text;
        qint64 cjk;
        qint64 words;
    };
    // Punctuation splits words, apostrophes between letters do not: "3.14" is 2 and "don't" is 1.
    // A link counts its label alone, so the image case is 5 + 2 = 7, while the bare path gives
    // guide, intro and md. Some literals are split in two because a hex escape takes in the hex
    // digits that follow: "\x87ab" would be one escape.
    const Case cases[] = {
        {"", 0, 0},
        {"Hello, world", 0, 2},
        {"3.14", 0, 2},
        {"e-mail", 0, 2},
        {QString::fromUtf8("na\xC3\xAFve"), 0, 1},
        {QString::fromUtf8("e\xCC\x81"), 0, 1}, // e and a combining acute accent
        {QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"
                           "ab"),
         2, 1},
        {QString::fromUtf8("ab\xE4\xB8\xAD"
                           "cd"),
         1, 2},
        {QString::fromUtf8("\xED\x95\x9C\xEA\xB8\x80"), 2, 0},      // Hangul syllables
        {QString::fromUtf8("\xE3\x81\x8B\xE3\x82\xAB"), 2, 0},      // hiragana and katakana
        {QString::fromUtf8("\xF0\xA0\x80\x80 \xEF\xA4\x80"), 2, 0}, // extension B and a compatibility ideograph
        {QString::fromUtf8("\xE3\x90\x80"), 1, 0},                  // extension A
        {"'quote'", 0, 1},
        {"don't rock'n'roll", 0, 2},
        {QString::fromUtf8("it\xE2\x80\x99s"), 0, 1},
        {"a''b", 0, 1},
        {"' a", 0, 1},
        {"[docs](guide/intro.md)", 0, 1},
        {"guide/intro.md", 0, 3},
        {"![a photo of the sea](images/sea.png) by me", 0, 7},
        {"[link]", 0, 1},
        {QString::fromUtf8("\xF0\x9F\x98\x80 smile"), 0, 1},
        {QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD0\xBC\xD0\xB8\xD1\x80"), 0,
         2}, // Arabic, Cyrillic
        {QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xE5\x92\x8C English \xE6\xB7\xB7\xE6\x8E\x92\xEF\xBC\x8C"
                           "ok\xE3\x80\x82"),
         5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        EXPECT_EQ(MarkdownTextMetrics(c.text), MarkdownTextMetrics(c.cjk, c.words));
    }
}

TEST(MarkdownTextMetrics, LeavesOutAClosedFrontMatterBlock)
{
    EXPECT_EQ(MarkdownTextMetrics(QStringLiteral("---\ntitle: Many words here\n---\n")), MarkdownTextMetrics(0, 0));
    EXPECT_EQ(MarkdownTextMetrics(QStringLiteral("---\ntitle: Many words\n---\nBody text\n")),
              MarkdownTextMetrics(0, 2));
    // Without a closing line the block is ordinary text: title, Many, words, never, closed.
    EXPECT_EQ(MarkdownTextMetrics(QStringLiteral("---\ntitle: Many words\nnever closed\n")), MarkdownTextMetrics(0, 5));
    // Only at the very start.
    EXPECT_EQ(MarkdownTextMetrics(QStringLiteral("Intro\n---\ntitle: x\n---\n")), MarkdownTextMetrics(0, 3));
}

TEST(MarkdownTextMetrics, ReadingMinutesRoundUp)
{
    struct Case {
        qint64 cjk;
        qint64 words;
        qint64 minutes;
    };
    // 400 characters or 225 words fill a minute, and one more starts the next. 200 and 113 make
    // 0.5 + 0.502, just over one, so 2.
    for (const Case c : {Case{0, 0, 0}, Case{400, 0, 1}, Case{401, 0, 2}, Case{0, 225, 1}, Case{0, 226, 2},
                         Case{200, 113, 2}, Case{0, 1, 1}, Case{1, 0, 1}, Case{4000, 2250, 20}}) {
        EXPECT_EQ(MarkdownTextMetrics(c.cjk, c.words).readingMinutes(), c.minutes) << c.cjk << " " << c.words;
    }
    // Counted from a mixed text: 400 ideographs and 226 words.
    const QString mixed = QString::fromUtf8("\xE4\xB8\xAD").repeated(400) + QStringLiteral(" word").repeated(226);
    const MarkdownTextMetrics metrics(mixed);
    EXPECT_EQ(metrics, MarkdownTextMetrics(400, 226));
    // 400/400 + 226/225 is just over 2.
    EXPECT_EQ(metrics.readingMinutes(), 3);
}

// The one-pass link replacement must give what the expression gives through the regular-expression
// engine, on texts made of the characters that matter to it.
TEST(MarkdownTextMetrics, LinkLabelsAreWhatTheExpressionGives)
{
    const RegularExpression expression = makeRegularExpression(QStringLiteral("!?\\[([^\\]]*)\\]\\([^)]*\\)"));
    const QStringList pieces = {"!", "[", "]", "(", ")", "a", "\n", QString::fromUtf8("\xF0\x9F\x98\x80"), "!["};
    // The fixed seed repeats the same texts from run to run, so a failure can be reproduced.
    std::mt19937 engine(31);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int i = std::uniform_int_distribution<int>(0, 14)(engine); i > 0; --i)
            text += pieces[std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(engine)];
        ASSERT_EQ(MarkdownTextMetrics::replacingInlineLinksWithLabels(text), expression.replaceAll(text, u"$1"))
            << shown(text);
    }
    // An empty label leaves nothing behind, and "[a]b(c)" stays since its parts do not touch.
    EXPECT_EQ(MarkdownTextMetrics::replacingInlineLinksWithLabels(u"x ![alt](a.png) [l](t) ![]() [a]b(c) [](d)"),
              QStringLiteral("x alt l  [a]b(c) "));
}

TEST(MarkdownTextMetrics, HostileBracketsTakeOnePass)
{
    // The engine needs time quadratic in the number of "[" here; one pass does not.
    const QString brackets = QString(1'000'000, QLatin1Char('['));
    EXPECT_EQ(MarkdownTextMetrics(brackets), MarkdownTextMetrics(0, 0));
    // No ")" ever comes, so no link forms and each "a" is a word of its own.
    const QString openLinks = QStringLiteral("[a](").repeated(250'000);
    EXPECT_EQ(MarkdownTextMetrics(openLinks), MarkdownTextMetrics(0, 250'000));
    // Here each link shrinks to "a", and the letters run together into one word.
    const QString closedLinks = QStringLiteral("[a](b)").repeated(200'000);
    EXPECT_EQ(MarkdownTextMetrics(closedLinks), MarkdownTextMetrics(0, 1));
}
