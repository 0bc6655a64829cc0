/*
 * Checks the text helpers behind the HTML output and the cache of compiled regular expressions.
 * Where a helper replaces a library search or an expression, the test runs both on the same input
 * and requires equal answers, so the slower form defines what is correct. The other helpers are
 * checked with fixed inputs and results, and the cache by its count after each group of lookups.
 */
#include "markdown/render/MarkdownHTMLUtilities.h"

#include "markdown/syntax/MarkdownRegexCache.h"

#include <gtest/gtest.h>

#include <random>

namespace lumaroo::MarkdownRenderer {

using namespace Qt::StringLiterals;

TEST(MarkdownHTMLUtilities, EscapeHTMLTouchesOnlyTheFourCharacters)
{
    // The apostrophe stays as it is, so escaped text must be put only in attributes with double
    // quotes.
    EXPECT_EQ(escapeHTML(QStringLiteral("a & b < c > d \"e\" 'f' 😀")),
              QStringLiteral("a &amp; b &lt; c &gt; d &quot;e&quot; 'f' 😀"));
    const QString plain = QString::fromUtf8("plain prose 中文");
    const QString escaped = escapeHTML(plain);
    EXPECT_EQ(escaped, plain);
    EXPECT_TRUE(escaped.isSharedWith(plain)); // returned without a copy
    EXPECT_FALSE(containsHTMLSpecialCharacters(plain));
    EXPECT_TRUE(containsHTMLSpecialCharacters(u"x\""));
}

TEST(MarkdownHTMLUtilities, ContainsIgnoringCaseAnswersAsTheLibrarysSearch)
{
    // The unusual letters are the dotted capital I, the long s and the Kelvin sign, whose case
    // rules reach beyond ASCII. A comparison that only folds A to Z could differ from Qt on them.
    const char16_t* texts[] = {u"",          u"p",        u"pmi",      u"PMID: 1",   u"xPmId", u"PM\u0130D",
                               u"\u017Fmid", u"\u212Aey", u"doi.ORG/", u"中文 pmid", u"ppmid", u"pmi d"};
    for (const char16_t* raw : texts) {
        const QString text = QString::fromUtf16(raw);
        for (const char* needle : {"pmid", "smid", "key", "doi.org/", "p"}) {
            const QLatin1StringView n(needle);
            EXPECT_EQ(containsIgnoringCase(text, n), text.contains(n, Qt::CaseInsensitive))
                << text.toStdString() << " / " << needle;
        }
    }
}

TEST(MarkdownHTMLUtilities, DecodeBasicEntitiesUndoesOneLevel)
{
    EXPECT_EQ(decodeBasicEntities(QStringLiteral("&quot;&#39;&lt;&gt;&amp;")), QStringLiteral("\"'<>&"));
    // Each entity is decoded once: "&amp;lt;" becomes "&lt;" and stops there. Decoding the
    // ampersand first and the others afterwards would wrongly go on to "<".
    EXPECT_EQ(decodeBasicEntities(QStringLiteral("&amp;lt; &amp;quot;")), QStringLiteral("&lt; &quot;"));
    EXPECT_EQ(decodeBasicEntities(QStringLiteral("&nbsp;&#x27;")), QStringLiteral("&nbsp;&#x27;"));
    EXPECT_EQ(decodeBasicEntities(escapeHTML(QStringLiteral("<a href=\"x&y\">"))), QStringLiteral("<a href=\"x&y\">"));
}

TEST(MarkdownHTMLUtilities, ScriptElementRanges)
{
    // The range must cover the whole element, including the blank in "</script >", whatever the
    // case of the tags. The "<" inside the code must not end it.
    const QString one = QStringLiteral("<p>a</p><SCRIPT type=x>\nvar a = 1 < 2;\n</script >tail");
    const QList<RegularExpressionRange> ranges = scriptElementRanges(one);
    // The size is asserted first because the lines below read ranges[0].
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].start, one.indexOf(u"<SCRIPT"));
    EXPECT_EQ(ranges[0].end(), one.indexOf(u"tail"));

    const QString two = QStringLiteral("<script>a</script><p>x</p><script src=\"b\"></script>");
    EXPECT_EQ(scriptElementRanges(two).size(), 2);
    EXPECT_TRUE(scriptElementRanges(QStringLiteral("<p>no scripts</p>")).isEmpty());
    EXPECT_TRUE(scriptElementRanges(QStringLiteral("<script>never closed")).isEmpty());
}

TEST(MarkdownHTMLUtilities, ScriptElementRangesAgreeWithTheExpressionOnRandomPages)
{
    // The scanner stands in for this expression; random pages built from the pieces that decide a match (case,
    // the long s, word characters, combining and format characters, white space of every kind) must agree.
    const RegularExpression expression = makeRegularExpression(QStringLiteral("(?is)<script\\b[^>]*>.*?</script\\s*>"));
    // What follows "<script" decides a match: "a", "9" or "_" continues the word and prevents it,
    // while "-" or a blank ends the word and allows it. The marks and symbols test the same
    // boundary outside ASCII.
    const QStringList pieces = {
        u"<script"_s,  u"<SCRIPT"_s,    u"<\u017Fcript"_s,
        u"</script"_s, u"</ScRiPt"_s,   u"</\u017Fcript"_s,
        u">"_s,        u" "_s,          u"\n"_s,
        u"\v"_s,       u"\u0085"_s,     u"\u2028"_s,
        u"\u00A0"_s,   u"\u3000"_s,     u"a"_s,
        u"9"_s,        u"_"_s,          u"-"_s,
        u"\u0301"_s,   u"\u200D"_s,     u"\u24B6"_s,
        u"\u00B2"_s,   u"\U0001D400"_s, u"<"_s,
        u"/"_s,        u"x=1"_s,        u"\U0001F600"_s,
    };
    // The fixed seed gives the same pages on every run, so a failure can be repeated.
    std::mt19937 random(20261212);
    for (int round = 0; round < 20000; ++round) {
        QString page;
        // A page has 0 to 13 pieces, so the empty page occurs too.
        const int count = int(random() % 14);
        for (int i = 0; i < count; ++i)
            page += pieces[qsizetype(random() % pieces.size())];
        QList<RegularExpressionRange> expected;
        expression.forEachMatch(page, [&](const RegularExpressionMatch& m) {
            expected.append(m.range());
            return true;
        });
        ASSERT_EQ(scriptElementRanges(page), expected) << page.toStdString();
    }
}

TEST(MarkdownHTMLUtilities, SafeLinkDestination)
{
    // A refused destination becomes "#", both for the schemes shown and for a control character
    // inside the text. White space around it is trimmed, including the wide U+3000, and a doi:
    // prefix is rewritten as a web address.
    EXPECT_EQ(safeLinkDestination(QStringLiteral("javascript:alert(1)")), QStringLiteral("#"));
    EXPECT_EQ(safeLinkDestination(QStringLiteral("data:image/png;base64,AA")), QStringLiteral("#"));
    EXPECT_EQ(safeLinkDestination(QStringLiteral(" \texample.com\u3000")), QStringLiteral("example.com"));
    EXPECT_EQ(safeLinkDestination(QStringLiteral("doi:10.1000/182")), QStringLiteral("https://doi.org/10.1000/182"));
    EXPECT_EQ(safeLinkDestination(QStringLiteral("a\u0001b")), QStringLiteral("#"));
    EXPECT_EQ(safeLinkDestination(QStringLiteral("#section")), QStringLiteral("#section"));
}

TEST(MarkdownRegexCache, CompilesEachKeyOnceAndEmptiesWhenFull)
{
    RegexCache cache;
    RegularExpressionOptions caseless;
    caseless.caseInsensitive = true;
    ASSERT_TRUE(cache.regex(QStringLiteral("a+")));
    ASSERT_TRUE(cache.regex(QStringLiteral("a+")));
    EXPECT_EQ(cache.count(), 1);
    // The same pattern with other options is another expression.
    ASSERT_TRUE(cache.regex(QStringLiteral("a+"), caseless));
    EXPECT_EQ(cache.count(), 2);
    EXPECT_TRUE(cache.regex(QStringLiteral("a+"), caseless)->hasMatch(u"AAA"));
    // Options have to be part of the key; otherwise this lookup would return the caseless
    // expression stored just before and match "AAA".
    EXPECT_FALSE(cache.regex(QStringLiteral("a+"))->hasMatch(u"AAA"));
    EXPECT_EQ(RegexCache::key(QStringLiteral("a+"), {}), QStringLiteral("a+"));
    // With options set, the key starts with their digits and U+0001, then the pattern. Without
    // options it is the pattern alone.
    EXPECT_EQ(RegexCache::key(QStringLiteral("a+"), caseless), QStringLiteral("1\u0001a+"));

    // A pattern that does not compile gives none and is not stored.
    EXPECT_FALSE(cache.regex(QStringLiteral("(")));
    EXPECT_EQ(cache.count(), 2);

    // Two expressions are already stored, so counting from 2 adds just enough different patterns
    // to fill the cache.
    for (int i = 2; i < RegexCache::capacity; ++i)
        ASSERT_TRUE(cache.regex(QStringLiteral("x%1").arg(i)));
    EXPECT_EQ(cache.count(), RegexCache::capacity);
    ASSERT_TRUE(cache.regex(QStringLiteral("a+"))); // stored: no change
    EXPECT_EQ(cache.count(), RegexCache::capacity);
    // A new pattern in a full cache drops all stored entries and is then stored itself, which
    // leaves a count of 1. Looking up a stored pattern, as above, drops nothing.
    ASSERT_TRUE(cache.regex(QStringLiteral("one more")));
    EXPECT_EQ(cache.count(), 1);
}

TEST(MarkdownRegexCache, SharedInstanceIsOne)
{
    // The addresses are compared, so both calls must return the same object and not equal copies.
    EXPECT_EQ(&RegexCache::shared(), &RegexCache::shared());
}

} // namespace lumaroo::MarkdownRenderer
