/*
 * Replays timed messages, ticks, user acts and visibility changes against a StatusMessageQueue and
 * checks the shown line after each step. The times are plain millisecond numbers passed to the
 * queue, so nothing here sleeps. The replays fix how long a report holds the line, what ends that
 * hold early and which waiting message follows. A second test covers the moment at which the queue
 * wants to be looked at again.
 */
#include "ui/status/StatusMessageQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumaroo {

namespace {

using Kind = StatusMessageKind;

// One step of a replay: at `at` ms something happens, then the line must show `shown`.
struct Step {
    enum Happening { message, tick, userAct, visible } happening;
    qint64 at;
    const char* text; // the message that arrives, for `message`
    // Read for `message` alone; the other steps fill it with `routine` to reach `shown` in the
    // aggregate.
    Kind kind;
    const char* shown;
};

struct Replay {
    const char* name;
    std::vector<Step> steps;
};

void play(const Replay& replay)
{
    // A new queue for each replay, so times start over and nothing waits from the replay before.
    StatusMessageQueue queue;
    for (const Step& step : replay.steps) {
        switch (step.happening) {
        case Step::message:
            queue.arrive(QString::fromUtf8(step.text), step.kind, step.at);
            break;
        case Step::tick:
            queue.advance(step.at);
            break;
        case Step::userAct:
            queue.userActed(step.at);
            break;
        case Step::visible:
            queue.becameVisible(step.at);
            break;
        }
        // Checked also after steps that should change nothing, so a message that shows too early
        // fails at its own step.
        EXPECT_EQ(queue.shown().toStdString(), step.shown) << replay.name << " at " << step.at << " ms";
    }
}

constexpr Kind report = Kind::report;
constexpr Kind routine = Kind::routine;

} // namespace

// A report that arrives at 0 holds the line up to 5000: the tick at 4999 still shows it, the one
// at 5000 lets the waiting message through. Only the latest waiting message is kept, so "Opened
// a.md" from 90 ms appears and "Restored the documents" from 40 ms does not. If the line becomes
// visible at 4000, the count starts there and ends at 9000.
TEST(StatusMessageQueue, ReportsStayUntilReadAndRoutineMessagesWaitBehindThem)
{
    const Replay replays[] = {
        {"start-up notice then restored and opened",
         {{Step::message, 0, "Some settings could not be read", report, "Some settings could not be read"},
          {Step::message, 40, "Restored the documents", routine, "Some settings could not be read"},
          {Step::message, 90, "Opened a.md", routine, "Some settings could not be read"},
          {Step::tick, 4999, "", routine, "Some settings could not be read"},
          {Step::tick, 5000, "", routine, "Opened a.md"}}},
        {"version restored, then an autosave two seconds later",
         {{Step::message, 1000, "Version restored", report, "Version restored"},
          {Step::message, 3000, "Autosaved a.md", routine, "Version restored"},
          {Step::tick, 6000, "", routine, "Autosaved a.md"}}},
        {"a key releases the hold at once",
         {{Step::message, 0, "Version restored", report, "Version restored"},
          {Step::message, 2000, "Autosaved a.md", routine, "Version restored"},
          {Step::userAct, 2500, "", routine, "Autosaved a.md"}}},
        {"after a key, a later routine message replaces the report",
         {{Step::message, 0, "Version restored", report, "Version restored"},
          {Step::userAct, 300, "", routine, "Version restored"},
          {Step::message, 2000, "Autosaved a.md", routine, "Autosaved a.md"}}},
        {"a new report replaces the held one and drops what waited",
         {{Step::message, 0, "Could not save", report, "Could not save"},
          {Step::message, 100, "Autosaved a.md", routine, "Could not save"},
          {Step::message, 200, "Saved b.md", report, "Saved b.md"},
          {Step::tick, 5200, "", routine, "Saved b.md"}}},
        {"routine messages replace each other at once",
         {{Step::message, 0, "Opened a.md", routine, "Opened a.md"},
          {Step::message, 10, "Autosaved a.md", routine, "Autosaved a.md"}}},
        {"a held report counts its time from when the line shows",
         {{Step::message, 0, "A bookmark was dropped", report, "A bookmark was dropped"},
          {Step::message, 50, "Opened a.md", routine, "A bookmark was dropped"},
          {Step::visible, 4000, "", routine, "A bookmark was dropped"},
          {Step::tick, 8999, "", routine, "A bookmark was dropped"},
          {Step::tick, 9000, "", routine, "Opened a.md"}}},
        {"an old report no longer holds",
         {{Step::message, 0, "Saved a.md", report, "Saved a.md"},
          {Step::message, 7000, "Autosaved a.md", routine, "Autosaved a.md"}}},
    };
    for (const Replay& replay : replays)
        play(replay);
}

// The report arrives at 100, so its hold ends at 100 + 5000 = 5100. That time is reported only
// while a routine message waits for it; before that, and once advance() has put the message on the
// line, there is nothing left to change.
TEST(StatusMessageQueue, TellsWhenToLookAgainOnlyWhileAMessageWaits)
{
    StatusMessageQueue queue;
    queue.arrive(QStringLiteral("Could not save"), report, 100);
    EXPECT_FALSE(queue.nextChangeAt());
    queue.arrive(QStringLiteral("Autosaved"), routine, 200);
    EXPECT_EQ(queue.nextChangeAt(), 5100);
    EXPECT_TRUE(queue.advance(5100));
    EXPECT_FALSE(queue.nextChangeAt());
}

} // namespace lumaroo
