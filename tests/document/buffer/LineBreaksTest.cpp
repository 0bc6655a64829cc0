/*
 * Checks the function that turns CR LF pairs and lone CRs into single line feeds, first on short
 * strings and then on a long run of pairs.
 */
#include "document/buffer/LineBreaks.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(LineBreaks, EveryCarriageReturnFormBecomesOneLineFeed)
{
    struct Case {
        QString text;
        QString expected;
    };
    // In the fourth row the units group as CR, CR LF, LF, CR, so five characters give four breaks.
    const Case cases[] = {
        {"", ""},
        {"plain\nlines\n", "plain\nlines\n"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"\r\r\n\n\r", "\n\n\n\n"},
        {"end\r", "end\n"},
        {QStringLiteral("\u2028 stays\r\n"), QStringLiteral("\u2028 stays\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedLineBreaks(c.text), c.expected) << c.text.toStdString();
}

// A document made of nothing but CR LF pairs is where repeated in-place replacement goes quadratic.
TEST(LineBreaks, AWholeDocumentOfPairsIsConvertedInOnePass)
{
    QString text;
    for (int i = 0; i < 200'000; ++i)
        text += QStringLiteral("x\r\n");
    // Each three-unit piece shrinks to two, so 600,000 units become 400,000.
    const QString normalized = normalizedLineBreaks(text);
    EXPECT_EQ(normalized.size(), 400'000);
    EXPECT_EQ(normalized.count(QLatin1Char('\n')), 200'000);
    EXPECT_FALSE(normalized.contains(QLatin1Char('\r')));
}

} // namespace lumaroo
