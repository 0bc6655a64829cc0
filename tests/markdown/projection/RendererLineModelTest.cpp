#include "markdown/projection/RendererLineModel.h"

#include "support/RandomMarkdownDocument.h"
#include "markdown/syntax/FrontMatter.h"

#include <QRandomGenerator>

#include <ostream>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::VisualProjection;

namespace lumaroo::VisualProjection {

void PrintTo(const RendererReadState& s, std::ostream* os)
{
    *os << "{fence " << s.fence << ", front matter left " << s.frontMatterLinesLeft << ", flags " << s.math
        << s.paragraphOpen << s.inList << s.inQuote << s.inTable << s.footnoteMath << s.continuingFootnote << "}";
}

} // namespace lumaroo::VisualProjection

namespace {

// One letter per flag and line: c code, f footnote, i indented code, p follows a paragraph, "-" for none.
QStringList flags(const QString& source)
{
    const QList<ProjectionRange> lines = sourceLines(source);
    QStringList result;
    for (const MarkdownVisualProjection::RendererLine& line : rendererLines(source, lines)) {
        QString f;
        if (line.code)
            f += u'c';
        if (line.footnote)
            f += u'f';
        if (line.indentedCode)
            f += u'i';
        if (line.followsParagraph)
            f += u'p';
        result.append(f.isEmpty() ? QStringLiteral("-") : f);
    }
    return result;
}

// Sources where the renderer's reading carries something unusual from line to line.
const QStringList hostileFixtures = {
    QStringLiteral("---\ntitle: x\n---\nbody\n"),
    QStringLiteral("---\n```\n$$\n---\nafter\n"),
    QStringLiteral(u"---\nkey: a\u2028```\n---\ncode?\n"),
    QStringLiteral("---\r\ntitle: x\r\n...\r\n# h\r\n"),
    QStringLiteral("---\nnever closed\n```\n"),
    QStringLiteral("```\n~~~\n```\nafter\n"),
    QStringLiteral("````md\n```\n````\nafter\n"),
    QStringLiteral("~~~~\n~~~\n~~~~~\nafter\n"),
    QStringLiteral("``` a ` b\nnot a fence\n"),
    QStringLiteral("   ```\n    ```\n```\n"),
    QStringLiteral("$$\nx\n\n$$\nafter\n"),
    QStringLiteral("text\n    $$\nx\n$$\n"),
    QStringLiteral("\n    $$\nx\n$$\nafter\n"),
    QStringLiteral("$$x$$\n$$\n"),
    QStringLiteral("[^1]: note\n    more\n\tstill\nafter\n"),
    QStringLiteral("[^1]: note\n    ```\n    more\nafter\n```\n"),
    QStringLiteral("[^a]: x\n    $$\n$$\ny\n$$\n"),
    QStringLiteral("```\n[^1]: in code\n    more\n```\n"),
    QStringLiteral("cr\rsplit\r\n```\r\ncode\r\n```\r\n"),
    QStringLiteral(u"x\u2028```\ny\n```\u2029after\n"),
    QStringLiteral(u"a\u0085$$\nb\n$$\u0085c\n"),
    QStringLiteral(u"[^1]: a\u2028    b\u0085[^2]: c\n    d\n"),
    QStringLiteral("| a | b |\n|---|---|\n    x\n| 1 | 2 |\n\n    code\n"),
    QStringLiteral("- a\n    b\n1. c\n2) d\n\n    code\n"),
    QStringLiteral("para\n2. no\n1. yes\n    x\n"),
    QStringLiteral("> q\n    x\n>\n\n    code\n"),
    QStringLiteral("\n"),
    QStringLiteral("no line feed"),
};

// A random mix of the fixtures, so that their states meet each other.
QString hostileDocument(QRandomGenerator& random)
{
    QString text;
    const int count = 1 + int(random.bounded(6));
    for (int k = 0; k < count; ++k)
        text += hostileFixtures[random.bounded(qsizetype(hostileFixtures.size()))];
    if (random.bounded(2) == 0 && text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The reading as a whole, against the old entry points and against every resumed reading of a suffix.
void expectConsistentReading(const QString& source)
{
    SCOPED_TRACE(source.toStdString());
    const QList<ProjectionRange> lines = sourceLines(source);
    const RendererReading reading = readRenderer(source, lines);
    ASSERT_EQ(reading.lines, rendererLines(source, lines));
    ASSERT_EQ(reading.statesAtLineStarts.size(), lines.size());
    EXPECT_EQ(reading.statesAtLineStarts.first(), RendererReadState());
    EXPECT_EQ(reading.end.isOutsideCodeAndMath(), rendererEndsOutsideCodeAndMath(source));

    // Cut inside the front matter, a prefix is no longer a document with front matter, so its reading is not the
    // whole document's; everywhere else the two agree.
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(source);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype start = lines[i].location;
        if (frontMatter && start > 0 && start < frontMatter->range.end())
            continue;
        EXPECT_EQ(reading.statesAtLineStarts[i].isOutsideCodeAndMath(),
                  rendererEndsOutsideCodeAndMath(QStringView(source).first(start)))
            << "line " << i;
    }

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const RendererReading resumed = readRenderer(source, lines.sliced(i), reading.statesAtLineStarts[i]);
        EXPECT_EQ(resumed.lines, reading.lines.sliced(i)) << "from line " << i;
        EXPECT_EQ(resumed.statesAtLineStarts, reading.statesAtLineStarts.sliced(i)) << "from line " << i;
        EXPECT_EQ(resumed.end, reading.end) << "from line " << i;
    }
}

} // namespace

TEST(RendererLineModel, FlagsFollowTheRenderersReading)
{
    struct Case {
        const char16_t* source;
        QStringList expected;
    } cases[] = {
        {u"```\ncode\n```\nafter", {"c", "c", "c", "-"}},
        {u"$$\nx\n\n$$\nafter", {"c", "c", "c", "c", "-"}},
        {u"text\n    more", {"-", "p"}},
        {u"\n    code", {"-", "i"}},
        {u"- item\n\n    code", {"-", "-", "-"}},
        {u"[^1]: note\n    more\nnext", {"f", "f", "-"}},
        {u"---\ntitle: x\n---\nbody", {"c", "c", "c", "-"}},
        {u"[^1]: a\u2028[^2]: b\nx\u2028[^3]: c", {"f", "-"}},
        {u"a\n1. b\nc", {"-", "p", "-"}},
        {u"a\n2. b\nc", {"-", "p", "p"}},
        {u"| a | b |\n    x", {"-", "-"}},
        {u"> q\n    x", {"-", "-"}},
        {u"    ```\nx", {"i", "-"}},
        {u"[^1]: a\n\tb\n    c\nd", {"f", "f", "f", "-"}},
        // An indented fence after a footnote belongs to it and opens nothing.
        {u"[^1]: note\n    ```\n    more\nafter", {"f", "f", "f", "-"}},
        {u"~~~~\n~~~\n~~~~~\nx", {"c", "c", "c", "-"}},
        {u"a\n1.\nb", {"-", "p", "p"}},
        {u"text\n    $$\nx\n$$\ny", {"-", "cp", "c", "c", "-"}},
        // The footnote reading toggles math at any "$$", the block reading not at indented code: they disagree
        // from the indented "$$" on.
        {u"\n    $$\n[^1]: x\n    $$\n[^2]: y", {"-", "i", "-", "cp", "cf"}},
        // The front matter is counted in the renderer's lines, not in source lines.
        {u"---\nk: a\u2028b\n---\nx", {"c", "c", "c", "-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flags(QString::fromUtf16(c.source)), c.expected) << QString::fromUtf16(c.source).toStdString();
}

TEST(RendererLineModel, SourceLinesEndAtLineFeedsOnly)
{
    EXPECT_EQ(sourceLines(u""), (QList<ProjectionRange>{{0, 0}}));
    EXPECT_EQ(sourceLines(u"a\r\nb\n"), (QList<ProjectionRange>{{0, 3}, {3, 2}, {5, 0}}));
    EXPECT_EQ(sourceLines(u"a\u2028b"), (QList<ProjectionRange>{{0, 3}}));
}

TEST(RendererLineModel, OpenFencesAndMathAreVisibleAtTheEnd)
{
    EXPECT_TRUE(rendererEndsOutsideCodeAndMath(u"text\n```\ncode\n```\n"));
    EXPECT_FALSE(rendererEndsOutsideCodeAndMath(u"text\n```\ncode\n"));
    EXPECT_FALSE(rendererEndsOutsideCodeAndMath(u"x\u2028```\n"));
    EXPECT_FALSE(rendererEndsOutsideCodeAndMath(u"$$\nx\n"));
}

TEST(RendererLineModel, HostileFixturesReadTheSameWholeAndResumed)
{
    for (const QString& source : hostileFixtures)
        expectConsistentReading(source);
    QRandomGenerator random(55);
    for (int k = 0; k < 400; ++k)
        expectConsistentReading(hostileDocument(random));
}

TEST(RendererLineModel, RandomDocumentsReadTheSameWholeAndResumed)
{
    QRandomGenerator random(12);
    for (int k = 0; k < 600; ++k)
        expectConsistentReading(ProjectionTestSupport::randomDocument(random, k % 3 == 0));
}

// What an update relies on: once its reading reaches the old reading's state at a line, the rest of the document
// reads as before. Two documents that share a tail stand for the text before and after an edit; cutting them at
// random lines lets the edit end inside fences, math, footnotes and front matter.
TEST(RendererLineModel, EqualStatesReadASharedTailIdentically)
{
    QRandomGenerator random(7);
    const auto document = [&](int k) {
        QString text = k % 2 == 0 ? hostileDocument(random) : ProjectionTestSupport::randomDocument(random, false);
        if (!text.endsWith(u'\n'))
            text += u'\n';
        return text;
    };
    const auto randomLineStart = [&](const QString& text) {
        const QList<ProjectionRange> lines = sourceLines(text);
        return lines[random.bounded(qsizetype(lines.size()))].location;
    };
    int equalStates = 0;
    for (int k = 0; k < 3000; ++k) {
        const QString a = document(k), b = document(k + 1), c = document(k);
        const QString before = a.first(randomLineStart(a)), after = b.first(randomLineStart(b));
        const QString tail = c.sliced(randomLineStart(c));
        const qsizetype tailLineCount = sourceLines(tail).size();
        const RendererReading oldReading = readRenderer(before + tail, sourceLines(before + tail));
        const RendererReading newReading = readRenderer(after + tail, sourceLines(after + tail));
        const qsizetype oldStart = oldReading.lines.size() - tailLineCount;
        const qsizetype newStart = newReading.lines.size() - tailLineCount;
        if (oldReading.statesAtLineStarts[oldStart] != newReading.statesAtLineStarts[newStart])
            continue;
        ++equalStates;
        SCOPED_TRACE((before + tail).toStdString() + "\n=== against ===\n" + (after + tail).toStdString());
        EXPECT_EQ(oldReading.lines.sliced(oldStart), newReading.lines.sliced(newStart));
        EXPECT_EQ(oldReading.statesAtLineStarts.sliced(oldStart), newReading.statesAtLineStarts.sliced(newStart));
        EXPECT_EQ(oldReading.end, newReading.end);
    }
    // Most pairs end outside every block; the comparison must not pass for want of cases.
    EXPECT_GT(equalStates, 200);
}

TEST(RendererLineModel, TheFrontMatterIsCarriedAsLinesLeftToRead)
{
    const QString source = QStringLiteral("---\n```\n---\n```\ncode\n");
    const QList<ProjectionRange> lines = sourceLines(source);
    const RendererReading reading = readRenderer(source, lines);
    // The fence-like line inside the front matter opens nothing; the one after it opens a fence left open.
    EXPECT_EQ(flags(source), (QStringList{"c", "c", "c", "c", "c", "c"}));
    EXPECT_FALSE(reading.end.isOutsideCodeAndMath());
    EXPECT_TRUE(reading.statesAtLineStarts[2].isOutsideCodeAndMath());
    // The text before that line alone has no closed front matter, so it reads its "```" as a fence.
    EXPECT_FALSE(rendererEndsOutsideCodeAndMath(QStringView(source).first(lines[2].location)));
    EXPECT_FALSE(reading.statesAtLineStarts[4].isOutsideCodeAndMath());

    // Resumed inside the block, the reading still treats its closing line as front matter, without the text before.
    const RendererReading resumed = readRenderer(source, lines.sliced(2), reading.statesAtLineStarts[2]);
    EXPECT_EQ(resumed.lines, reading.lines.sliced(2));
    EXPECT_EQ(resumed.end, reading.end);

    // A default state is a document's start, wherever the first line stands: it looks for front matter there.
    const QString later = QStringLiteral("text\n") + source;
    const RendererReading fromLine1 = readRenderer(later, sourceLines(later).sliced(1));
    EXPECT_EQ(fromLine1.lines, reading.lines);
}
