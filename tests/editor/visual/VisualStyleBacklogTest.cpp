/*
 * Pins down the bookkeeping of stretches of text that still wait for styling. One test replays
 * single text replacements against the same two waiting stretches, and the other merges, removes
 * and queries stretches in sequence, each step building on the state left by the one before.
 */
#include "editor/visual/VisualStyleBacklog.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Range = ProjectionRange;

TEST(VisualStyleBacklog, TextChangesMoveOrWidenTheWaitingStretches)
{
    // Ranges are a start and a length. Replacing {18, 5} by one unit leaves 8 waiting units of the
    // first stretch plus the new one, so {10, 9}, and shifts the second by -4 to 36.
    struct Case {
        const char* name;
        Range replaced;
        qsizetype inserted;
        QList<Range> expected;
    };
    // Waiting: [10, 20) and [40, 50).
    const Case cases[] = {
        {"typed before both", {2, 0}, 3, {{13, 10}, {43, 10}}},
        {"deleted before both", {2, 5}, 0, {{5, 10}, {35, 10}}},
        {"typed between", {30, 0}, 4, {{10, 10}, {44, 10}}},
        {"typed after both", {60, 0}, 4, {{10, 10}, {40, 10}}},
        {"typed inside the first", {15, 0}, 2, {{10, 12}, {42, 10}}},
        {"replaced across the first's end", {18, 5}, 1, {{10, 9}, {36, 10}}},
        {"deleted across both", {15, 30}, 0, {{10, 10}}},
        {"replaced over the whole first", {5, 20}, 3, {{5, 3}, {23, 10}}},
        {"typed at the first's end", {20, 0}, 2, {{10, 12}, {42, 10}}},
    };
    for (const Case& c : cases) {
        VisualStyleBacklog backlog;
        backlog.reset({{10, 10}, {40, 10}});
        backlog.noteTextChange(c.replaced, c.inserted);
        EXPECT_EQ(backlog.ranges(), c.expected) << c.name;
    }
}

TEST(VisualStyleBacklog, StyledStretchesLeaveAndTheNextIsTakenFromAWindow)
{
    VisualStyleBacklog backlog;
    backlog.reset({{0, 100}, {50, 100}, {300, 0}, {400, 50}});
    EXPECT_EQ(backlog.ranges(), (QList<Range>{{0, 150}, {400, 50}})) << "overlapping stretches merge, empty ones go";

    // Cuts [20, 50) out of the middle of [0, 150), so one stretch becomes two.
    backlog.remove({20, 30});
    EXPECT_EQ(backlog.ranges(), (QList<Range>{{0, 20}, {50, 100}, {400, 50}}));
    EXPECT_EQ(backlog.nextWithin({30, 1000}, 40), (Range{50, 40})) << "the first waiting part, cut to the limit";
    EXPECT_EQ(backlog.nextWithin({420, 10}, 40), (Range{420, 10})) << "cut to the window";
    // The window [150, 400) touches both neighbours but overlaps neither, because ends are
    // exclusive.
    EXPECT_EQ(backlog.nextWithin({150, 250}, 40), std::nullopt) << "nothing waits between the stretches";

    backlog.remove({0, 1000});
    EXPECT_TRUE(backlog.isEmpty());
    EXPECT_EQ(backlog.nextWithin({0, 1000}, 40), std::nullopt);
}

} // namespace
} // namespace lumaroo
