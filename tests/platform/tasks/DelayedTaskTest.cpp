#include "platform/tasks/DelayedTask.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/tasks/TimerTaskRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace lumaroo {

TEST(ManualTaskRunner, RunsDueWorkInTimeOrderWithTheClockAtItsDueTime)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    ManualTaskRunner runner(clock);
    QStringList log;
    runner.schedule(2.0, [&] { log << QStringLiteral("b@%1").arg(start.msecsTo(clock.now())); });
    runner.schedule(1.0, [&] {
        log << QStringLiteral("a@%1").arg(start.msecsTo(clock.now()));
        // Work scheduled by work falls due within the same advance when it fits.
        runner.schedule(0.5, [&] { log << QStringLiteral("c@%1").arg(start.msecsTo(clock.now())); });
    });
    runner.schedule(2.0, [&] { log << QStringLiteral("d@%1").arg(start.msecsTo(clock.now())); });

    runner.advance(1.9);
    EXPECT_EQ(log, (QStringList{"a@1000", "c@1500"}));
    runner.advance(0.1);
    EXPECT_EQ(log, (QStringList{"a@1000", "c@1500", "b@2000", "d@2000"}));
    EXPECT_EQ(start.msecsTo(clock.now()), 2000);
    EXPECT_EQ(runner.pendingCount(), 0);
}

TEST(DelayedTask, RestartingReplacesThePendingWorkAndDestructionCancelsIt)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    int first = 0, second = 0;
    {
        DelayedTask task(runner);
        task.start(1.0, [&] { ++first; });
        runner.advance(0.9);
        task.start(1.0, [&] { ++second; });
        EXPECT_TRUE(task.isPending());
        runner.advance(0.9);
        EXPECT_EQ(first + second, 0);
        runner.advance(0.1);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
        EXPECT_FALSE(task.isPending());

        task.start(1.0, [&] { ++second; });
    }
    runner.advance(5);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(runner.pendingCount(), 0);
}

TEST(DelayedTask, WorkMayStartItsOwnTaskAgain)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    DelayedTask task(runner);
    int runs = 0;
    std::function<void()> tick = [&] {
        if (++runs < 3)
            task.start(0.5, tick);
    };
    task.start(0.5, tick);
    runner.advance(10);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(task.isPending());
}

// A steady stream of starts runs the latest work once by the deadline of its first start; a pause runs it
// sooner, and a run that ended starts a fresh deadline.
TEST(DelayedTask, BoundedStartsRunByThePauseOrTheDeadlineOfTheRunWhicheverComesFirst)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    ManualTaskRunner runner(clock);
    DelayedTask task(runner);
    QStringList log;
    const auto startAt = [&](const QString& name) {
        task.startBounded(1.0, 5.0,
                          [&, name] { log << QStringLiteral("%1@%2").arg(name).arg(start.msecsTo(clock.now())); });
    };
    // A start every 0.5 s: the pause of 1 s never passes, the deadline at 5 s does.
    for (int i = 0; i < 14; ++i) {
        startAt(QString::number(i));
        runner.advance(0.5);
    }
    EXPECT_EQ(log, (QStringList{"9@5000"}));
    // The starts after the deadline began a new run; its pause ends it.
    runner.advance(1.0);
    EXPECT_EQ(log, (QStringList{"9@5000", "13@7500"}));
    EXPECT_FALSE(task.isPending());
    EXPECT_EQ(runner.pendingCount(), 0);

    // Cancelling drops the work and its deadline; a plain start replaces a bounded run.
    startAt(QStringLiteral("cancelled"));
    task.cancel();
    startAt(QStringLiteral("replaced"));
    task.start(0.2, [&] { log << QStringLiteral("plain"); });
    runner.advance(10.0);
    EXPECT_EQ(log, (QStringList{"9@5000", "13@7500", "plain"}));
    EXPECT_EQ(runner.pendingCount(), 0);
}

TEST(TimerTaskRunner, RunsOnItsThreadAndSkipsCancelledWork)
{
    TimerTaskRunner runner;
    QEventLoop loop;
    QStringList log;
    Qt::HANDLE workThread = nullptr;
    const auto cancelled = runner.schedule(0, [&] { log << "cancelled"; });
    runner.cancel(cancelled);
    // Scheduled from another thread, run on the runner's.
    std::thread other([&] {
        runner.schedule(0, [&] {
            workThread = QThread::currentThreadId();
            log << "ran";
            loop.quit();
        });
    });
    other.join();
    loop.exec();
    EXPECT_EQ(log, QStringList{"ran"});
    EXPECT_EQ(workThread, QThread::currentThreadId());
}

} // namespace lumaroo
