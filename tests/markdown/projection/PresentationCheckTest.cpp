/*
 * Tests the check that decides whether an edit left the presentation outside an affected range as
 * it was. A projection of the old source is asked about a patch, its replacement and a projection
 * of the new source. Most cases go through a table that builds both from text. The rest alter runs
 * or blocks by hand to reach states that the builder does not give.
 */
#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Projection = MarkdownVisualProjection;
using Range = ProjectionRange;

// Applies the edit to a copy, in source offsets, so the new projection is built from just the text
// that the patch describes. A range of length 0 inserts.
QString patched(const QString& source, Range range, const QString& replacement)
{
    QString result = source;
    result.replace(range.location, range.length, replacement);
    return result;
}

TEST(PresentationCheck, ComparesEverythingOutsideTheAffectedRange)
{
    struct Case {
        QString source;
        Range affected;
        Range patch;
        QString replacement;
        bool allowsMarkupChangeInside;
        bool preserves;
        const char* what;
    };
    // In the first case the inserted item turns the untouched "2. b" into the third one, and its
    // new number is accepted. Affected range and patch are separate: in "a\n**b**" the patch at 2
    // lies behind the range {0, 1}, so the change is refused. Without the markup flag even one
    // letter replaced inside backticks fails, although the text stays code.
    const QList<Case> cases{
        {"1. a\n2. b\n", {0, 5}, {0, 0}, "1. x\n", true, true, "a renumbered marker after the range"},
        {"A **bold** and [link](x.md).\n\n- a", {30, 3}, {33, 0}, "b", false, true, "markup kept after a patch"},
        {"A **bold** word", {0, 15}, {0, 0}, "**", false, false, "an unbalanced delimiter spoils the bold"},
        {"A **bold** word", {0, 15}, {0, 0}, "**", true, true, "the bold may change inside the range"},
        {"A `code` x", {0, 10}, {3, 1}, "o", false, false, "a patch inside inline code"},
        {"A `code` x", {0, 10}, {3, 1}, "o", true, true, "inline code may change inside the range"},
        {"plain\n", {0, 5}, {2, 0}, "x", false, true, "typing in the affected line"},
        {"plain\n\nnext", {0, 5}, {2, 0}, "\n\n", false, true, "new blocks inside the range"},
        {"a\n**b**", {0, 1}, {2, 0}, "x", false, false, "a change in a block outside the range"},
        {"a\n```\nb\n```", {0, 1}, {1, 0}, "\n```", false, false, "a fence that turns the rest into code"},
    };
    for (const Case& c : cases) {
        const Projection old(c.source);
        const Projection fresh(patched(c.source, c.patch, c.replacement));
        // The old projection is the one asked; affected range and patch are both offsets in its
        // source.
        EXPECT_EQ(old.preservesPresentation(c.affected, c.patch, c.replacement, fresh, c.allowsMarkupChangeInside),
                  c.preserves)
            << c.what;
    }
}

TEST(PresentationCheck, FailsAtOnceOnAWrongLength)
{
    const Projection old(QStringLiteral("a"));
    const Projection fresh(QStringLiteral("ab"));
    // One unit plus the two of "xy" makes 3, but the new source has 2, so the answer is false even
    // with markup changes allowed. With "b" the sum is 2 and fits.
    EXPECT_FALSE(old.preservesPresentation({0, 1}, {1, 0}, QStringLiteral("xy"), fresh, true));
    EXPECT_TRUE(old.preservesPresentation({0, 1}, {1, 0}, QStringLiteral("b"), fresh, true));
}

TEST(PresentationCheck, OnlyOrderedDisplayMarkersMayBeRenumbered)
{
    // Accepted are digits, a dot and one space, optionally followed by a box with its own space.
    // Missing digits, a second space or a box without the space after it are refused.
    EXPECT_TRUE(Projection::isOrderedDisplayMarker(QStringLiteral("2. ")));
    EXPECT_TRUE(Projection::isOrderedDisplayMarker(QStringLiteral(u"10. ☑ ")));
    EXPECT_TRUE(Projection::isOrderedDisplayMarker(QStringLiteral(u"3. ☐ ")));
    EXPECT_FALSE(Projection::isOrderedDisplayMarker(QStringLiteral("2) ")));
    EXPECT_FALSE(Projection::isOrderedDisplayMarker(QStringLiteral(". ")));
    EXPECT_FALSE(Projection::isOrderedDisplayMarker(QStringLiteral("2.  ")));
    EXPECT_FALSE(Projection::isOrderedDisplayMarker(QStringLiteral(u"2. ☐")));

    // The builder always shows ".", so a marker written with ")" is tried on projections changed by hand.
    const Projection old(QStringLiteral("1. a\n2. b\n"));
    const Projection fresh(QStringLiteral("1. x\n1. a\n2. b\n"));
    // With dots the renumbering passes. This has to hold first, so that the refusal at the end can
    // be put down to the parentheses.
    ASSERT_TRUE(old.preservesPresentation({0, 5}, {0, 0}, QStringLiteral("1. x\n"), fresh, true));
    Projection renumberedWithParen = fresh;
    Projection oldWithParen = old;
    // Both sides are changed, so the markers still agree in style and differ in number alone.
    for (Projection* p : {&renumberedWithParen, &oldWithParen}) {
        // The runs are copied into a list, edited there and stored back as a new sequence.
        QList<Projection::Run> runs = p->runs.toList();
        for (Projection::Run& run : runs) {
            if (run.listMarkerText)
                run.listMarkerText->replace(u'.', u')');
        }
        p->runs = Projection::Runs(runs);
    }
    EXPECT_FALSE(
        oldWithParen.preservesPresentation({0, 5}, {0, 0}, QStringLiteral("1. x\n"), renumberedWithParen, true));
}

TEST(PresentationCheck, AnEmptyBlockAtTheRangeStartIsNotCompared)
{
    const Projection old(QStringLiteral("a\n"));
    ASSERT_FALSE(old.blocks.isEmpty());
    Projection withEmpty = old;
    Projection::Block empty = old.blocks.last();
    // Offset 2 is the end of "a\n", so the block covers no text and sits where the insertion will
    // happen.
    empty.sourceRange = {2, 0};
    empty.displayRange = {old.displayUTF16Count, 0};
    withEmpty.blocks = Projection::Blocks(old.blocks.toList() << empty);
    const Projection fresh(QStringLiteral("a\nb"));
    EXPECT_TRUE(withEmpty.preservesPresentation({2, 0}, {2, 0}, QStringLiteral("b"), fresh, true));
    // Here the range covers the "a" alone. The empty block and the insertion at 2 now lie outside
    // it, and the same edit is refused.
    EXPECT_FALSE(withEmpty.preservesPresentation({0, 1}, {2, 0}, QStringLiteral("b"), fresh, true));
}

} // namespace
} // namespace lumaroo
