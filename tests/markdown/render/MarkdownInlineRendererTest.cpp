/*
 * Checks the inline renderer in two ways: tables that pin finished HTML, and seeded random texts
 * that compare hand-written scanners with the regular expressions they must agree with. Passes
 * such as math and images store their HTML in InlineSideTables and leave a placeholder in the
 * text, so a test that calls one of them alone has to restore the fragments before comparing.
 * Footnote tests supply a RenderContext, which records the labels that were referenced. The last
 * tests run the whole pass on random input and from several threads at once.
 */
#include "markdown/render/MarkdownInlineRenderer.h"

#include "markdown/render/InlineHTMLChecks.h"
#include "markdown/render/MarkdownFootnotes.h"
#include "markdown/render/MarkdownInlineLinks.h"
#include "markdown/render/MarkdownRenderContext.h"
#include "platform/regex/RegularExpression.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <atomic>
#include <thread>

namespace lumaroo::MarkdownRenderer {

namespace {

struct GoldenCase {
    const char16_t* input;
    const char16_t* expected;
};

// With the default null context, footnote references stay as typed. A context that is passed in is
// shared by all rows, so labels recorded by one row are still there for the next.
void expectGolden(const QList<GoldenCase>& cases, RenderContext* context = nullptr)
{
    for (const GoldenCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(renderInline(input, context), QString::fromUtf16(c.expected)) << input.toStdString();
    }
}

// Random texts made of the pieces that matter to one pass, so that the delimiters collide in every way.
QString randomText(QRandomGenerator& rng, const QStringList& pieces, int maxPieces)
{
    QString s;
    // bounded excludes its upper limit, so the added 1 makes maxPieces reachable. A count of 0 is
    // possible too and gives an empty text.
    const int count = int(rng.bounded(maxPieces + 1));
    for (int k = 0; k < count; ++k)
        s += pieces[int(rng.bounded(int(pieces.size())))];
    return s;
}

// Puts stored HTML back in place of its placeholders. The tables must be the ones that the pass
// filled: both the token and the fragment index refer to them, and placeholders with another token
// are left alone.
QString restoredFragments(const QString& text, const InlineSideTables& tables)
{
    return restorePlaceholders(text, tables.htmlFragments, tables.token, PlaceholderKind::htmlFragment, true);
}

} // namespace

TEST(MarkdownInlineRenderer, CodeSpansAndEscapes)
{
    // A span closes only on a run of backticks as long as its opening run, so "`a``" stays text.
    // One space is dropped at each end unless the content is all spaces. Backslashes inside a span
    // are kept, and outside one a backslash before a letter or at the end of the text is kept as
    // well.
    expectGolden({
        {u"a `b` c", u"a <code>b</code> c"},
        {u"``a`b``", u"<code>a`b</code>"},
        {u"` a `", u"<code>a</code>"},
        {u"`  `", u"<code>  </code>"},
        {u"`a``", u"`a``"},
        {u"`*a*` and `<b>`", u"<code>*a*</code> and <code>&lt;b&gt;</code>"},
        {u"`a\\*b`", u"<code>a\\*b</code>"},
        {u"\\*x\\*", u"*x*"},
        {u"\\<b>", u"&lt;b&gt;"},
        {u"\\$5", u"$5"},
        {u"\\a and \\", u"\\a and \\"},
        {u"\\\\*a*", u"\\<em>a</em>"},
        // Runs are paired before escapes are read: the escaped backtick still closes nothing.
        {u"\\`a`", u"`a`"},
        // The escape takes the first backtick of a run; the rest of the run is plain text.
        {u"\\``a``", u"``a``"},
        {u"`a` `b`", u"<code>a</code> <code>b</code>"},
    });
}

TEST(MarkdownInlineRenderer, TypedHTMLIsEscaped)
{
    // Typed entities are not decoded: the "&" of "&copy;" is escaped again, so the reader sees
    // what was typed. Double quotes are escaped and single quotes are not.
    expectGolden({
        {u"<b>x</b>", u"&lt;b&gt;x&lt;/b&gt;"},
        {u"&copy;", u"&amp;copy;"},
        {u"say \"hi\" & 'bye'", u"say &quot;hi&quot; &amp; 'bye'"},
        {u"<script>alert(1)</script>", u"&lt;script&gt;alert(1)&lt;/script&gt;"},
        {u"", u""},
        {u"中文 text", u"中文 text"},
    });
}

TEST(MarkdownInlineRenderer, EmphasisAndStrikethrough)
{
    // Spaces next to a star do not prevent emphasis, hence "2 * 3 * 4". Underscores count only in
    // runs of three, which keeps snake_case names and "__init__" whole. Strong text cannot cross a
    // line break, but text between single stars can.
    expectGolden({
        {u"**bold** and *it*", u"<strong>bold</strong> and <em>it</em>"},
        {u"***x***", u"<strong><em>x</em></strong>"},
        {u"***a*b**", u"<strong><em>a</em>b</strong>"},
        {u"***a**b*", u"<em><strong>a</strong>b</em>"},
        {u"snake_case_name", u"snake_case_name"},
        {u"__init__", u"__init__"},
        {u"_x_", u"_x_"},
        {u"___x___", u"<strong><em>x</em></strong>"},
        {u"2 * 3 * 4", u"2 <em> 3 </em> 4"},
        {u"~~gone~~", u"<del>gone</del>"},
        {u"~x~", u"~x~"},
        {u"**`x`**", u"<strong><code>x</code></strong>"},
        {u"**a\nb**", u"**a\nb**"},
        {u"*a\nb*", u"<em>a\nb</em>"},
        {u"****", u"****"},
    });
}

TEST(MarkdownInlineRenderer, InlineMath)
{
    // Any two unescaped dollars on one line form a pair, so the two prices in the third row
    // enclose "5 and ". An escaped dollar opens nothing: in the last row the span starts at the
    // second dollar. Stars inside math are not read as emphasis.
    expectGolden({
        {u"$x^2$", u"<span class=\"math math-inline\">x^2</span>"},
        {u"\\$5", u"$5"},
        {u"costs $5 and $6", u"costs <span class=\"math math-inline\">5 and </span>6"},
        {u"$a*b*c$", u"<span class=\"math math-inline\">a*b*c</span>"},
        {u"$a<b$", u"<span class=\"math math-inline\">a&lt;b</span>"},
        {u"$$", u"$$"},
        {u"$a\nb$", u"$a\nb$"},
        {u"\\$a$ b$", u"$a<span class=\"math math-inline\"> b</span>"},
    });
}

TEST(MarkdownInlineRenderer, PlaceholdersRestoreNestedAndLeaveBrokenOnesVerbatim)
{
    InlineSideTables tables = InlineSideTables::withNewToken();
    EXPECT_EQ(tables.token.size(), 32);
    EXPECT_EQ(tables.token, tables.token.toUpper());
    EXPECT_NE(tables.token, InlineSideTables::withNewToken().token);

    // The inner fragment gets index 0 and the outer one index 1. The outer HTML contains the inner
    // placeholder, so restoring has to look inside the fragments it inserts and not only at the
    // text it was given.
    const QString inner = tables.appendHTMLFragment(QStringLiteral("<b>in</b>"));
    const QString outer = tables.appendHTMLFragment(QStringLiteral("<i>") + inner + QStringLiteral("</i>"));
    EXPECT_EQ(outer, tables.placeholder(PlaceholderKind::htmlFragment, 1));
    EXPECT_TRUE(outer.startsWith(QStringLiteral("\u0001LUMAROO_HTML_FRAGMENT_") + tables.token + u'_'));
    EXPECT_EQ(restoredFragments(outer + u'!', tables), QStringLiteral("<i><b>in</b></i>!"));

    // A fragment that names itself cannot be resolved and stays as it is inside the outer result.
    InlineSideTables cyclic = InlineSideTables::withNewToken();
    // The list is still empty, so index 0 is the slot this append fills, and the fragment ends up
    // containing its own placeholder. Restoring must stop after one level instead of recursing for
    // ever.
    cyclic.htmlFragments.append(QStringLiteral("x") + cyclic.placeholder(PlaceholderKind::htmlFragment, 0));
    const QString self = cyclic.placeholder(PlaceholderKind::htmlFragment, 0);
    EXPECT_EQ(restoredFragments(self, cyclic), QStringLiteral("x") + self);

    const QString prefix = placeholderPrefix(PlaceholderKind::htmlFragment, tables.token);
    // The tables hold two fragments, so index 9 is out of range. The other three have no index,
    // one that is not a number, and a negative one. All must come back unchanged, delimiters
    // included.
    for (const QString& broken : {prefix + QStringLiteral("9\u0001"), prefix + QStringLiteral("\u0001"),
                                  prefix + QStringLiteral("x\u0001"), prefix + QStringLiteral("-1\u0001")})
        EXPECT_EQ(restoredFragments(broken, tables), broken);
    // Without its closing delimiter the rest is copied as it is.
    EXPECT_EQ(restoredFragments(QStringLiteral("a") + prefix + QStringLiteral("0"), tables),
              QStringLiteral("a") + prefix + QStringLiteral("0"));
    // Another call's token is not ours.
    const QString foreign = InlineSideTables::withNewToken().placeholder(PlaceholderKind::htmlFragment, 0);
    EXPECT_EQ(restoredFragments(foreign, tables), foreign);
}

TEST(MarkdownInlineRenderer, PlaceholderLookalikesInTheTextStayText)
{
    // A document cannot reach a real placeholder: the token is new for every call.
    const QString typed = QStringLiteral("\u0001LUMAROO_HTML_FRAGMENT_0123456789ABCDEF0123456789ABCDEF_0\u0001");
    // The typed token has the right length and alphabet, so only its value tells it from a real
    // one. The comparison also shows that U+0001 passes through the renderer unchanged.
    EXPECT_EQ(renderInline(typed), typed);
}

TEST(MarkdownInlineRenderer, DOIAndPubMedAnchorsAreProtectedFromLaterPasses)
{
    // The last two rows check the opposite side of the protection: emphasis typed around an
    // identifier must still wrap the finished anchor.
    expectGolden({
        // Runs of "_" are DOI characters; the triple-underscore pass used to cut into the href.
        {u"doi:10.1000/a___b___c", u"<a href=\"https://doi.org/10.1000/a___b___c\">doi:10.1000/a___b___c</a>"},
        // Math around an anchor keeps the whole anchor inside the math span, as before.
        {u"$1 and 10.1000/182 and $2",
         u"<span class=\"math math-inline\">1 and <a href=\"https://doi.org/10.1000/182\">10.1000/182</a> and "
         u"</span>2"},
        // A DOI that spells "pmid:" gets no second anchor inside its own.
        {u"10.1000/pmid:123", u"<a href=\"https://doi.org/10.1000/pmid:123\">10.1000/pmid:123</a>"},
        {u"**see 10.1000/182**", u"<strong>see <a href=\"https://doi.org/10.1000/182\">10.1000/182</a></strong>"},
        {u"*PMID: 42*", u"<em><a href=\"https://pubmed.ncbi.nlm.nih.gov/42/\">PMID: 42</a></em>"},
    });
}

TEST(MarkdownInlineRenderer, FootnoteReferencesNeedAContext)
{
    RenderContext context(QStringList{QStringLiteral("text"), QStringLiteral("[^n]: the note")});
    // Labels match without regard to case, so "[^N]" finds the note "n" and gets the same number
    // 1. "[^1]" has no definition in the context and stays text.
    EXPECT_EQ(renderInline(QStringLiteral("a[^n] b[^N] c[^1]"), &context),
              QStringLiteral("a<sup class=\"footnote-ref\"><a id=\"fnref-n\" href=\"#fn-n\">[1]</a></sup> "
                             "b<sup class=\"footnote-ref\"><a id=\"fnref-n\" href=\"#fn-n\">[1]</a></sup> c[^1]"));
    // Two references to the same note record its label once.
    EXPECT_EQ(context.referencedFootnoteLabels, QStringList{QStringLiteral("n")});
    EXPECT_EQ(renderInline(QStringLiteral("a[^n]")), QStringLiteral("a[^n]"));
    // An empty label and an unclosed reference stay text even when a context is present.
    EXPECT_EQ(renderInline(QStringLiteral("[^] [^n"), &context), QStringLiteral("[^] [^n"));
}

// The hand-written scanners must give what the literal expressions give, match for match.
TEST(MarkdownInlineRenderer, EmphasisScannersAgreeWithTheExpressions)
{
    struct Pass {
        const char16_t* pattern;
        const char16_t* replacement;
    };
    // The order is part of the behaviour, because each pass works on the result of the one before.
    // If the "**" pass ran ahead of the fifth one, "***a**b*" would first become
    // "<strong>*a</strong>b*", and the single-star pass would then give crossed tags. With the
    // fifth pass first it becomes "<em><strong>a</strong>b</em>".
    const Pass passes[] = {
        {u"~~([^~]+)~~", u"<del>$1</del>"},
        {u"\\*\\*\\*([^*]+)\\*\\*\\*", u"<strong><em>$1</em></strong>"},
        {u"___([^_]+)___", u"<strong><em>$1</em></strong>"},
        {u"\\*\\*\\*([^*]+)\\*([^*]+)\\*\\*", u"<strong><em>$1</em>$2</strong>"},
        {u"\\*\\*\\*([^*]+)\\*\\*([^*]+)\\*", u"<em><strong>$1</strong>$2</em>"},
        {u"\\*\\*((?:(?!\\*\\*).)+)\\*\\*", u"<strong>$1</strong>"},
        {u"(?<!\\*)\\*([^*]+)\\*(?!\\*)", u"<em>$1</em>"},
    };
    QList<RegularExpression> expressions;
    for (const Pass& p : passes)
        expressions.append(makeRegularExpression(QString::fromUtf16(p.pattern)));
    // The various line separators are there because the "." in the "**" pass refuses line ends
    // while the negated classes accept them, so the scanner has to agree on which characters
    // count. The emoji takes two UTF-16 units and catches code that steps or cuts by one unit.
    const QStringList pieces = {QStringLiteral("*"),      QStringLiteral("**"),     QStringLiteral("***"),
                                QStringLiteral("_"),      QStringLiteral("___"),    QStringLiteral("~"),
                                QStringLiteral("~~"),     QStringLiteral("a"),      QStringLiteral(" "),
                                QStringLiteral("\n"),     QStringLiteral("\r"),     QStringLiteral("\u2028"),
                                QStringLiteral("\u0085"), QStringLiteral("\u000B"), QStringLiteral("😀")};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(rng, pieces, 14);
        QString expected = text;
        // Feeds the result of one expression into the next, tags and all, to mirror the order in
        // which applyEmphasis must work.
        for (qsizetype k = 0; k < expressions.size(); ++k)
            expected = expressions[k].replaceAll(expected, QString::fromUtf16(passes[k].replacement));
        // ASSERT ends the test at the first difference, which keeps one error from being reported
        // for thousands of texts.
        ASSERT_EQ(applyEmphasis(text), expected) << text.toStdString();
    }
}

TEST(MarkdownInlineRenderer, MathScannerAgreesWithTheExpression)
{
    // Neither dollar may follow a backslash. The lookbehind sees one character only, so a dollar
    // after two backslashes is rejected as well. The content excludes "\n" but not "\r", which is
    // why both are among the pieces.
    const RegularExpression math = makeRegularExpression(QStringLiteral("(?<!\\\\)\\$([^$\\n]+?)(?<!\\\\)\\$"));
    const QStringList pieces = {QStringLiteral("$"), QStringLiteral("$$"), QStringLiteral("\\"), QStringLiteral("a"),
                                QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\r")};
    QRandomGenerator rng(11);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(rng, pieces, 12);
        InlineSideTables tables = InlineSideTables::withNewToken();
        const QString ours = restoredFragments(renderInlineMath(text, tables), tables);
        // None of the pieces needs HTML escaping, so the expression can insert $1 raw and still
        // match the scanner's output. Adding "<" or "&" to the pieces would break that.
        ASSERT_EQ(ours, math.replaceAll(text, u"<span class=\"math math-inline\">$1</span>")) << text.toStdString();
    }
}

TEST(MarkdownInlineRenderer, ImageScannerAgreesWithTheExpression)
{
    // The destination is an entity-quoted part, an angle-bracketed part, or text with at most one
    // level of parentheses. "x_(1).png" fits the last form. The alternatives are tried in this
    // order, so the scanner has to prefer them in the same order.
    const RegularExpression image =
        makeRegularExpression(QStringLiteral("!\\[([^\\]]*)\\]\\((&lt;[^&]+&gt;|<[^>]+>|(?:[^()]|\\([^()]*\\))+)\\)"));
    const QStringList pieces = {
        QStringLiteral("!["), QStringLiteral("]("), QStringLiteral("!"),    QStringLiteral("["),    QStringLiteral("]"),
        QStringLiteral("("),  QStringLiteral(")"),  QStringLiteral("&lt;"), QStringLiteral("&gt;"), QStringLiteral("&"),
        QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("a"),    QStringLiteral("\n")};
    QRandomGenerator rng(13);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(rng, pieces, 12);
        InlineSideTables tables = InlineSideTables::withNewToken();
        const QString ours = restoredFragments(renderImagesAndMedia(text, tables), tables);
        // Each match of the expression, rendered on its own, spliced into the unmatched text.
        QString expected;
        // End of the last match already handled. The text between it and the next match is copied
        // unchanged, and so is the tail after the loop.
        qsizetype copied = 0;
        for (const RegularExpressionMatch& m : image.allMatches(text)) {
            expected += text.mid(copied, m.start() - copied);
            // Fresh tables for each match make the count below meaningful: exactly one fragment
            // shows that the scanner took the whole match as one image, neither refusing it nor
            // splitting it.
            InlineSideTables one = InlineSideTables::withNewToken();
            const QString alone = renderImagesAndMedia(m.captured(text), one);
            ASSERT_EQ(one.htmlFragments.size(), 1) << text.toStdString();
            expected += restoredFragments(alone, one);
            copied = m.end();
        }
        expected += text.mid(copied);
        ASSERT_EQ(ours, expected) << text.toStdString();
    }
}

TEST(MarkdownInlineRenderer, FootnoteScannerAgreesWithTheExpression)
{
    const RegularExpression reference = makeRegularExpression(QStringLiteral("\\[\\^([^\\]]+)\\]"));
    const QStringList lines = {QStringLiteral("[^a]: one"), QStringLiteral("[^b]: two")};
    const QStringList pieces = {QStringLiteral("[^"), QStringLiteral("["), QStringLiteral("^"), QStringLiteral("]"),
                                QStringLiteral("a"),  QStringLiteral("b"), QStringLiteral("\n")};
    QRandomGenerator rng(17);
    for (int round = 0; round < 10000; ++round) {
        const QString text = randomText(rng, pieces, 12);
        // Rendering a reference changes its context, so each side starts with its own. With a
        // shared one, the labels recorded by the first side would already be present for the
        // second.
        RenderContext ours(lines);
        RenderContext theirs(lines);
        const QString expected = reference.replaceAll(text, [&](const RegularExpressionMatch& m) {
            return footnoteReferenceHTML(m.captured(text, 1), m.captured(text), theirs);
        });
        ASSERT_EQ(replaceFootnoteReferences(text, &ours), expected) << text.toStdString();
    }
}

// Random Markdown through the whole pass: never a broken tag, a script URL or a leftover placeholder.
TEST(MarkdownInlineRenderer, RandomInputNeverYieldsBrokenMarkup)
{
    // Mixes delimiters with complete constructs, so that anchors, media and script URLs turn up
    // inside one another. U+0001 is the character that delimits placeholders.
    const QStringList pieces = {QStringLiteral("*"),           QStringLiteral("**"),
                                QStringLiteral("_"),           QStringLiteral("___"),
                                QStringLiteral("~~"),          QStringLiteral("`"),
                                QStringLiteral("``"),          QStringLiteral("$"),
                                QStringLiteral("\\"),          QStringLiteral("["),
                                QStringLiteral("]"),           QStringLiteral("("),
                                QStringLiteral(")"),           QStringLiteral("!["),
                                QStringLiteral("]("),          QStringLiteral("<"),
                                QStringLiteral(">"),           QStringLiteral("&"),
                                QStringLiteral("\""),          QStringLiteral("[^a]"),
                                QStringLiteral("a"),           QStringLiteral(" "),
                                QStringLiteral("10.1000/x_y"), QStringLiteral("doi:"),
                                QStringLiteral("PMID: 7"),     QStringLiteral("javascript:"),
                                QStringLiteral("x.mp4"),       QStringLiteral("https://doi.org/"),
                                QStringLiteral("中"),          QStringLiteral("\u0001")};
    // One context serves all rounds. It defines a single note, so "[^a]" is number 1 in whichever
    // round it first appears, and later rounds are not affected by earlier ones.
    RenderContext context(QStringList{QStringLiteral("[^a]: note")});
    QRandomGenerator rng(19);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(rng, pieces, 16);
        const QString html = renderInline(text, &context);
        // A typed U+0001 survives into the output, where it would look like the delimiter of a
        // leftover placeholder, so such texts skip this check.
        if (!text.contains(u'\u0001')) {
            const auto problem = testing::findMarkupProblem(html);
            ASSERT_FALSE(problem) << text.toStdString() << " -> " << html.toStdString() << ": "
                                  << problem->toStdString();
        }
        // The token is new for each call, so a placeholder left in the output would make the two
        // results differ. This check also covers the texts that contain U+0001.
        ASSERT_EQ(renderInline(text, &context), html) << text.toStdString();
    }
}

TEST(MarkdownInlineRenderer, ManyThreadsRenderTheSameResults)
{
    // One text that touches emphasis, code, links, images, math, DOIs, PubMed identifiers and
    // strikethrough, so that the threads run through all of these together.
    const QString text = QStringLiteral("**a** `c` [l](u) ![i](p.png) $m$ doi:10.1000/1 PMID: 2 ~~d~~");
    const QString expected = renderInline(text);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The workers only count differences, and the single expectation runs on the main thread
        // after joining. The lambda refers to locals of the test, so the threads must be joined
        // before those go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (renderInline(text) != expected)
                    ++mismatches;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace lumaroo::MarkdownRenderer
