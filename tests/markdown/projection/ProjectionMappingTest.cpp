/*
 * Tests how positions and ranges are carried between Markdown source and the text on display,
 * where syntax is hidden or replaced. Fixed sources are projected and their run edges probed in
 * both directions, including offsets that must be refused. The last tests cover where typing at
 * the end of the display goes in the source, and whether blocks cover the source without gaps.
 */
#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

using namespace lumaroo;

namespace {

using Projection = MarkdownVisualProjection;
using Range = ProjectionRange;
using Error = Projection::ProjectionError;

// Turns the thrown error into a value, so a test can compare its exact case; nullopt means that
// the range was mapped.
std::optional<Error::Case> sourceRangeError(const Projection& p, Range display)
{
    try {
        p.sourceRange(display);
    } catch (const Error& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

} // namespace

TEST(ProjectionMapping, EmptySourceAndEmptyValue)
{
    const Projection empty{QString()};
    EXPECT_EQ(empty.sourceRange({0, 0}), (Range{0, 0}));
    EXPECT_EQ(empty.sourceInsertionRange({0, 0}), (Range{0, 0}));
    EXPECT_EQ(empty.convertLocation(0, false), 0);
    EXPECT_TRUE(empty.runsIntersecting({0, 0}).isEmpty());
    EXPECT_TRUE(empty.blocksTileSource());
    EXPECT_EQ(empty.sourceBlockCount(), 0);

    // A default-constructed projection differs from one built on an empty string: it has no run to
    // map through, so even offset 0 is refused.
    const Projection noRuns;
    EXPECT_EQ(sourceRangeError(noRuns, {0, 0}), Error::Case::crossesSyntaxBoundary);
    EXPECT_THROW(noRuns.sourceInsertionRange({0, 0}), Error);
    EXPECT_THROW(noRuns.convertLocation(0, false), Error);
}

TEST(ProjectionMapping, RunEdgesOfStrongTextAndMarkers)
{
    // Source "a **bold** c": display "a bold c".
    const Projection p(QStringLiteral("a **bold** c"));
    ASSERT_EQ(p.displayText, QStringLiteral("a bold c"));
    // The hidden asterisks shift the word: "bold" is at 2 to 6 on display and at 4 to 8 in the
    // source.
    EXPECT_EQ(p.sourceRange({2, 4}), (Range{4, 4}));
    EXPECT_EQ(p.sourceRange({6, 0}), (Range{10, 0})) << "an empty range at the word's end starts the next run";
    EXPECT_EQ(p.sourceRange({3, 3}), (Range{5, 3})) << "a non-empty range ending there ends the word";
    EXPECT_EQ(p.convertLocation(3, false), 2) << "between the two opening asterisks";
    // Source offset 9 lies between the closing asterisks and collapses onto the end of the word on
    // display.
    EXPECT_EQ(p.convertLocation(9, true), 6);

    // "- [ ] task": the marker shows "• ☐ " (4 units) for "- [ ] " (6 units).
    const Projection task(QStringLiteral("- [ ] task"));
    // A marker can be mapped only as a whole, since its 4 display units have no unit-by-unit
    // partner in the 6 source units.
    EXPECT_EQ(sourceRangeError(task, {1, 2}), Error::Case::crossesSyntaxBoundary);
    EXPECT_EQ(task.sourceRange({0, 4}), (Range{0, 6}));
    EXPECT_EQ(task.sourceRange({4, 4}), (Range{6, 4}));
    // Towards the display, an offset inside the marker moves to its end, 4. The opposite direction
    // throws for an offset inside it, while 4 itself maps to 6.
    EXPECT_EQ(task.convertLocation(3, false), 4) << "inside the box's brackets";
    EXPECT_EQ(task.convertLocation(3, false, Projection::LocationDirection::sourceToDisplay), 4);
    EXPECT_THROW(task.convertLocation(2, false, Projection::LocationDirection::displayToSource), Error);
    EXPECT_EQ(task.convertLocation(4, false, Projection::LocationDirection::displayToSource), 6);
}

TEST(ProjectionMapping, AttachmentsMapTheirEdges)
{
    const Projection p(QStringLiteral("x ![alt](a.png) y\n| a | b |\n|--|--|"));
    // Display "x \uFFFC y\n\uFFFC".
    EXPECT_EQ(p.sourceRange({2, 1}), (Range{2, 13}));
    // The image takes 13 source units and one on display. For an offset inside it the second
    // argument picks the edge: false gives the start, true the end.
    EXPECT_EQ(p.convertLocation(6, false), 2);
    EXPECT_EQ(p.convertLocation(6, true), 3);
    EXPECT_EQ(p.sourceRange({6, 1}), (Range{18, 17}));
    EXPECT_EQ(p.convertLocation(25, false), 6);
    EXPECT_EQ(p.convertLocation(25, true), 7);
    const QList<Projection::Run> attachments = p.runsIntersecting({2, 5});
    // The four runs include the image first and the table last. An empty range, a negative start
    // or an end beyond the 7 display units gives no runs at all.
    ASSERT_EQ(attachments.size(), 4);
    EXPECT_TRUE(attachments[0].image.has_value());
    EXPECT_TRUE(attachments[3].table.has_value());
    EXPECT_TRUE(p.runsIntersecting({3, 0}).isEmpty());
    EXPECT_TRUE(p.runsIntersecting({-1, 2}).isEmpty());
    EXPECT_TRUE(p.runsIntersecting({6, 5}).isEmpty());
}

TEST(ProjectionMapping, RangesMustFitAndKeepCharactersWhole)
{
    const Projection p(QStringLiteral(u"a😀b"));
    // The emoji takes units 1 and 2, so offset 2 splits it, whether a range starts or ends there.
    EXPECT_EQ(sourceRangeError(p, {2, 0}), Error::Case::invalidScalarBoundary);
    EXPECT_EQ(sourceRangeError(p, {0, 2}), Error::Case::invalidScalarBoundary);
    EXPECT_EQ(sourceRangeError(p, {-1, 1}), Error::Case::invalidRange);
    EXPECT_EQ(sourceRangeError(p, {3, 2}), Error::Case::invalidRange);
    EXPECT_EQ(p.sourceRange({0, 4}), (Range{0, 4}));
    EXPECT_EQ(p.sourceRange({4, 0}), (Range{4, 0}));
}

TEST(ProjectionMapping, InsertionAtTheEndMovesBehindClosingSyntax)
{
    // In "- item **bold**" the word ends at 13 and insertion moves to 15, behind the asterisks.
    // The same text without the list marker stays at 11. With a final newline the display ends
    // after it, and both values are 16.
    struct Case {
        const char16_t* source;
        qsizetype sourceRangeLocation, insertionLocation;
    } cases[] = {
        {u"- item **bold**", 13, 15}, {u"item **bold**", 11, 11},     {u"- item ~~gone~~", 13, 15},
        {u"- item *it*", 10, 11},     {u"> quoted `code`", 14, 15},   {u"- [label](page.md)", 8, 18},
        {u"- plain", 7, 7},           {u"- item **bold**\n", 16, 16},
    };
    for (const Case& c : cases) {
        const Projection p(QString::fromUtf16(c.source));
        // An empty range at the end of the display, as a caret there would be.
        const Range end{p.displayUTF16Count, 0};
        EXPECT_EQ(p.sourceRange(end).location, c.sourceRangeLocation) << QString::fromUtf16(c.source).toStdString();
        EXPECT_EQ(p.sourceInsertionRange(end), (Range{c.insertionLocation, 0}))
            << QString::fromUtf16(c.source).toStdString();
    }
}

TEST(ProjectionMapping, BlockCountsAndTiling)
{
    Projection p(QStringLiteral("---\n```\nx\n```\ntext"));
    EXPECT_EQ(p.sourceBlockCount(), 2);
    EXPECT_TRUE(p.blocksTileSource());
    QList<Projection::Block> blocks = p.blocks.toList();
    // Moving the second block by one unit leaves a source unit between it and the first that
    // belongs to no block, which is enough to break the tiling.
    blocks[1].sourceRange.location += 1;
    p.blocks = Projection::Blocks(blocks);
    EXPECT_FALSE(p.blocksTileSource());
}
