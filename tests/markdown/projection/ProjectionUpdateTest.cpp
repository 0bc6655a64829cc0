/*
 * Checks that applying a patch to a projection gives the same result as projecting the patched
 * text from scratch, whichever route the update took. typing builds patches whose expected text is
 * read from the source; outcome applies one, compares it with a fresh build and condenses the
 * route into a string for the case table. The other tests pin the exact ranges of one local
 * update, a deletion whose effect reaches past the edited line, the refusal of malformed patches,
 * and the line lookup at and beyond the ends of a text.
 */
#include "document/history/DocumentTransactionError.h"
#include "markdown/projection/LineContext.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

using namespace lumaroo;

namespace {

using Projection = MarkdownVisualProjection;
using Update = Projection::Update;
using Error = Projection::ProjectionError;

DocumentTextPatch typing(const QString& source, qsizetype at, const QString& text, qsizetype replacing = 0)
{
    // Cutting the expected text from the source itself means the patch matches what it replaces.
    // The range must lie inside the source; with replacing at 0 the patch is a pure insertion.
    return DocumentTextPatch{{at, replacing}, source.sliced(at, replacing), text};
}

// How the update went: "local a..b -> a..c" with the block ranges, or the full rebuild's reason.
QString outcome(const QString& source, const DocumentTextPatch& patch)
{
    const Projection p(source);
    const Update u = p.applying(patch);
    QString newSource = source;
    newSource.replace(patch.range.location, patch.range.length, patch.replacementText);
    // A non-fatal check, so the route is still returned and compared when the projections differ.
    EXPECT_TRUE(u.projection == Projection(newSource)) << source.toStdString();
    if (!u.usedLocalProjection)
        return u.fullRebuildReason.value_or(QStringLiteral("?"));
    return QStringLiteral("local %1..%2 -> %3..%4")
        .arg(u.oldBlockRange.lowerBound)
        .arg(u.oldBlockRange.upperBound)
        .arg(u.newBlockRange.lowerBound)
        .arg(u.newBlockRange.upperBound);
}

} // namespace

TEST(ProjectionUpdate, TypingInAParagraphLineReprojectsThatLine)
{
    // The third line starts at source offset 8 and is 29 units long with its line feed, so offset
    // 12 falls inside "long". In the display it starts at 6, because the heading loses its "# ".
    // One typed unit makes it 30, which is both the reparsed count and the new display length.
    const QString source = QStringLiteral("# Head\n\nA long plain paragraph line.\nNext line\n");
    const Projection p(source);
    const Update u = p.applying(typing(source, 12, QStringLiteral("x")));
    EXPECT_TRUE(u.usedLocalProjection);
    // Block ranges are half-open: this is block 2 alone, after the heading and the blank line.
    EXPECT_EQ(u.oldBlockRange, (Projection::BlockIndexRange{2, 3}));
    EXPECT_EQ(u.newBlockRange, (Projection::BlockIndexRange{2, 3}));
    EXPECT_EQ(u.reparsedUTF16Count, 30);
    EXPECT_EQ(u.displayPatch.range, (DocumentTextRange{6, 29}));
    EXPECT_EQ(u.displayPatch.expectedText, QStringLiteral("A long plain paragraph line.\n"));
    EXPECT_EQ(u.displayPatch.replacementText, QStringLiteral("A loxng plain paragraph line.\n"));
    EXPECT_EQ(u.newDisplayRange, (ProjectionRange{6, 30}));
    EXPECT_FALSE(u.fullRebuildReason);

    // An empty patch still re-projects its line and replaces the line's display by the same text.
    const Update same = p.applying(typing(source, 12, QString()));
    EXPECT_TRUE(same.usedLocalProjection);
    EXPECT_EQ(same.displayPatch.expectedText, same.displayPatch.replacementText);
    EXPECT_EQ(same.projection, p);
}

TEST(ProjectionUpdate, WhichPathTakesAnEdit)
{
    // The rebuild cases change what a line is: removing the space turns "# Head" into "#Head", and
    // a colon turns "[^1] note" into a footnote definition. The two edits inside the front matter
    // both replace the space after "a:", but one lengthens the text and the other does not, and
    // they give different reasons.
    struct Case {
        const char16_t* source;
        qsizetype at, replacing;
        const char16_t* text;
        // Either a rebuild reason or the block ranges, spelled exactly as outcome writes them.
        const char16_t* expected;
    } cases[] = {
        {u"intro\n---\ntitle\n", 0, 0, u"---\n", u"front-matter-detection-changed"},
        {u"---\na: b\n---\nbody", 6, 1, u"bc", u"front-matter-detection-changed"},
        {u"---\na: b\n---\nbody", 6, 1, u"c", u"source-container-or-structural-boundary"},
        {u"a | b\nnext", 3, 0, u"|", u"source-container-or-structural-boundary"},
        {u"# Head\nnext", 1, 1, u"", u"source-container-or-structural-boundary"},
        {u"[^1] note\nnext", 4, 0, u":", u"source-container-or-structural-boundary"},
        {u"- item one\n- item two\n", 5, 0, u"x", u"local 0..1 -> 0..1"},
        {u"1. a\n1. b\n1. c\n", 8, 0, u"x", u"local 0..3 -> 0..3"},
        {u"text\n1. a\n1. b\n", 13, 0, u"x", u"source-container-or-structural-boundary"},
        {u"- a\n- b\n", 0, 1, u"*", u"local 0..2 -> 0..2"},
        {u"- a\n- b\n", 1, 0, u" ", u"local 0..2 -> 0..2"},
        {u"| a | b |\n|--|--|\n| 1 | 2 |", 2, 0, u"x", u"source-container-or-structural-boundary"},
        {u"```\ncode\n```\n", 5, 0, u"x", u"local 0..1 -> 0..1"},
        {u"> quoted line\n> more\n", 4, 0, u"x", u"local 0..2 -> 0..2"},
        {u"## Heading\n", 5, 0, u"x", u"local 0..1 -> 0..1"},
        {u"one two", 3, 1, u"\n", u"local 0..1 -> 0..2"},
        {u"one\ntwo\n\nthree", 3, 1, u" ", u"local 0..3 -> 0..2"},
        {u"one\ntwo", 3, 0, u"x", u"local 0..1 -> 0..1"},
        {u"one\ntwo", 3, 1, u"\n", u"local 0..2 -> 0..2"},
    };
    // The local cases show how far an edit reaches. Splitting "one two" makes one block into two,
    // 0..1 -> 0..2. Joining "one" and "two" before a blank line takes that blank block along, so
    // three blocks become two. Typing in one bullet item redoes that item alone, while typing in a
    // numbered item redoes the whole list.
    for (const Case& c : cases) {
        const QString source = QString::fromUtf16(c.source);
        EXPECT_EQ(outcome(source, typing(source, c.at, QString::fromUtf16(c.text), c.replacing)).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << source.toStdString() << " @" << c.at;
    }
}

TEST(ProjectionUpdate, DeletingTheLastParagraphBetweenAListAndIndentedTextEqualsAFullBuild)
{
    // With the paragraph gone only blank lines part the list from the indented line, which now continues the list
    // item and turns the list into source; an update that looked only at the blank region kept the list.
    const char16_t* sources[] = {
        u"- item\n\npara\n\n\tindented\n",
        u"- [ ] item\n\npara\n\n\tindented\n",
        u"1. item\n\npara\n\n  indented\n",
        u"- item\n\npara\n\n\tindented",
    };
    for (const char16_t* text : sources) {
        const QString source = QString::fromUtf16(text);
        SCOPED_TRACE(source.toStdString());
        // In the first source "para" starts at 8. The five units removed are the word and its line
        // feed, so the blank lines on both sides of it stay.
        const qsizetype para = source.indexOf(QStringLiteral("para\n"));
        const DocumentTextPatch patch = typing(source, para, QString(), 5);
        QString newSource = source;
        newSource.replace(para, 5, QString());
        const Projection fresh(newSource);
        const Update u = Projection(source).applying(patch);
        // Compared on its own first, so that a difference in the shown text can be told from one
        // in blocks or runs alone.
        EXPECT_EQ(u.projection.displayText, fresh.displayText);
        EXPECT_TRUE(u.projection == fresh);
    }
}

TEST(ProjectionUpdate, BadPatchesAreRefusedAndChangeNothing)
{
    const QString source = QStringLiteral(u"café 😀 text");
    const Projection p(source);
    const Projection before = p;
    // Maps the exception to a short name, and a patch that goes through to "accepted", so a
    // missing refusal fails with a readable value.
    const auto refusal = [&](const DocumentTextPatch& patch) -> QString {
        try {
            p.applying(patch);
        } catch (const Error& error) {
            return error.errorCase() == Error::Case::invalidRange ? QStringLiteral("invalidRange")
                                                                  : QStringLiteral("invalidScalarBoundary");
        } catch (const DocumentTransactionError& error) {
            return error.errorCase() == DocumentTransactionError::Case::unexpectedText
                       ? QStringLiteral("unexpectedText")
                       : QStringLiteral("other");
        }
        return QStringLiteral("accepted");
    };
    // The first three ranges start before the text, have a negative length, or run past the end at
    // 12. Their expected text is empty, yet the range is what gets reported.
    EXPECT_EQ(refusal({{-1, 1}, QString(), QString()}), u"invalidRange");
    EXPECT_EQ(refusal({{0, -1}, QString(), QString()}), u"invalidRange");
    EXPECT_EQ(refusal({{12, 2}, QString(), QString()}), u"invalidRange");
    // 😀 takes units 5 and 6, so offset 6 lies between its halves. The next patch starts correctly
    // at 5 but ends at 6; its expected text matches, leaving the cut pair as the only reason to
    // refuse.
    EXPECT_EQ(refusal({{6, 0}, QString(), QStringLiteral("x")}), u"invalidScalarBoundary");
    EXPECT_EQ(refusal({{5, 1}, source.sliced(5, 1), QString()}), u"invalidScalarBoundary");
    // "é" precomposed in the source, decomposed in the patch: equal after normalisation, but not the same text.
    EXPECT_EQ(refusal({{3, 1}, QStringLiteral(u"e\u0301"), QStringLiteral("e")}), u"unexpectedText");
    EXPECT_EQ(refusal({{0, 4}, QStringLiteral("cafe"), QString()}), u"unexpectedText");
    EXPECT_EQ(p, before);
}

TEST(ProjectionUpdate, LineContextReadsTheLineAroundAnOffset)
{
    using VisualProjection::lineContext;
    // The lines start at offsets 0, 7, 17 and 25, and the last one ends in a lone CR without a
    // line feed.
    const QString text = QStringLiteral("# Head\n| a | b |\n[^1]: x\ncr\r");
    EXPECT_TRUE(lineContext(text, 0).isHeadingLine);
    EXPECT_TRUE(lineContext(text, 6).isHeadingLine) << "the line feed belongs to the line it ends";
    EXPECT_FALSE(lineContext(text, 7).isHeadingLine);
    EXPECT_TRUE(lineContext(text, 7).hasTablePipes);
    EXPECT_EQ(lineContext(text, 7).tableCellCount, 2);
    // -1 marks a line that is no table row, as distinct from any real cell count.
    EXPECT_EQ(lineContext(text, 0).tableCellCount, -1);
    EXPECT_TRUE(lineContext(text, 20).isFootnoteLine);
    // An offset past the end reads the last line, the one with the CR, and a negative offset reads
    // the first line.
    EXPECT_TRUE(lineContext(text, 999).hasForeignLineBreak);
    EXPECT_FALSE(lineContext(text, -5).hasForeignLineBreak);
}
