/*
 * Checks how the text of one line is cut into pieces with styles, links and images, and which
 * bodies are refused as a whole. The tables go through expectCases and scanned, which write the
 * pieces as one string, so text, source range and flags are compared together. Later tests take
 * the parts below the scanner: destination checks, the matchers that replace regular expressions,
 * and the session that caches inline analyses. A refused body is the usual answer to markup the
 * scanner cannot show exactly.
 */
#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/projection/InlineImageMatcher.h"
#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/render/MarkdownInlineMatchers.h"

#include "ProjectionTestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace lumaroo;
using namespace lumaroo::VisualProjection;

namespace {

// "text@location+length" per piece with its flags: S strong, I italic, D strikethrough, C code, L=destination,
// G=image destination; "nil" for a refused body.
QString scanned(const QString& body, InlineContext context = InlineContext::line, bool lineStart = true)
{
    InlineOracleSession oracle;
    const auto pieces = scanInlinePieces(body, context, lineStart, oracle);
    if (!pieces)
        return QStringLiteral("nil");
    QStringList out;
    for (const InlinePiece& p : *pieces) {
        QString s =
            ProjectionTestSupport::visible(p.text) + QStringLiteral("@%1+%2").arg(p.range.location).arg(p.range.length);
        if (p.strong)
            s += QStringLiteral(" S");
        if (p.isItalic)
            s += QStringLiteral(" I");
        if (p.isStrikethrough)
            s += QStringLiteral(" D");
        if (p.isInlineCode)
            s += QStringLiteral(" C");
        if (p.linkDestination)
            s += QStringLiteral(" L=") + *p.linkDestination;
        if (p.linkSourceRange)
            s += QStringLiteral(" [%1+%2]").arg(p.linkSourceRange->location).arg(p.linkSourceRange->length);
        if (p.image)
            s += QStringLiteral(" G=") + p.image->destination + QStringLiteral(" raw=") + p.image->rawMarkdown;
        out.append(s);
    }
    return out.join(QStringLiteral(" | "));
}

struct Case {
    const char16_t* body;
    const char16_t* expected;
};

// A lineStart of false says that the body begins further along its line, which matters for
// definitions such as "[x]: y".
void expectCases(std::initializer_list<Case> cases, InlineContext context = InlineContext::line, bool lineStart = true)
{
    for (const Case& c : cases)
        EXPECT_EQ(scanned(QString::fromUtf16(c.body), context, lineStart).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << "body: " << QString::fromUtf16(c.body).toStdString();
}

} // namespace

TEST(InlinePieceScanner, CodeSpansEscapesAndStyles)
{
    // A code span loses one space on each side, so "`` a ` b ``" gives five units from offset 3,
    // but a span holding just a space keeps it. Nested styles split the text into pieces that
    // carry the flags of both. Underscores are never styles in these rows. An unmatched "~~" is
    // plain text on its own, yet refuses the body when it follows a real strikethrough. An empty
    // body gives one empty piece rather than none.
    expectCases({
        {u"a `b` c", u"a @0+2 | b@3+1 C |  c@5+2"},
        {u"`` a ` b ``", u"a ` b@3+5 C"},
        {u"` `", u" @1+1 C"},
        {u"a\\*b", u"a\\\\*b@0+4"},
        {u"**bold *both* bold**", u"bold @2+5 S | both@8+4 S I |  bold@13+5 S"},
        {u"~~gone~~ x", u"gone@2+4 D |  x@8+2"},
        {u"*a **b** c*", u"a @1+2 I | b@5+1 S I |  c@8+2 I"},
        {u"*a **b***", u"nil"},
        {u"**a *b ~~c~~ d* e**", u"nil"},
        {u"*a `c` b* x", u"a @1+2 I | c@4+1 I C |  b@6+2 I |  x@9+2"},
        {u"**a *`c`* b**", u"nil"},
        {u"~~a~~ b ~~", u"nil"},
        {u"a ~~ b", u"a ~~ b@0+6"},
        {u"snake_case and _under_ and __double__", u"snake_case and _under_ and __double__@0+37"},
        {u"a * b", u"a * b@0+5"},
        {u"", u"@0+0"},
        {u"`open", u"`open@0+5"},
    });
}

TEST(InlinePieceScanner, LinksAndImages)
{
    expectCases({
        {u"[text](page.md)", u"text@1+4 L=page.md [0+15]"},
        {u"[**b** x](https://a.org/p)", u"b@3+1 S L=https://a.org/p [0+26] |  x@6+2 L=https://a.org/p [0+26]"},
        {u"[text](ftp:x)", u"nil"},
        {u"[text](http:/x)", u"nil"},
        {u"[text](https://)", u"nil"},
        {u"[text](a b)", u"nil"},
        {u"[text](<a b>)", u"nil"},
        {u"[mail](mailto:a@b.c)", u"mail@1+4 L=mailto:a@b.c [0+20]"},
        {u"[![alt](a.png)](page.md)", u"\\u{fffc}@0+24 L=page.md [0+24] G=a.png raw=[![alt](a.png)](page.md)"},
        {u"x ![alt](a.png) y", u"x @0+2 | \\u{fffc}@2+13 G=a.png raw=![alt](a.png) |  y@15+2"},
        {u"![a](<my pic.png>)", u"\\u{fffc}@0+18 G=my pic.png raw=![a](<my pic.png>)"},
        {u"![a](file:///tmp/x.png)", u"\\u{fffc}@0+23 G=file:///tmp/x.png raw=![a](file:///tmp/x.png)"},
        {u"![a](file://host/x.png)", u"nil"},
        {u"![a](file:///x.png?q)", u"nil"},
        {u"![a](//cdn/x.png)", u"nil"},
        {u"![a](x&amp;.png)", u"nil"},
        {u"![a](b.png \"title\")", u"nil"},
        {u"![a](%00.png)", u"nil"},
        {u"![a](%zz.png)", u"\\u{fffc}@0+13 G=%zz.png raw=![a](%zz.png)"},
        {u"[a](b) [c](d)", u"a@1+1 L=b [0+6] |  @6+1 | c@8+1 L=d [7+6]"},
    });
}

TEST(InlinePieceScanner, BracketsMathAndFootnotes)
{
    // A definition is refused at the start of its line, even when indented, but stays plain text
    // after other words. "[1][2]" is literal while "[a][b]" is refused as a possible reference
    // link. Line feeds and U+2028 are refused because a body has to stay on one line.
    expectCases({
        {u"[^1]", u"[^1]@0+4"},
        {u"[^a b]", u"nil"},
        {u"[^1]: x", u"nil"},
        {u"  [^1]: x", u"nil"},
        {u"[x]: y", u"nil"},
        {u"text [^1]: x", u"text [^1]: x@0+12"},
        {u"$x$", u"$x$@0+3"},
        {u"$a\\*b$", u"nil"},
        {u"see [1][2]", u"see [1][2]@0+10"},
        {u"see [a][b]", u"nil"},
        {u"a [b] c", u"a [b] c@0+7"},
        {u"a [b`c] d", u"nil"},
        {u"a [b", u"a [b@0+4"},
        {u"a ] b", u"a ] b@0+5"},
        {u"x](y)", u"nil"},
        {u"a\nb", u"nil"},
        {u"a\u2028b", u"nil"},
    });
    // The length is given explicitly because the tables read their strings up to the first null
    // character, which here would leave only "a".
    EXPECT_EQ(scanned(QStringView(u"a\u0000b", 3).toString()), QStringLiteral("nil"));
    // Definitions are refused only where the body begins its line.
    expectCases({{u"[^1]: x", u"[^1]: x@0+7"}, {u"[x]: y", u"[x]: y@0+6"}}, InlineContext::line, false);
}

TEST(InlinePieceScanner, QuoteContextIsStricter)
{
    // "a * b" and "a [b" pass in line context above; in quote context an unmatched marker
    // character is enough to refuse the body.
    expectCases(
        {{u"a $ b", u"nil"}, {u"a * b", u"nil"}, {u"a [b", u"nil"}, {u"a `b", u"nil"}, {u"plain", u"plain@0+5"}},
        InlineContext::quote, false);
}

TEST(InlinePieceScanner, DestinationChecks)
{
    struct Case {
        const char16_t* destination;
        bool link, image;
    } cases[] = {{u"page.md", true, true},      {u"https://a.org", true, true},
                 {u"http://", false, false},    {u"https://u:p@a.org", false, false},
                 {u"//host/x", false, false},   {u"mailto:a@b", true, false},
                 {u"mailto://a", false, false}, {u"file:///x", false, true},
                 {u"a b", false, false},        {u"a&#38;b", false, false},
                 {u"x:y", false, false},        {u"a\"b", false, false}};
    for (const Case& c : cases) {
        const QString d = QString::fromUtf16(c.destination);
        EXPECT_EQ(isSupportedLinkDestination(d), c.link) << d.toStdString();
        EXPECT_EQ(isSupportedImageDestination(d, false), c.image) << d.toStdString();
    }
    // The flag stands for a destination in angle brackets, which is why "a b.png" passes here and
    // "a b" fails in the table.
    EXPECT_TRUE(isSupportedImageDestination(QStringLiteral("a b.png"), true));
    // The bytes have to form complete UTF-8: this character needs all three, so two of them are
    // refused, as is an escape with one digit.
    EXPECT_EQ(strictPercentDecoded(u"%E4%B8%AD"), QStringLiteral(u"中"));
    EXPECT_FALSE(strictPercentDecoded(u"%E4%B8"));
    EXPECT_FALSE(strictPercentDecoded(u"%4"));
}

namespace {

QString randomText(QRandomGenerator& random, const QString& alphabet, int length)
{
    QString text;
    for (int k = 0; k < length; ++k)
        text += alphabet[random.bounded(alphabet.size())];
    return text;
}

QList<ProjectionRange> expressionMatches(const QString& pattern, const QString& text)
{
    QList<ProjectionRange> ranges;
    // The optional is read without a check, so callers must pass a pattern that compiles.
    for (const RegularExpressionMatch& m : cachedExpression(pattern)->allMatches(text))
        ranges.append({m.start(), m.length()});
    return ranges;
}

// Turns start and exclusive end into start and length, the form that expressionMatches returns.
QList<ProjectionRange> spans(const QList<MarkdownRenderer::Span>& found)
{
    QList<ProjectionRange> ranges;
    for (const MarkdownRenderer::Span& s : found)
        ranges.append({s.start, s.end - s.start});
    return ranges;
}

} // namespace

// The linear matchers stand in for the expressions on the main thread; on random texts they find the same matches.
TEST(InlinePieceScanner, LinearMatchersEqualTheirExpressions)
{
    // The fixed seed repeats the same texts on each run. The small alphabets hold mostly markup
    // characters, so that texts of 1 to 24 units often contain complete or almost complete
    // matches.
    QRandomGenerator random(7);
    const QString imageAlphabet = QStringLiteral("![]()<>&\"ab \n");
    const QString styleAlphabet = QStringLiteral("*~$\\[]^a \n");
    for (int round = 0; round < 3000; ++round) {
        const QString image = randomText(random, imageAlphabet, 1 + int(random.bounded(24)));
        ASSERT_EQ(findInlineImages(image), expressionMatches(Patterns::image, image))
            << ProjectionTestSupport::visible(image).toStdString();
        const QString t = randomText(random, styleAlphabet, 1 + int(random.bounded(24)));
        const std::string shown = ProjectionTestSupport::visible(t).toStdString();
        ASSERT_EQ(spans(MarkdownRenderer::findDelimitedRuns(t, u'~', 2)), expressionMatches(Patterns::strikethrough, t))
            << shown;
        ASSERT_EQ(spans(MarkdownRenderer::findStrong(t)), expressionMatches(Patterns::strong, t)) << shown;
        ASSERT_EQ(spans(MarkdownRenderer::findEmphasis(t)), expressionMatches(Patterns::emphasis, t)) << shown;
        ASSERT_EQ(spans(MarkdownRenderer::findInlineMath(t)), expressionMatches(Patterns::inlineMath, t)) << shown;
        ASSERT_EQ(spans(MarkdownRenderer::findFootnoteReferences(t)), expressionMatches(Patterns::footnoteReference, t))
            << shown;
    }
}

TEST(InlinePieceScanner, OracleSessionReusesAnalysesOfEqualBodies)
{
    InlineOracleSession oracle;
    const QString body = QStringLiteral("a **b** c");
    const PreviewInlineAnalysis first = oracle.analysis(body, 0, body.size());
    EXPECT_EQ(first.styleConsumed.size(), 1);
    // A separate string with equal contents is passed, so the entry is found by its text and not
    // by the string object. The different text and start offset below then add a second entry.
    EXPECT_EQ(oracle.analysis(QStringLiteral("a **b** c"), 0, body.size()), first);
    EXPECT_EQ(oracle.cachedCount(), 1);
    oracle.analysis(QStringLiteral("xa **b** c"), 1, body.size());
    EXPECT_EQ(oracle.cachedCount(), 2);
}
