/*
 * Checks that a manual clock stands still between calls, advances by fractional seconds and can be
 * set back.
 */
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(ManualClock, MovesOnlyWhenTold)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(300.5);
    EXPECT_EQ(start.msecsTo(clock.now()), 300500);
    clock.set(start);
    EXPECT_EQ(clock.now(), start);
}

} // namespace lumaroo
