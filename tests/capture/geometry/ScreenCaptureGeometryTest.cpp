/*
 * Checks how a selection in points and a list of screens become either a capture plan or a
 * refusal, and how two drag points become a selection. Most tests are tables: each row passes
 * through expectCases to plan(), which turns a thrown failure into a value, so plans and refusals
 * are compared in the same way. In the expected plans, source rectangles are in points from the
 * screen's own top left, while destination rectangles are in pixels from the output image's top
 * left. The neighbouring-tiles test calls the planner directly, since it checks relations between
 * tiles instead of fixed numbers.
 */
#include "capture/geometry/ScreenCaptureGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <variant>

namespace lumaroo::ScreenCaptureGeometry {

// GoogleTest finds PrintTo through the namespace of the value's type, so it does not pick this
// overload for a bare QRectF. It is reached by the direct calls in the Plan printer below.
static void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

// Makes a failed comparison readable. It stays outside the unnamed namespace because
// argument-dependent lookup, which GoogleTest relies on, does not look in there.
static void PrintTo(const Plan& plan, std::ostream* os)
{
    *os << "Plan{";
    PrintTo(plan.globalRect, os);
    *os << " scale " << plan.scale << ", " << plan.pixelWidth << " x " << plan.pixelHeight;
    for (const Tile& tile : plan.tiles) {
        *os << ", tile " << tile.displayID << " ";
        PrintTo(tile.sourceRect, os);
        *os << " -> (" << tile.destinationRect.x() << ", " << tile.destinationRect.y() << ", "
            << tile.destinationRect.width() << ", " << tile.destinationRect.height() << ")";
    }
    *os << "}";
}

using Outcome = std::variant<Plan, Failure>;

namespace {

// Used in inputs only: NaN never equals itself, so a row expecting it could not match by ordinary
// comparison.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Folds both ways the planner can end into one Outcome, so a row can expect a Failure just as it
// expects a Plan. Only FailureError is caught; another exception escapes and GoogleTest fails the
// test.
Outcome plan(const QRectF& selection, const QList<Display>& displays)
{
    try {
        return planScreenCapture(selection, displays);
    } catch (const FailureError& error) {
        return error.failure();
    }
}

// Its origin is (0, 0), so a tile's source rectangle on this screen has the same numbers as the
// global rectangle it covers. The neighbouring frames are placed against its right edge at 1440 or
// its bottom edge at 900.
const QRectF primaryFrame(0, 0, 1440, 900);

Display display(quint32 id, const QRectF& frame, double scale)
{
    return {id, frame, scale};
}

struct Case {
    const char* name;
    QRectF selection;
    QList<Display> displays;
    // Holds a Plan or a Failure; a row expecting one fails if the planner gives the other.
    Outcome expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row, identified
// by its name.
void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(plan(c.selection, c.displays), c.expected) << c.name;
}

TEST(ScreenCaptureGeometry, TheWorkedExampleCapturesBothScreensAtTheSharperScale)
{
    // A scale-2 primary and, to its right, a taller scale-1 screen whose top edge lies 180 points above
    // the primary's (the two share their bottom edge).
    const QList<Display> displays{display(1, primaryFrame, 2), display(2, QRectF(1440, -180, 1920, 1080), 1)};
    // The selection spans x 1000 to 2000, and the border at 1440 splits it into 440 and 560
    // points. At scale 2 these are 880 and 1120 pixels, so the second tile starts at 880 and the
    // scale-1 screen is enlarged. Its source y is 300 - (-180) = 480, because its top edge lies
    // above the global zero.
    const Plan expected{QRectF(1000, 300, 1000, 500),
                        2,
                        2000,
                        1000,
                        {{1, QRectF(1000, 300, 440, 500), QRect(0, 0, 880, 1000)},
                         {2, QRectF(0, 480, 560, 500), QRect(880, 0, 1120, 1000)}}};
    expectCases({{"worked example", QRectF(1000, 300, 1000, 500), displays, expected}});
}

TEST(ScreenCaptureGeometry, SelectionsTooSmallOrOffScreenAreRefusedInOrder)
{
    const QList<Display> one{display(1, primaryFrame, 2)};
    // The 3-point minimum applies twice: to the selection as given, and to what is left after
    // clipping to the screens. The strip row is 10 points wide but only 1438 to 1440 is on screen,
    // so 2 points remain and it is empty. A selection starting at exactly 1440 shares no area with
    // the screen, which counts as no display. In the overflow row x and width are both finite, but
    // their sum is infinite.
    expectCases({
        {"2.9 points wide", QRectF(10, 10, 2.9, 10), one, Failure::emptySelection},
        {"2.9 points high", QRectF(10, 10, 10, 2.9), one, Failure::emptySelection},
        {"exactly 3 x 3 at scale 2", QRectF(10, 10, 3, 3), one,
         Plan{QRectF(10, 10, 3, 3), 2, 6, 6, {{1, QRectF(10, 10, 3, 3), QRect(0, 0, 6, 6)}}}},
        {"not a number wide", QRectF(10, 10, nan, 10), one, Failure::emptySelection},
        {"infinitely high", QRectF(10, 10, 10, infinity), one, Failure::emptySelection},
        {"at an infinite place", QRectF(-infinity, 10, 10, 10), one, Failure::emptySelection},
        {"its right edge overflows",
         QRectF(std::numeric_limits<double>::max(), 10, std::numeric_limits<double>::max(), 10), one,
         Failure::emptySelection},
        {"wholly outside every screen", QRectF(2000, 2000, 50, 50), one, Failure::noDisplays},
        {"no screens at all", QRectF(0, 0, 3, 3), {}, Failure::noDisplays},
        {"touching a screen's edge only", QRectF(1440, 10, 50, 50), one, Failure::noDisplays},
        {"a 2-point strip on screen", QRectF(1438, 100, 10, 10), one, Failure::emptySelection},
        // An undersized selection is refused before an off-screen one, an off-screen one before a huge one.
        {"small and off-screen", QRectF(5000, 5000, 2, 2), {}, Failure::emptySelection},
        {"huge and off-screen", QRectF(5000, 5000, 100000, 100000), one, Failure::noDisplays},
    });
}

TEST(ScreenCaptureGeometry, TheScaleIsTheSharpestTouchedScreensUpToTwo)
{
    // Starts where the primary ends, so a selection from 0 to 10 never reaches it and its scale
    // must not raise the output's.
    const QRectF right(1440, 0, 1440, 900);
    // At scale 2 the width is 200.4 pixels, which becomes 201, while the height is exactly 100.
    // The source rectangle keeps its fractional width; only the pixel sizes are rounded.
    const QRectF selection(100, 100, 100.2, 50);
    expectCases({
        {"a scale-3 screen is captured at 2",
         QRectF(0, 0, 10, 10),
         {display(1, primaryFrame, 3)},
         Plan{QRectF(0, 0, 10, 10), 2, 20, 20, {{1, QRectF(0, 0, 10, 10), QRect(0, 0, 20, 20)}}}},
        {"a scale-1 screen alone at 1",
         QRectF(0, 0, 10, 10),
         {display(1, primaryFrame, 1)},
         Plan{QRectF(0, 0, 10, 10), 1, 10, 10, {{1, QRectF(0, 0, 10, 10), QRect(0, 0, 10, 10)}}}},
        {"an untouched sharper screen has no say",
         QRectF(0, 0, 10, 10),
         {display(1, primaryFrame, 1), display(2, right, 2)},
         Plan{QRectF(0, 0, 10, 10), 1, 10, 10, {{1, QRectF(0, 0, 10, 10), QRect(0, 0, 10, 10)}}}},
        {"fractional points round up to whole pixels",
         selection,
         {display(1, primaryFrame, 2)},
         Plan{selection, 2, 201, 100, {{1, selection, QRect(0, 0, 201, 100)}}}},
    });
}

TEST(ScreenCaptureGeometry, TheOutputIsHeldToItsPixelLimits)
{
    const Display huge = display(1, QRectF(0, 0, 20000, 20000), 1);
    const Display hugeAtTwo = display(1, QRectF(0, 0, 20000, 20000), 2);
    // Builds the plan for a selection on one screen at the origin: the source equals the selection
    // and the single tile fills the image.
    const auto accepted = [](const QRectF& selection, double scale, int width, int height) {
        return Outcome(Plan{selection, scale, width, height, {{1, selection, QRect(0, 0, width, height)}}});
    };
    // Two limits are checked on both sides: a side of 16384 pixels, and an area of 16384 x 2048 =
    // 33554432 pixels. 16385 x 10 has a tiny area and fails on its side alone; 8193 x 4096 =
    // 33558528 has short sides and fails on its area alone. Both count pixels after scaling, so
    // 4096.5 points at scale 2 already make 8193.
    expectCases({
        {"16384 x 2048 pixels", QRectF(0, 0, 16384, 2048), {huge}, accepted(QRectF(0, 0, 16384, 2048), 1, 16384, 2048)},
        {"2048 x 16384 pixels", QRectF(0, 0, 2048, 16384), {huge}, accepted(QRectF(0, 0, 2048, 16384), 1, 2048, 16384)},
        {"16384 x 2048 pixels at scale 2",
         QRectF(0, 0, 8192, 1024),
         {hugeAtTwo},
         accepted(QRectF(0, 0, 8192, 1024), 2, 16384, 2048)},
        {"16385 pixels wide", QRectF(0, 0, 16385, 10), {huge}, Failure::selectionTooLarge},
        {"16385 pixels high", QRectF(0, 0, 10, 16385), {huge}, Failure::selectionTooLarge},
        {"16384.5 points wide rounds up past the side", QRectF(0, 0, 16384.5, 10), {huge}, Failure::selectionTooLarge},
        {"8193 x 4096 pixels", QRectF(0, 0, 8193, 4096), {huge}, Failure::selectionTooLarge},
        {"16384 x 2049 pixels", QRectF(0, 0, 16384, 2049), {huge}, Failure::selectionTooLarge},
        {"8193 x 4096 pixels at scale 2", QRectF(0, 0, 4096.5, 2048), {hugeAtTwo}, Failure::selectionTooLarge},
    });
}

TEST(ScreenCaptureGeometry, UnusableDuplicateAndMirroredScreensAreSortedOut)
{
    const QRectF right(1440, 0, 1440, 900);
    // Spans x 1400 to 1500: 40 points on the primary and 60 on the right screen.
    const QRectF acrossBoth(1400, 100, 100, 100);
    const QRectF onPrimary(100, 100, 10, 10);
    // The cast loses nothing here, since the scales passed in are 1 and 2, giving sides of 10 and
    // 20.
    const auto onlyPrimary = [&](quint32 id, double scale) {
        const int side = static_cast<int>(10 * scale);
        return Outcome(Plan{onPrimary, scale, side, side, {{id, onPrimary, QRect(0, 0, side, side)}}});
    };
    // Screen 3 replaces screen 1 in its place in the list, so its tile comes before that of screen
    // 2. At scale 2 the 40 and 60 points become 80 and 120 pixels.
    const Plan acrossAtTwo{
        acrossBoth,
        2,
        200,
        200,
        {{3, QRectF(1400, 100, 40, 100), QRect(0, 0, 80, 200)}, {2, QRectF(0, 100, 60, 100), QRect(80, 0, 120, 200)}}};
    // The rows fix the order of the rules: unusable screens drop out first, then repeated
    // identifiers, then mirrors, meaning different identifiers with the same frame. That is why a
    // sharper screen loses when it repeats an identifier but wins when it has its own. In the
    // first row the right screen is dropped, so the plan shrinks to the 40 points on the primary.
    expectCases({
        {"the first of two identifiers wins whatever its frame",
         acrossBoth,
         {display(1, primaryFrame, 1), display(1, right, 2)},
         Plan{QRectF(1400, 100, 40, 100), 1, 40, 100, {{1, QRectF(1400, 100, 40, 100), QRect(0, 0, 40, 100)}}}},
        {"the first of two identifiers wins over a sharper mirror",
         onPrimary,
         {display(1, primaryFrame, 1), display(1, primaryFrame, 2)},
         onlyPrimary(1, 1)},
        {"a sharper mirror takes the first one's place",
         acrossBoth,
         {display(1, primaryFrame, 1), display(2, right, 1), display(3, primaryFrame, 2)},
         acrossAtTwo},
        {"a blunter mirror is skipped",
         onPrimary,
         {display(1, primaryFrame, 2), display(3, primaryFrame, 1)},
         onlyPrimary(1, 2)},
        {"an equally sharp mirror is skipped",
         onPrimary,
         {display(1, primaryFrame, 2), display(3, primaryFrame, 2)},
         onlyPrimary(1, 2)},
        {"a skipped screen does not claim its identifier",
         onPrimary,
         {display(1, primaryFrame, nan), display(1, primaryFrame, 1)},
         onlyPrimary(1, 1)},
        {"a skipped screen is no mirror",
         onPrimary,
         {display(1, primaryFrame, 0), display(2, primaryFrame, 1)},
         onlyPrimary(2, 1)},
    });

    // The negative-height frame would cover the primary's area if it were normalized, so its row
    // also shows that such frames are refused and not repaired.
    const std::vector<std::pair<const char*, Display>> unusable{
        {"scale 0", display(1, primaryFrame, 0)},
        {"negative scale", display(1, primaryFrame, -1)},
        {"infinite scale", display(1, primaryFrame, infinity)},
        {"scale not a number", display(1, primaryFrame, nan)},
        {"no width", display(1, QRectF(0, 0, 0, 900), 1)},
        {"negative height", display(1, QRectF(0, 900, 1440, -900), 1)},
        {"infinite width", display(1, QRectF(0, 0, infinity, 900), 1)},
        {"origin not a number", display(1, QRectF(nan, 0, 1440, 900), 1)},
    };
    // Each bad screen is tried alone, where nothing remains to capture, and then ahead of a good
    // one, where it must neither stop the plan nor affect its scale or tiles.
    for (const auto& [name, bad] : unusable) {
        expectCases({{name, onPrimary, {bad}, Failure::noDisplays},
                     {name, onPrimary, {bad, display(2, primaryFrame, 1)}, onlyPrimary(2, 1)}});
    }
}

TEST(ScreenCaptureGeometry, NeighbouringTilesShareTheirEdgesAtEveryScale)
{
    // Side by side, and one above the other; the selections' edges fall between pixels.
    struct Arrangement {
        // Names the axis along which the two screens meet, and so which edges are compared below.
        Qt::Orientation orientation;
        QRectF second;
        QList<QRectF> selections;
    };
    const Arrangement arrangements[] = {
        {Qt::Horizontal,
         QRectF(1440, 0, 1440, 900),
         {QRectF(1000.3, 100.7, 1000.5, 500.1), QRectF(1433.3, 10.3, 13.3, 33.3), QRectF(0.1, 0.1, 2879.8, 899.8)}},
        {Qt::Vertical,
         QRectF(0, 900, 1440, 900),
         {QRectF(100.3, 700.7, 500.1, 1000.5), QRectF(10.3, 893.3, 33.3, 13.3), QRectF(0.1, 0.1, 1439.8, 1799.8)}},
    };
    // Rounding each tile's width by itself would break at some of these scales. The 13.3-point
    // selection is split into 6.7 and 6.6 points; at 1.25 these are 8.375 and 8.25 pixels, so 8 +
    // 8 = 16, one short of the 17-pixel image. The shared border has to be rounded once, as a
    // position.
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const Arrangement& arrangement : arrangements) {
            const QList<Display> displays{display(1, primaryFrame, scale), display(2, arrangement.second, scale)};
            for (const QRectF& selection : arrangement.selections) {
                const Plan p = planScreenCapture(selection, displays);
                // An assertion that stops the test, because the lines below index both tiles.
                ASSERT_EQ(p.tiles.size(), 2) << scale;
                const QRect first = p.tiles[0].destinationRect;
                const QRect second = p.tiles[1].destinationRect;
                // Together the tiles fill the image edge to edge, without a gap or an overlap.
                EXPECT_EQ(first.topLeft(), QPoint(0, 0)) << scale;
                if (arrangement.orientation == Qt::Horizontal) {
                    // Adds x and width because QRect::right() returns x + width - 1, one less than
                    // the edge the next tile starts on.
                    EXPECT_EQ(first.x() + first.width(), second.x()) << scale;
                    EXPECT_EQ(second.x() + second.width(), p.pixelWidth) << scale;
                    // Each selection lies within both screens across this axis, so both tiles must
                    // span the image's full height.
                    EXPECT_EQ(first.height(), p.pixelHeight) << scale;
                    EXPECT_EQ(second.height(), p.pixelHeight) << scale;
                } else {
                    EXPECT_EQ(first.y() + first.height(), second.y()) << scale;
                    EXPECT_EQ(second.y() + second.height(), p.pixelHeight) << scale;
                    EXPECT_EQ(first.width(), p.pixelWidth) << scale;
                    EXPECT_EQ(second.width(), p.pixelWidth) << scale;
                }
            }
        }
    }
}

TEST(ScreenCaptureGeometry, FractionalScalesAndSliversPlaceTilesFromTheUnionsTopLeft)
{
    const Display left = display(1, primaryFrame, 1.25);
    const Display right = display(2, QRectF(1440, 0, 1440, 900), 1.25);
    const Display below = display(3, QRectF(0, 900, 1440, 900), 1.5);
    // Inner borders are rounded to the nearest pixel, while the image's outer size is rounded up.
    // In the second row 99.7 x 1.5 = 149.55 gives a border at 150, leaving 150 of 300 pixels for
    // the lower tile. In the last row 0.2 x 2 = 0.4 gives 0, so the remaining tile stretches 99.8
    // points over all 200 pixels.
    expectCases({
        // 1000.5 x 500.1 points at 1.25 make 1250.625 x 625.125 pixels; the border at 439.7 points in
        // falls on 549.625 and rounds to 550 for both tiles.
        {"side by side at 1.25",
         QRectF(1000.3, 100, 1000.5, 500.1),
         {left, right},
         Plan{QRectF(1000.3, 100, 1000.5, 500.1),
              1.25,
              1251,
              626,
              {{1, QRectF(1000.3, 100, 439.7, 500.1), QRect(0, 0, 550, 626)},
               {2, QRectF(0, 100, 560.8, 500.1), QRect(550, 0, 701, 626)}}}},
        // The lower screen's tile starts where the upper one's ends, measured down from the union's top.
        {"one above the other at 1.5",
         QRectF(100, 800.3, 200, 200),
         {display(1, primaryFrame, 1), below},
         Plan{QRectF(100, 800.3, 200, 200),
              1.5,
              300,
              300,
              {{1, QRectF(100, 800.3, 200, 99.7), QRect(0, 0, 300, 150)},
               {3, QRectF(100, 0, 200, 100.3), QRect(0, 150, 300, 150)}}}},
        // 0.2 points on the left screen round to no pixel: that screen gives no tile, yet its scale counts.
        {"a sliver rounds away",
         QRectF(1439.8, 100, 100, 100),
         {display(1, primaryFrame, 2), display(2, QRectF(1440, 0, 1440, 900), 1)},
         Plan{QRectF(1439.8, 100, 100, 100), 2, 200, 200, {{2, QRectF(0, 100, 99.8, 100), QRect(0, 0, 200, 200)}}}},
    });
}

TEST(ScreenCaptureGeometry, ASelectionIsTheSameWhicheverWayItWasDragged)
{
    const QRectF expected(10, 20, 30, 40);
    // The pairs start the drag from each of the four corners, so width and height must come out
    // positive in every direction.
    for (const auto& [start, end] : std::vector<std::pair<QPointF, QPointF>>{
             {{10, 20}, {40, 60}}, {{40, 60}, {10, 20}}, {{10, 60}, {40, 20}}, {{40, 20}, {10, 60}}})
        EXPECT_EQ(selectionRect(start, end), expected);
    // A click without movement keeps its place and has no size, which the planner's minimum then
    // refuses as an empty selection.
    EXPECT_EQ(selectionRect({-5.5, 7}, {-5.5, 7}), QRectF(-5.5, 7, 0, 0));
}

} // namespace

} // namespace lumaroo::ScreenCaptureGeometry
