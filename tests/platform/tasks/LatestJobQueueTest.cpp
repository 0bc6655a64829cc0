/*
 * Checks a queue that runs one job at a time off the submitting thread and keeps only the newest
 * of the jobs waiting behind it. A job is a pair of callbacks: the work, and a notice for when it
 * is dropped. Gate holds the first job in mid-run, so later submissions are certain to wait.
 * Pending events are processed before the results are read, so that notices posted to the test's
 * thread have arrived.
 */
#include "platform/tasks/LatestJobQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lumaroo {

namespace {

// Holds the queue's thread inside a job until the test lets it go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void passThrough()
    {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        // The flag is tested under the lock, so a release() that came before this wait is not
        // missed.
        changed.wait(guard, [this] { return open; });
    }
    void waitUntilEntered()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

} // namespace

TEST(LatestJobQueue, RunsOneJobAtATimeAndOnlyTheNewestOfThoseThatWaited)
{
    LatestJobQueue queue;
    Gate gate;
    std::mutex lock;
    QList<int> ran;
    QList<int> dropped;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    Qt::HANDLE worker = nullptr;
    const auto job = [&](int number) {
        return LatestJobQueue::Job{[&, number] {
                                       // fetch_add returns the earlier value; anything but 0 means
                                       // another job has not finished.
                                       if (concurrent.fetch_add(1) != 0)
                                           overlapped = true;
                                       if (number == 0)
                                           gate.passThrough();
                                       std::lock_guard guard(lock);
                                       ran.append(number);
                                       worker = QThread::currentThreadId();
                                       concurrent.fetch_sub(1);
                                   },
                                   [&, number] { dropped.append(number); }};
    };
    queue.submit(job(0));
    // Job 0 must be running rather than waiting, or a later submit could replace it.
    gate.waitUntilEntered();
    for (int number = 1; number <= 4; ++number)
        queue.submit(job(number));
    gate.release();
    queue.waitForIdle();
    QCoreApplication::processEvents();

    // While 0 runs, 1 is replaced by 2, 2 by 3 and 3 by 4, so only 4 is left to run.
    EXPECT_EQ(ran, QList<int>({0, 4}));
    EXPECT_EQ(dropped, QList<int>({1, 2, 3}));
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, QThread::currentThreadId());

    // Idle again: the next job starts at once and nothing is dropped.
    queue.submit(job(5));
    queue.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QList<int>({0, 4, 5}));
    EXPECT_EQ(dropped, QList<int>({1, 2, 3}));
}

TEST(LatestJobQueue, AJobStillWaitingWhenTheQueueGoesIsDroppedNotRun)
{
    // Declared before the queue so that it outlives the job blocked inside it.
    Gate gate;
    bool waitingRan = false;
    bool waitingDropped = false;
    // Opens the gate a moment after the queue has begun to go, so the destructor meets a running job
    // with another waiting.
    std::unique_ptr<QThread> releaser(QThread::create([&] {
        QThread::msleep(50);
        gate.release();
    }));
    {
        LatestJobQueue queue;
        queue.submit({[&] { gate.passThrough(); }, {}});
        gate.waitUntilEntered();
        queue.submit({[&] { waitingRan = true; }, [&] { waitingDropped = true; }});
        releaser->start();
    }
    releaser->wait();
    QCoreApplication::processEvents();
    EXPECT_FALSE(waitingRan);
    EXPECT_TRUE(waitingDropped);
}

} // namespace lumaroo
