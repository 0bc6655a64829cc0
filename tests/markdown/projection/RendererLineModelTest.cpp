#include "markdown/projection/RendererLineModel.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::VisualProjection;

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
