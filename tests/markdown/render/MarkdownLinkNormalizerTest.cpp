/*
 * Checks the string helpers behind link handling: turning typed text into a destination URL,
 * recognising DOIs and PubMed identifiers, refusing unsafe schemes, trimming punctuation and
 * percent coding. The functions take text and return a result, with no setup or call order, so
 * most tests are tables of input and expectation. Where a helper may find nothing, EXPECT_FALSE
 * checks that it returns no value. Positions and lengths are counted in UTF-16 units of the
 * original text.
 */
#include "markdown/render/MarkdownLinkNormalizer.h"

#include <gtest/gtest.h>

namespace lumaroo::MarkdownLinkNormalizer {

namespace {

// Appends the DOI as given, without percent-encoding, so a row has to spell the encoded form
// itself. The prefix comes from the library's own constant, so these tests do not pin its value.
QString doiLink(const char* doi)
{
    return QString::fromUtf16(doiResolverURLPrefix) + QString::fromUtf8(doi);
}

} // namespace

TEST(MarkdownLinkNormalizer, NormalizedDestinations)
{
    struct Case {
        const char16_t* input;
        bool addHTTPS;
        QString expected;
    };
    // addHTTPS matters only for text that looks like a host: "notes.md" gets a scheme, but
    // "./a.md", "#top" and "word" do not. Up to a length limit, bare digits are read as a PubMed
    // identifier; the row with thirteen stays unchanged. Resolver links lose their query and
    // fragment, and "%2F" is decoded before the DOI is read, so differently written links end in
    // one URL.
    const Case cases[] = {
        {u"  DOI：  10.1000/182.  ", false, doiLink("10.1000/182")},
        {u"doi:10.1000/182", true, doiLink("10.1000/182")},
        // The outer pair goes, the DOI's own parenthesised part stays and is percent-encoded.
        {u"(10.1002/(SICI)1097)", false, doiLink("10.1002/%28SICI%291097")},
        {u"10.1000/a;b", false, doiLink("10.1000/a%3Bb")},
        {u"12345", false, QStringLiteral("https://pubmed.ncbi.nlm.nih.gov/12345/")},
        {u"PMID: 42", false, QStringLiteral("https://pubmed.ncbi.nlm.nih.gov/42/")},
        {u"pmid：42", false, QStringLiteral("https://pubmed.ncbi.nlm.nih.gov/42/")},
        {u"1234567890123", false, QStringLiteral("1234567890123")},
        {u"https://doi.org/10.1000/182?utm=x#frag", false, doiLink("10.1000/182")},
        {u"http://dx.doi.org/10.1000%2F182", false, doiLink("10.1000/182")},
        {u"doi.org/10.1000/182", false, doiLink("10.1000/182")},
        {u"example.com", true, QStringLiteral("https://example.com")},
        {u"example.com:8080/a/b", true, QStringLiteral("https://example.com:8080/a/b")},
        {u"notes.md", true, QStringLiteral("https://notes.md")},
        {u"example.com", false, QStringLiteral("example.com")},
        {u"example.com/papers/10.1000/182", true, QStringLiteral("example.com/papers/10.1000/182")},
        {u"./a.md", true, QStringLiteral("./a.md")},
        {u"../a.md", true, QStringLiteral("../a.md")},
        {u"/a.md", true, QStringLiteral("/a.md")},
        {u"#top", true, QStringLiteral("#top")},
        {u"mailto:a@b.c", true, QStringLiteral("mailto:a@b.c")},
        {u"word", true, QStringLiteral("word")},
        {u"   ", true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedDestination(QString::fromUtf16(c.input), c.addHTTPS), c.expected)
            << QString::fromUtf16(c.input).toStdString();
}

TEST(MarkdownLinkNormalizer, SuggestedDestinations)
{
    // Unlike normalizedDestination, which returns "word" unchanged, this gives no value when the
    // text does not look like a link. A "doi:" prefix without a real DOI after it is not enough.
    EXPECT_EQ(suggestedLinkDestination(QStringLiteral("example.com")), QStringLiteral("https://example.com"));
    EXPECT_EQ(suggestedLinkDestination(QStringLiteral("https://a.b/c")), QStringLiteral("https://a.b/c"));
    EXPECT_EQ(suggestedLinkDestination(QStringLiteral("doi:10.1000/182")), doiLink("10.1000/182"));
    EXPECT_FALSE(suggestedLinkDestination(QStringLiteral("word")));
    EXPECT_FALSE(suggestedLinkDestination(QStringLiteral("doi: not a doi")));
    EXPECT_FALSE(suggestedLinkDestination(QStringLiteral("  ")));
}

TEST(MarkdownLinkNormalizer, UnsafeDestinations)
{
    struct Case {
        const char16_t* input;
        bool allowDataImages;
        bool unsafe;
    };
    // What stands before the colon is judged as a scheme even with spaces, a tab, a zero-width
    // space or a combining accent in it, so "a plain phrase: here" is unsafe too. "1javascript:x"
    // and "中文:x" are not. allowDataImages admits image data in any letter case, but a data URL
    // holding HTML stays unsafe with either setting.
    const Case cases[] = {
        {u"javascript:alert(1)", false, true},
        {u"JavaScript:alert(1)", false, true},
        {u" vbscript:x", false, true},
        {u"java script:alert(1)", false, true},
        {u"java\u200Bscript:alert(1)", false, true},
        {u"java\u0301script:alert(1)", false, true},
        {u"java\tscript:x", false, true},
        {u"data:image/png;base64,AA", false, true},
        {u"data:image/png;base64,AA", true, false},
        {u"DATA:IMAGE/png;base64,AA", true, false},
        {u"data:text/html,hi", true, true},
        {u"data:text/html,hi", false, true},
        {u"1javascript:x", false, false},
        {u"no colon here", false, false},
        {u"https://example.com", false, false},
        {u"a plain phrase: here", false, true},
        {u"中文:x", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUnsafeDestination(QString::fromUtf16(c.input), c.allowDataImages), c.unsafe)
            << QString::fromUtf16(c.input).toStdString();
}

TEST(MarkdownLinkNormalizer, DOIsInRunningText)
{
    {
        const QString text = QStringLiteral("See 10.1000/182. And 10.1000/x)y.");
        const QList<DOITextMatch> m = doiTextMatches(text);
        ASSERT_EQ(m.size(), 2);
        // "See " puts the start at 4, and the 11 units leave out the full stop. The second DOI
        // ends at the ")" that has no partner, so the "y" after it is lost to the match.
        EXPECT_EQ(m[0], (DOITextMatch{QStringLiteral("10.1000/182"), 4, 11}));
        EXPECT_EQ(m[1].identifier, QStringLiteral("10.1000/x"));
    }
    {
        // The entity counts in the range and is plain in the identifier.
        const QString text = QStringLiteral("10.1002/a&amp;b");
        const QList<DOITextMatch> m = doiTextMatches(text);
        ASSERT_EQ(m.size(), 1);
        // The range covers the five units of "&amp;", while the identifier holds a single "&": 15
        // units in the text for an identifier of 11. Code that replaces the match must use the
        // range and not the identifier's length.
        EXPECT_EQ(m[0], (DOITextMatch{QStringLiteral("10.1002/a&b"), 0, text.size()}));
    }
    // Blocked in turn by a letter directly before, by nothing after the slash, and by too few
    // digits after "10.".
    EXPECT_TRUE(doiTextMatches(QStringLiteral("a10.1000/182")).isEmpty());
    EXPECT_TRUE(doiTextMatches(QStringLiteral("10.1000/")).isEmpty());
    EXPECT_TRUE(doiTextMatches(QStringLiteral("10.12/34")).isEmpty());
    // Non-ASCII and a DOI character joined by a mark end the DOI.
    EXPECT_EQ(doiTextMatches(QStringLiteral("10.1000/ab中")).value(0).identifier, QStringLiteral("10.1000/ab"));
    EXPECT_EQ(doiTextMatches(QStringLiteral("10.1000/abc\u0301")).value(0).identifier, QStringLiteral("10.1000/ab"));
    // Balanced parentheses belong to the DOI.
    EXPECT_EQ(doiTextMatches(QStringLiteral("(10.1002/(SICI)1097)")).value(0).identifier,
              QStringLiteral("10.1002/(SICI)1097"));
    // Two DOIs back to back: each walk stops where the next one starts.
    const QList<DOITextMatch> adjacent = doiTextMatches(QStringLiteral("10.1000/a;10.1000/b"));
    ASSERT_EQ(adjacent.size(), 2);
    // The ";" may occur inside a DOI, but here it is trailing punctuation of the first match and
    // so is not part of its 9 units.
    EXPECT_EQ(adjacent[0], (DOITextMatch{QStringLiteral("10.1000/a"), 0, 9}));
}

TEST(MarkdownLinkNormalizer, DOIStartsFollowTheDigitAndBoundaryRulesOfTheirExpression)
{
    struct Case {
        const char16_t* text;
        qsizetype location; // -1: no DOI
        qsizetype length;
    };
    // Four to nine digits may follow "10.". A supplementary digit takes two units, so the second
    // row has 3 + 8 + 4 = 15. In the last row the match starts at 3, after the first "10.", and
    // "10.1234/x" is 9 units long.
    const Case cases[] = {
        {u"10.١٢٣٤/abc", 0, 11},                                     // any decimal digit counts
        {u"10.\U0001D7D9\U0001D7DA\U0001D7DB\U0001D7DC/abc", 0, 15}, // supplementary digits too
        {u"10.123456789/abc", 0, 16},                                // nine digits
        {u"10.1234567890/abc", -1, 0},                               // ten are too many
        {u"10.123/abc", -1, 0},                                      // three too few
        {u"K10.1234/abc", -1, 0},                                    // a letter before blocks it
        {u"\u212A10.1234/abc", -1, 0}, // so do KELVIN SIGN and LONG S, which fold onto letters
        {u"\u017F10.1234/abc", -1, 0},
        {u"é10.1234/abc", 1, 11}, // other letters do not
        {u"-10.1234/abc", 1, 11},
        {u"10.10.1234/x", 3, 9}, // the first "10." has no digits; the second starts one
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QList<DOITextMatch> matches = doiTextMatches(text);
        if (c.location < 0) {
            EXPECT_TRUE(matches.isEmpty()) << text.toStdString();
            // Skips the checks below, which would index an empty list.
            continue;
        }
        ASSERT_EQ(matches.size(), 1) << text.toStdString();
        EXPECT_EQ(matches[0].location, c.location) << text.toStdString();
        EXPECT_EQ(matches[0].length, c.length) << text.toStdString();
    }
}

TEST(MarkdownLinkNormalizer, WholeTextIdentifiers)
{
    // These helpers need the identifier to fill the whole text, apart from a prefix or enclosing
    // brackets, whereas doiTextMatches finds it among other words.
    EXPECT_EQ(doiIdentifier(QStringLiteral("doi: 10.1000/182")), QStringLiteral("10.1000/182"));
    EXPECT_FALSE(doiIdentifier(QStringLiteral("10.1000/182 and more words")));
    EXPECT_FALSE(canonicalDOIURL(QStringLiteral("doi:")));
    EXPECT_EQ(pubMedIdentifier(QStringLiteral("(PMID: 99)")), QStringLiteral("99"));
    EXPECT_FALSE(pubMedIdentifier(QStringLiteral("PMID 99 x")));
    EXPECT_EQ(pubMedURL(QStringLiteral("7")), QStringLiteral("https://pubmed.ncbi.nlm.nih.gov/7/"));
    // A DOI in the path is not enough; the host has to be a DOI resolver. The host is compared
    // without regard to case, and the "dx" form gives the same canonical URL.
    EXPECT_FALSE(canonicalDOIURLFromResolverLink(QStringLiteral("https://example.org/10.1000/182")));
    EXPECT_EQ(canonicalDOIURLFromResolverLink(QStringLiteral("HTTPS://DX.DOI.ORG/10.1000/182")),
              doiLink("10.1000/182"));
}

TEST(MarkdownLinkNormalizer, TrailingTrimAndUnwrapping)
{
    struct Case {
        const char16_t* input;
        const char16_t* expected;
    };
    const Case trims[] = {
        {u"a.", u"a"},      {u"a.,;", u"a"}, {u"a)", u"a"},        {u"(a)", u"(a)"},           {u"a).", u"a"},
        {u"a.)。", u"a"},   {u"a》", u"a"},  {u"《a》", u"《a》"}, {u"a.\u0301", u"a.\u0301"}, {u"", u""},
        {u"a>.>.>.", u"a"}, {u"a”", u"a"},
    };
    for (const Case& c : trims)
        EXPECT_EQ(trimmingTrailingLinkPunctuation(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.input).toStdString();
    // Layers are removed repeatedly, with the spaces between them. Only the first and last
    // characters are compared, not whether they belong to each other, hence "a) (b" from "(a)
    // (b)".
    const Case unwraps[] = {
        {u" ( [a] ) ", u"a"}, {u"「『a』」", u"a"}, {u"(a) (b)", u"a) (b"}, {u"(a", u"(a"}, {u"()", u""},
    };
    for (const Case& c : unwraps)
        EXPECT_EQ(unwrappingEnclosingPairs(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.input).toStdString();
}

TEST(MarkdownLinkNormalizer, TrimmingStaysLinearOnLongTails)
{
    // Each round drops one "." and one ">": a quadratic recount would take minutes here.
    QString text = QStringLiteral("x");
    for (int i = 0; i < 200000; ++i)
        text += QStringLiteral(">.");
    EXPECT_EQ(trimmingTrailingLinkPunctuation(text), QStringLiteral("x"));
    // Unwrapping has no depth limit here: all 100000 layers must go, and quickly enough that the
    // cost cannot grow with the square of the depth.
    EXPECT_EQ(unwrappingEnclosingPairs(QString(100000, u'(') + u'a' + QString(100000, u')')), QStringLiteral("a"));
}

TEST(MarkdownLinkNormalizer, PercentCoding)
{
    // Characters outside ASCII are encoded byte by byte from their UTF-8 form, so "é" becomes
    // "%C3%A9". The slash stays, but parentheses are encoded although a DOI may contain them.
    EXPECT_EQ(percentEncodedDOI(u"10.1000/a b?#()é"), QStringLiteral("10.1000/a%20b%3F%23%28%29%C3%A9"));
    EXPECT_EQ(percentEncodedDOI(u"!$&'*+,-./:=@_~"), QStringLiteral("!$&'*+,-./:=@_~"));
    // A lone surrogate has no UTF-8 form, so there is no result.
    EXPECT_FALSE(percentEncodedDOI(QString(QChar(0xD800))));
    EXPECT_EQ(removingPercentEncoding(u"a%2Fb%C3%A9"), QStringLiteral("a/bé"));
    // One bad escape makes the whole call fail instead of returning half-decoded text. "%C3" is a
    // well-formed escape, but it begins a two-byte UTF-8 sequence whose second byte is absent.
    EXPECT_FALSE(removingPercentEncoding(u"a%2"));
    EXPECT_FALSE(removingPercentEncoding(u"a%zz"));
    EXPECT_FALSE(removingPercentEncoding(u"%C3"));
}

} // namespace lumaroo::MarkdownLinkNormalizer
