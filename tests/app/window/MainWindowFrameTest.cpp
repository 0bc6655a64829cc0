/*
 * Checks the arithmetic that places the main window, on plain rectangles, so that no window or
 * real screen takes part. Stored text is parsed into a frame, which is then fitted onto the given
 * screen areas; text that yields no usable frame gives the default frame for the main area
 * instead. The tests share no state and can run in any order.
 */
#include "app/window/MainWindowFrame.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(MainWindowFrame, DefaultFrameIsCentredAndKeptWithinTheMinimumAndDefaultSizes)
{
    struct Case {
        std::optional<QRect> mainArea;
        QRect expected;
    };
    // In the second case 1000 − 96 = 904 and 700 − 96 = 604 fall below the minimum of 920 by 620,
    // so the minimum is taken and centred: (1000 − 920) / 2 = 40.
    const Case cases[] = {
        // 1440 − 96 is above the default width, 875 − 96 is below the default height.
        {QRect(0, 0, 1440, 875), QRect(80, 48, 1280, 779)},
        {QRect(0, 0, 1000, 700), QRect(40, 40, 920, 620)},
        {QRect(200, 30, 1440, 875), QRect(280, 78, 1280, 779)},
        // No screen at all: the fallback area stands in, and is 96 smaller like any other.
        {std::nullopt, QRect(128, 128, 1184, 724)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowFrame::defaultFrame(c.mainArea), c.expected) << c.expected.x();
}

TEST(MainWindowFrame, SavedFramesAreFittedOntoTheScreens)
{
    const QRect left(0, 0, 1440, 875);
    const QRect right(1440, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> areas;
        QRect expected;
    };
    // The size is kept where it fits and the position gives way. The straddling frame would end at
    // 500 + 700 = 1200, below the right screen's 1080, so its y becomes 1080 − 700 = 380.
    const Case cases[] = {
        {"too large shrinks to the area at its origin", QRect(0, 0, 2000, 1500), {left}, QRect(0, 0, 1440, 875)},
        {"too small grows to the minimum", QRect(100, 100, 500, 400), {left}, QRect(100, 100, 920, 620)},
        {"fits as it is", QRect(50, 60, 1000, 700), {left}, QRect(50, 60, 1000, 700)},
        // 400 of its width lie on the left screen, 800 on the right one.
        {"straddling goes to the larger part, moved inwards",
         QRect(1040, 500, 1200, 700),
         {left, right},
         QRect(1440, 380, 1200, 700)},
        {"sticking out at the bottom right is pulled back",
         QRect(1000, 600, 1000, 700),
         {left},
         QRect(440, 175, 1000, 700)},
        {"off every screen lands on the main one",
         QRect(5000, 5000, 1000, 700),
         {left, right},
         QRect(440, 175, 1000, 700)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowFrame::fitted(c.saved, c.areas, left), c.expected) << c.name;
}

TEST(MainWindowFrame, OffScreenFrameWithoutAMainScreenUsesTheFallbackArea)
{
    // The frame is pulled to the nearest corner, not centred: the fallback area ends at 1360 and
    // 900, which gives 1360 − 1000 = 360 and 900 − 700 = 200.
    EXPECT_EQ(MainWindowFrame::fitted(QRect(5000, 5000, 1000, 700), {}, std::nullopt), QRect(360, 200, 1000, 700));
}

TEST(MainWindowFrame, StoredTextRoundTripsAndBadTextGivesTheDefault)
{
    // A negative x is valid, as a screen may lie left of the main one, so the conversion must not
    // clamp it.
    const QRect frame(-120, 45, 1300, 800);
    EXPECT_EQ(MainWindowFrame::format(frame), "{{-120, 45}, {1300, 800}}");
    EXPECT_EQ(MainWindowFrame::parse(MainWindowFrame::format(frame)), frame);
    EXPECT_EQ(MainWindowFrame::parse(" {{10.4,20.6},{1000, 700}} "), QRect(10, 21, 1000, 700));

    const QRect area(0, 0, 1440, 875);
    const QRect fallback = MainWindowFrame::defaultFrame(area);
    for (const char* bad : {"", "garbage", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}", "{{a, 2}, {3, 4}}",
                            "{{1, 2}, {3, 4}} extra", "{{1, 2, 3}, {4, 5}}", "{{1, 2}, {1e300, 4}}",
                            // No size is as good as no frame.
                            "{{10, 10}, {0, 700}}", "{{10, 10}, {1000, 0}}", "{{10, 10}, {-5, 700}}"})
        EXPECT_EQ(MainWindowFrame::restored(QString::fromUtf8(bad), {area}, area), fallback) << bad;
    EXPECT_EQ(MainWindowFrame::restored("{{10, 20}, {1000, 700}}", {area}, area), QRect(10, 20, 1000, 700));
}

} // namespace lumaroo
