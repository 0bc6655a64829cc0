#include "ui/pane/FloatingToolbarState.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(FloatingToolbarState, PlacementKeepsTheCentreInsideTheEditor)
{
    struct Case {
        QSizeF area;
        std::optional<QPointF> anchor;
        QPointF expected;
    };
    const Case cases[] = {
        {{1000, 600}, std::nullopt, {500, 32}},      // the top centre without an anchor
        {{1000, 600}, QPointF(10, 900), {132, 576}}, // the margin is at most 132
        {{1000, 600}, QPointF(990, 5), {868, 24}},
        {{100, 600}, QPointF(0, 100), {28, 100}}, // 22 is raised to 28
        {{100, 600}, QPointF(100, 100), {72, 100}},
        {{50, 600}, QPointF(50, 100), {28, 100}}, // too narrow: the lower bound wins
        {{50, 40}, QPointF(25, 40), {28, 24}},    // under 48 high the top bound wins
        {{1000, 47}, std::nullopt, {500, 24}},
    };
    for (const Case& c : cases) {
        FloatingToolbarState state;
        state.anchor = c.anchor;
        EXPECT_EQ(state.position(c.area), c.expected) << c.area.width() << "x" << c.area.height();
    }
}

TEST(FloatingToolbarState, AClickOutsideTheSlopDismissesUntilTheSelectionChanges)
{
    FloatingToolbarState state;
    const DocumentTextRange live{4, 6};
    state.syncSelection(live);
    state.frame = QRectF(100, 100, 200, 40);
    ASSERT_EQ(state.toolbarRange(live), live);

    EXPECT_FALSE(state.clickDismisses({95, 95}, live));   // within 10 points of the frame
    EXPECT_FALSE(state.clickDismisses({310, 140}, live)); // on the grown edge
    EXPECT_TRUE(state.clickDismisses({311, 140}, live));
    EXPECT_TRUE(state.clickDismisses({150, 89}, live));

    state.dismiss(live);
    EXPECT_EQ(state.dismissToken, 1);
    EXPECT_FALSE(state.toolbarRange(live));
    EXPECT_FALSE(state.clickDismisses({0, 0}, live));
    state.syncSelection(live); // the same range again leaves it dismissed
    EXPECT_FALSE(state.toolbarRange(live));
    state.syncSelection({4, 7});
    EXPECT_TRUE(state.toolbarRange({4, 7}));

    // With nothing selected and no toolbar up, a click does nothing.
    FloatingToolbarState idle;
    EXPECT_FALSE(idle.clickDismisses({0, 0}, {3, 0}));
}

TEST(FloatingToolbarState, TheRememberedRangeServesThePointerOnlyUntilTheTextChanges)
{
    FloatingToolbarState state;
    state.syncSelection({2, 5});
    state.isInteracting = true;
    const DocumentTextRange collapsed{7, 0};
    state.syncSelection(collapsed); // the pointer is on the toolbar: the range stays
    EXPECT_EQ(state.toolbarRange(collapsed), (DocumentTextRange{2, 5}));

    state.textChanged(collapsed);
    EXPECT_FALSE(state.toolbarRange(collapsed));
    EXPECT_EQ(state.selection, (DocumentTextRange{0, 0}));
}

} // namespace lumaroo
