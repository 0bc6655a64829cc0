// The configured key is redacted from provider texts however it was echoed back: plain, in another letter case,
// percent-encoded in whole or in part (hex digits in either case), once or many times.

#include "ai/engines/KeySpellingMatcher.h"
#include "ai/engines/AIEngineError.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

const QString marker = QStringLiteral("[redacted-api-key]");

enum class HexCase { upper, lower };

// Every byte of the key's UTF-8 form as "%XX", unreserved characters included.
QString encodedEveryByte(const QString& key, HexCase hexCase)
{
    QString encoded;
    for (const char byte : key.toUtf8()) {
        const QString hex = QString::number(uchar(byte), 16).rightJustified(2, u'0');
        encoded += u'%' + (hexCase == HexCase::upper ? hex.toUpper() : hex.toLower());
    }
    return encoded;
}

TEST(KeySpellingMatcher, EverySpellingOfTheConfiguredKeyIsRedacted)
{
    const QString unreserved = QStringLiteral("gq_Ab-3.x~Z9");
    const QString multibyte = QStringLiteral("秘密_kéy-\U0001F600.12");
    const QString withPercent = QStringLiteral("pa%41ss_word");
    struct Case {
        const char* name;
        QString key;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"plain", unreserved, "bad key gq_Ab-3.x~Z9 here", "bad key " + marker + " here"},
        {"other letter case", unreserved, "bad key GQ_AB-3.X~z9 here", "bad key " + marker + " here"},
        {"every byte encoded, upper hex", unreserved, "k=" + encodedEveryByte(unreserved, HexCase::upper),
         "k=" + marker},
        {"every byte encoded, lower hex", unreserved, "k=" + encodedEveryByte(unreserved, HexCase::lower),
         "k=" + marker},
        {"the unreserved characters encoded", unreserved, "gq%5FAb%2D3%2Ex%7EZ9 and gq%5fAb%2d3%2ex%7eZ9",
         marker + " and " + marker},
        {"a mix of plain and encoded", unreserved, "[%67q_Ab%2d3.x%7EZ9]", "[" + marker + "]"},
        {"in a URL", unreserved, "GET https://api.example.com/v1/models?key=gq%5FAb-3.x%7eZ9&alt=json failed",
         "GET https://api.example.com/v1/models?key=" + marker + "&alt=json failed"},
        {"several times and back to back", unreserved,
         "a gq_Ab-3.x~Z9 b %67%71_Ab-3.x~Z9gq%5fAb-3.x~Z9 c gq_Ab-3.x%7EZ9",
         "a " + marker + " b " + marker + marker + " c " + marker},
        {"multibyte, plain", multibyte, "echo 秘密_KÉY-\U0001F600.12!", "echo " + marker + "!"},
        {"multibyte, every byte encoded, upper hex", multibyte, encodedEveryByte(multibyte, HexCase::upper), marker},
        {"multibyte, every byte encoded, lower hex", multibyte, encodedEveryByte(multibyte, HexCase::lower), marker},
        {"multibyte, mixed", multibyte, "x 秘%E5%AF%86%5fk%C3%A9y-%F0%9F%98%80%2E12 y", "x " + marker + " y"},
        {"a percent sign in the key, plain", withPercent, "pw pa%41ss_word.", "pw " + marker + "."},
        {"a percent sign in the key, encoded", withPercent, "pw pa%2541ss%5Fword.", "pw " + marker + "."},
        {"a percent sign in the key, all encoded", withPercent, encodedEveryByte(withPercent, HexCase::lower), marker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactedProviderText(c.text, c.key), c.expected);
        EXPECT_EQ(AIEngineError(AIEngineError::Kind::provider, 0, c.text).description(c.key), c.expected);
    }
}

TEST(KeySpellingMatcher, NearMissesStayAsTheyAre)
{
    const QString key = QStringLiteral("gq_Ab-3.x~Z9");
    const QString nearMisses[] = {
        "gq_Ab-3.x~Z8",           // another last character
        "gq%5FAb-3.x~Z",          // cut short
        "gq%5GAb-3.x~Z9",         // no hex digits
        "gq%255FAb-3.x~Z9",       // encoded twice
        "gq%C1%9FAb-3.x~Z9",      // an overlong form of "_"
        "gq_Ab-3.x%7Z9",          // one hex digit
        "gq_Ab-3.x~ Z9 gq_Ab-3.", // split
    };
    for (const QString& text : nearMisses)
        EXPECT_EQ(redactedProviderText(text, key), text) << text.toStdString();

    // A key written with a literal "%41" is not the key with "A" in its place.
    EXPECT_EQ(redactedProviderText(QStringLiteral("paAss_word"), QStringLiteral("pa%41ss_word")),
              QStringLiteral("paAss_word"));
    // A character cut off inside its encoded bytes is not the character.
    const QString cut = QStringLiteral("%E7%A7%98%E5%AF_kéy-%F0%9F%98%80.12");
    EXPECT_EQ(redactedProviderText(cut, QStringLiteral("秘密_kéy-\U0001F600.12")), cut);
}

TEST(KeySpellingMatcher, LongKeysInLongTextsAreFoundWherever)
{
    QString key;
    for (int i = 0; i < 40; ++i)
        key += QStringLiteral("k%1_-.~").arg(i % 10);
    ASSERT_GE(key.size(), 100);
    // Many starts that run almost the whole key before they fail, and spellings of the key among them.
    const QString almost = key.chopped(1);
    QString text;
    QString expected;
    for (int i = 0; i < 400; ++i) {
        text += almost + u' ';
        expected += almost + u' ';
        const QString spelling = i % 2 ? encodedEveryByte(key, HexCase::lower) : key.toUpper();
        text += spelling + u' ';
        expected += marker + u' ';
    }
    EXPECT_EQ(KeySpellingMatcher(key).replacedSpellings(text, marker), expected);
}

} // namespace
} // namespace lumaroo
