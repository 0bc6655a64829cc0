/*
 * Checks how Markdown that stays visible as source is classed, split into line kinds and marked
 * with inline roles, and that answers from a used cache equal freshly computed ones. Results are
 * first turned into short strings, so an expected presentation can be written as a plain list. The
 * earlier tests feed fixed texts through a projection, through a block built by hand or straight
 * into makeCachedBlock. The later ones keep one net over several passes, where order matters: a
 * full pass decides which blocks stay cached for the partial passes after it.
 */
#include "ProjectionTestSupport.h"
#include "support/RandomMarkdownDocument.h"

#include "markdown/projection/MarkdownVisualSafetyNet.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace lumaroo {
namespace {

using SafetyNet = MarkdownVisualSafetyNet;
using Kind = SafetyNet::Role::Kind;
using LineKind = SafetyNet::LineKind;

// A link carries its destination into the name, so a wrong target fails the comparison just as a
// wrong role does. A kind without a case here would come out as an empty string.
QString roleName(const SafetyNet::Role& role)
{
    switch (role.kind) {
    case Kind::link:
        return QStringLiteral("link(%1)").arg(role.destination);
    case Kind::marker:
        return QStringLiteral("marker");
    case Kind::strong:
        return QStringLiteral("strong");
    case Kind::italic:
        return QStringLiteral("italic");
    case Kind::strike:
        return QStringLiteral("strike");
    case Kind::code:
        return QStringLiteral("code");
    case Kind::math:
        return QStringLiteral("math");
    case Kind::footnoteReference:
        return QStringLiteral("footnote");
    case Kind::escapeBackslash:
        return QStringLiteral("escape");
    case Kind::alertMarker:
        return QStringLiteral("alert");
    }
    return {};
}

QString lineKindName(LineKind kind)
{
    // The enumerator's integer value is the index, so this order has to follow LineKind, and a
    // kind added there needs its name at the same position here.
    static const QStringList names{"code", "prose", "heading", "rule", "toc", "pipeRow", "list"};
    return names[int(kind)];
}

// "role 'text'" for every span, in order.
QStringList spans(const QString& text, const QList<SafetyNet::Span>& found)
{
    // The ranges are cut out of the given text, so it must be the string their offsets count in.
    // The order of the spans is kept and is part of what the tests compare.
    QStringList out;
    for (const SafetyNet::Span& span : found)
        out.append(roleName(span.role) + " '" + text.mid(span.range.location, span.range.length) + "'");
    return out;
}

// "kind qN" for every line, with the heading level and the marker text where there is one.
QStringList lines(const QString& text, const QList<SafetyNet::LinePresentation>& found)
{
    QStringList out;
    for (const SafetyNet::LinePresentation& line : found) {
        QString entry = lineKindName(line.kind) + " q" + QString::number(line.quoteDepth);
        // Level 0 means no heading and adds nothing; "## Title" gives "heading q0 h2".
        if (line.headingLevel)
            entry += " h" + QString::number(line.headingLevel);
        if (line.listMarkerRange)
            entry += " '" + text.mid(line.listMarkerRange->location, line.listMarkerRange->length) + "'";
        out.append(entry);
    }
    return out;
}

TEST(MarkdownVisualSafetyNet, AllExpressionsCompile)
{
    SafetyNet net;
    EXPECT_EQ(net.cachedBlockCount(), 0);
    // Without input the hash stays at its start value. The one-byte case then pins a single round
    // of mixing.
    EXPECT_EQ(SafetyNet::fnv1a({}), 0xcbf29ce484222325ULL);
    EXPECT_EQ(SafetyNet::fnv1a("a"), 0xaf63dc4c8601ec8cULL);
}

TEST(MarkdownVisualSafetyNet, ClassifiesSourceBlocks)
{
    struct Case {
        QString source;
        SafetyNet::BlockClass classification;
        QStringList lines;
        QStringList spans;
    };
    // The closing newline adds no fourth line to the expected lists. In the front matter case
    // "body" is absent from them, because the block ends with the second "---".
    const QList<Case> cases{
        {"```\ncode\n```\n",
         SafetyNet::BlockClass::code,
         {"code q0", "code q0", "code q0"},
         {"marker '```'", "marker '```'"}},
        {"$$\nx^2\n$$\n",
         SafetyNet::BlockClass::code,
         {"code q0", "code q0", "code q0"},
         {"marker '$$'", "marker '$$'"}},
        {"---\ntitle: x\n---\nbody\n",
         SafetyNet::BlockClass::code,
         {"code q0", "code q0", "code q0"},
         {"marker '---'", "marker '---'"}},
    };
    for (const Case& c : cases) {
        // A net for each case keeps blocks cached by an earlier case out of the result.
        SafetyNet net;
        const MarkdownVisualProjection projection(c.source);
        const QList<SafetyNet::BlockPresentation> found =
            net.blockPresentations(projection.source, projection.displayText, projection.blocks);
        // Stops the test before first() would be called on an empty list.
        ASSERT_FALSE(found.isEmpty()) << qPrintable(ProjectionTestSupport::dump(projection));
        const SafetyNet::BlockPresentation& first = found.first();
        // Each source opens with the block under test, so blocks[0] and the first presentation
        // describe the same piece of text.
        const QString text = projection.source.sliced(projection.blocks[0].sourceRange.location,
                                                      projection.blocks[0].sourceRange.length);
        EXPECT_EQ(first.classification, c.classification) << qPrintable(c.source);
        EXPECT_EQ(lines(text, first.lines), c.lines) << qPrintable(c.source);
        EXPECT_EQ(spans(text, first.spans), c.spans) << qPrintable(c.source);
    }
}

TEST(MarkdownVisualSafetyNet, MathAndFrontMatterClasses)
{
    SafetyNet net;
    // Builds one block over the whole text and uses that text as source and display alike. This
    // lets a test pair any text with any fallback reason, without depending on what the projection
    // builder would produce.
    const auto classOf = [&](const QString& text, const QString& reason) {
        MarkdownVisualProjection::Block block;
        block.kind = MarkdownVisualProjection::BlockKind::source;
        block.sourceRange = {0, text.size()};
        block.displayRange = {0, text.size()};
        block.fallbackReason = reason;
        return net.blockPresentations(text, text, MarkdownVisualProjection::Blocks({block})).first().classification;
    };
    // The reason alone does not make a block code. Dollar pairs around some content do, on one
    // line or several, while "$$$$" with nothing between them and inline math after text stay
    // prose.
    EXPECT_EQ(classOf("$$\nx\n$$", "math-source"), SafetyNet::BlockClass::code);
    EXPECT_EQ(classOf("$$x^2$$", "math-source"), SafetyNet::BlockClass::code);
    EXPECT_EQ(classOf("$$$$", "math-source"), SafetyNet::BlockClass::prose);
    EXPECT_EQ(classOf("text $x$", "math-source"), SafetyNet::BlockClass::prose);

    // Front matter that is not the block's exact range is prose, and keyed apart from the real front matter.
    const QString text = QStringLiteral("---\na: b\n---\n");
    EXPECT_EQ(classOf(text, "front-matter"), SafetyNet::BlockClass::code);
    const QString shifted = QStringLiteral("x\n") + text;
    MarkdownVisualProjection::Block block;
    block.kind = MarkdownVisualProjection::BlockKind::source;
    // The two units of "x\n" push the same text to offset 2, so content and reason match the call
    // before and the position is what differs.
    block.sourceRange = {2, text.size()};
    block.displayRange = {2, text.size()};
    block.fallbackReason = QStringLiteral("front-matter");
    EXPECT_EQ(
        net.blockPresentations(shifted, shifted, MarkdownVisualProjection::Blocks({block})).first().classification,
        SafetyNet::BlockClass::prose);
    // One zero code for each of the three front matter lines; the key holds a hash of these codes
    // beside the hash of the text.
    const QByteArray noCodes(3, 0);
    EXPECT_TRUE(
        net.isCached({"front-matter", 0, text.size(), SafetyNet::fnv1a(text.toUtf8()), SafetyNet::fnv1a(noCodes)}));
    // This key differs from the one above in its second field alone, so the miss shows that this
    // field takes part in the lookup.
    EXPECT_FALSE(
        net.isCached({"front-matter", 1, text.size(), SafetyNet::fnv1a(text.toUtf8()), SafetyNet::fnv1a(noCodes)}));
}

TEST(MarkdownVisualSafetyNet, LinesAndInlineSpans)
{
    struct Case {
        QString text;
        QString reason;
        QStringList lines;
        QStringList spans;
    };
    // With a quote reason, lines lacking ">" inherit the depth above them; with an empty reason
    // they fall back to 0. Nine ">" signs count as no quote at all. Spans are not listed in text
    // order throughout: code comes before the strong text around it, so the "**" inside backticks
    // cannot close the bold, and math comes before an earlier footnote. Parentheses in a link
    // target may nest, but 34 levels yield no span. U+2028 does not start a new line.
    const QList<Case> cases{
        {"> [!WARNING] careful", "complex-quote-source", {"prose q1"}, {"marker '> '", "alert '[!WARNING]'"}},
        {"> [!warning] careful", "complex-quote-source", {"prose q1"}, {"marker '> '", "alert '[!warning]'"}},
        {">> a\nlazy\nmore", "complex-quote-source", {"prose q2", "prose q2", "prose q2"}, {"marker '>> '"}},
        {"> a\nlazy", "quote-source", {"prose q1", "prose q1"}, {"marker '> '"}},
        {">> a\nlazy", "", {"prose q2", "prose q0"}, {"marker '>> '"}},
        {">>>>>>>>> nine", "complex-quote-source", {"prose q0"}, {}},
        {"- [x] done", "", {"list q0 '- [x] '"}, {"marker '- [x] '"}},
        {"a | b | c", "", {"pipeRow q0"}, {"marker '|'", "marker '|'"}},
        {"## Title *it*", "", {"heading q0 h2"}, {"marker '## '", "marker '*'", "italic 'it'", "marker '*'"}},
        {"---", "", {"rule q0"}, {"marker '---'"}},
        {"[TOC]", "", {"toc q0"}, {"marker '[TOC]'"}},
        {"a `x` b", "", {"prose q0"}, {"marker '`'", "code 'x'", "marker '`'"}},
        {"\\*not*", "", {"prose q0"}, {"escape '\\'"}},
        {"**a `**` b**",
         "",
         {"prose q0"},
         {"marker '`'", "code '**'", "marker '`'", "marker '**'", "strong 'a `**` b'", "marker '**'"}},
        {"[l](a(b)c)", "", {"prose q0"}, {"marker '['", "link(a(b)c) 'l'", "marker '](a(b)c)'"}},
        {"[l](" + QString(34, u'(') + "x" + QString(34, u')') + ")", "", {"prose q0"}, {}},
        {"![alt](p.png)", "", {"prose q0"}, {"marker '!['", "marker ']('", "marker ')'"}},
        {"see [^1] and $x$",
         "",
         {"prose q0"},
         {"marker '$'", "math 'x'", "marker '$'", "marker '[^'", "footnote '1'", "marker ']'"}},
        {"[^n]: note", "", {"prose q0"}, {"marker '[^n]:'"}},
        {"~~gone~~", "", {"prose q0"}, {"marker '~~'", "strike 'gone'", "marker '~~'"}},
        {"[**b**](u)",
         "",
         {"prose q0"},
         {"marker '['", "link(u) '**b**'", "marker '**'", "strong 'b'", "marker '**'", "marker '](u)'"}},
        {"a\u2028b", "", {"prose q0"}, {}},
    };
    SafetyNet net;
    for (const Case& c : cases) {
        // No case has more than three lines, so eight zero codes are enough for each, and the
        // surplus codes produce no extra lines. Calling makeCachedBlock directly fixes class and
        // reason without a projection.
        const SafetyNet::CachedBlock block =
            net.makeCachedBlock(c.text, SafetyNet::BlockClass::prose, c.reason, QList<quint8>(8, 0));
        EXPECT_EQ(lines(c.text, block.lines()), c.lines) << qPrintable(c.text);
        EXPECT_EQ(spans(c.text, block.spans()), c.spans) << qPrintable(c.text);
    }

    // A code line between lazy lines resets the carried depth.
    const QString quoted = QStringLiteral(">> a\ncode\nlazy");
    // There is one code per line, and the 2 makes the middle line code. In the table above, three
    // prose lines with this reason all keep depth 2; here the last one starts again at 0.
    const SafetyNet::CachedBlock block =
        net.makeCachedBlock(quoted, SafetyNet::BlockClass::prose, "complex-quote-source", {0, 2, 0});
    EXPECT_EQ(lines(quoted, block.lines()), (QStringList{"prose q2", "code q0", "prose q0"}));
}

TEST(MarkdownVisualSafetyNet, PartialPassesReuseTheLastFullPass)
{
    SafetyNet net;
    const QString first = QStringLiteral("```\na\n```\n\ntext\n\n```\nb\n```\n");
    const MarkdownVisualProjection p(first);
    // The paragraph between the fences gets no presentation, which leaves two entries for the
    // document.
    const auto full = net.blockPresentations(p.source, p.displayText, p.blocks);
    ASSERT_EQ(full.size(), 2);
    EXPECT_EQ(net.cachedBlockCount(), 2);
    // The range counts display units, and the first two lie within the first fence. The count
    // checked below stays at 2, so a partial pass does not drop the block it skipped.
    const auto partial = net.blockPresentations(p.source, p.displayText, p.blocks, ProjectionRange{0, 2});
    ASSERT_EQ(partial.size(), 1);
    EXPECT_EQ(partial.first(), full.first());
    EXPECT_EQ(net.cachedBlockCount(), 2);

    // A full pass without the second block drops it.
    const MarkdownVisualProjection q(QStringLiteral("```\na\n```\n\ntext\n"));
    // The first fence has the same text as before; the second is gone from the document, and its
    // entry goes with it.
    EXPECT_EQ(net.blockPresentations(q.source, q.displayText, q.blocks).size(), 1);
    EXPECT_EQ(net.cachedBlockCount(), 1);
}

TEST(MarkdownVisualSafetyNet, CachedResultsEqualFreshOnes)
{
    // This net lives through all the seeds, so blocks left from earlier documents could be
    // mistaken for current ones. Each comparison net below starts empty.
    SafetyNet warm;
    for (quint32 seed = 1; seed <= 60; ++seed) {
        // The seed fixes the document, so a failing one can be produced again.
        QRandomGenerator random(seed);
        const MarkdownVisualProjection p(ProjectionTestSupport::randomDocument(random, false));
        const auto cached = warm.blockPresentations(p.source, p.displayText, p.blocks);
        SafetyNet fresh;
        EXPECT_EQ(cached, fresh.blockPresentations(p.source, p.displayText, p.blocks))
            << qPrintable(ProjectionTestSupport::visible(p.source));
        // The warm net answers this right after its full pass over the same document, while the
        // new net has had no full pass to build on.
        const ProjectionRange half{0, p.displayUTF16Count / 2};
        SafetyNet freshPartial;
        EXPECT_EQ(warm.blockPresentations(p.source, p.displayText, p.blocks, half),
                  freshPartial.blockPresentations(p.source, p.displayText, p.blocks, half));
    }
}

// A part of the display is read from the renderer's state the projection kept at each block, without the document
// before it: every block comes out as the whole document's reading presents it, also where a fence or front matter
// opens far above.
TEST(MarkdownVisualSafetyNet, APartOfAProjectionIsPresentedAsTheWholeReadingPresentsIt)
{
    for (quint32 seed = 1; seed <= 80; ++seed) {
        QRandomGenerator random(seed);
        QString source = ProjectionTestSupport::randomDocument(random, false);
        // Seeds 4, 8 and so on up to 80 get front matter, 20 of the 80 documents.
        if (seed % 4 == 0)
            source.prepend(QStringLiteral("---\ntitle: x\n---\n\n"));
        const MarkdownVisualProjection p(source);
        SafetyNet whole;
        const QList<SafetyNet::BlockPresentation> expected =
            whole.blockPresentations(p.source, p.displayText, p.blocks);
        // This net is never given the whole document in one pass, so each piece has to come from
        // the projection and the requested range.
        SafetyNet parts;
        QList<SafetyNet::BlockPresentation> pieced;
        for (const MarkdownVisualProjection::Block& block : p.blocks) {
            // Other kinds and blocks without display text are skipped, so the equality below also
            // states that the whole reading has no presentation for them.
            if (block.kind == MarkdownVisualProjection::BlockKind::source && block.displayRange.length > 0)
                pieced += parts.blockPresentations(p, block.displayRange);
        }
        EXPECT_EQ(pieced, expected) << qPrintable(ProjectionTestSupport::visible(source));
        // The range takes no account of block edges: 100 display units give 33 up to 66, which may
        // start or end inside a block.
        const ProjectionRange middle{p.displayUTF16Count / 3, p.displayUTF16Count / 3};
        EXPECT_EQ(parts.blockPresentations(p, middle),
                  SafetyNet().blockPresentations(p.source, p.displayText, p.blocks, middle));
    }
}

} // namespace
} // namespace lumaroo
