/*
 * Tests the assistant's two thin layers over the platform: typed defaults that share their keys
 * with a plain UserDefaults, and delayed work that runs only when the test moves a manual clock
 * on.
 */
#include "workspace/ai/WorkspaceAIDelayScheduler.h"
#include "workspace/ai/WorkspaceAIUserDefaults.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

TEST(WorkspaceAIUserDefaults, KeepsTypesSoThatAValueOfAnotherTypeReadsAsMissing)
{
    UserDefaults store;
    WorkspaceAIUserDefaults defaults(store);
    defaults.setString("ai.model|https://example.com/v1", "m");
    defaults.setBoolean("flag", true);
    defaults.setInteger("count", 7);
    defaults.setStringList("models", {"a", "b"});

    EXPECT_EQ(store.string("ai.model|https://example.com/v1"), "m") << "keys with '.' and '|' are kept as they are";
    EXPECT_EQ(defaults.string("ai.model|https://example.com/v1"), "m");
    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(defaults.integer("count"), 7);
    EXPECT_EQ(defaults.stringList("models"), (QStringList{"a", "b"}));

    // The application's own store may hold other types under the same keys.
    store.set("count", 7.5);
    // None of the three is converted: 7.5 is not cut to 7, 1 is not taken for true, and "a" does
    // not become a list of one.
    store.set("flag", qint64(1));
    store.set("models", "a");
    EXPECT_EQ(defaults.integer("count"), std::nullopt);
    EXPECT_EQ(defaults.boolean("flag"), std::nullopt);
    EXPECT_EQ(defaults.stringList("models"), std::nullopt);
    EXPECT_EQ(defaults.string("flag"), std::nullopt);
    // The key alone counts here, so it is still present although the typed reads above give
    // nothing.
    EXPECT_TRUE(defaults.contains("flag"));

    defaults.remove("flag");
    EXPECT_FALSE(store.contains("flag"));
    EXPECT_EQ(defaults.integer("absent"), std::nullopt);
}

TEST(WorkspaceAIDelayScheduler, RunsOnTheWorkspaceClockAndCancelsOnlyWhatIsPending)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    WorkspaceAIDelayScheduler scheduler(runner);
    QStringList ran;
    // Both fall due at the same 0.25, so cancelling the first has to leave a neighbour with an
    // equal due time alone.
    const auto cancelFirst = scheduler.schedule(0.25, [&] { ran << "first"; });
    const auto cancelSecond = scheduler.schedule(0.25, [&] { ran << "second"; });
    cancelFirst();
    // 0.2 is short of 0.25; the further 0.1 brings the clock to 0.3, past the due time.
    runner.advance(0.2);
    EXPECT_TRUE(ran.isEmpty());
    runner.advance(0.1);
    EXPECT_EQ(ran, QStringList{"second"});
    cancelSecond(); // after the work ran: nothing happens
    EXPECT_EQ(runner.pendingCount(), 0);
}

} // namespace
} // namespace lumaroo
