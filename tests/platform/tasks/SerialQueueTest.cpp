/*
 * Checks that a serial queue runs jobs in the order submitted on one thread of its own, and that a
 * job's result reaches a callback on the receiver's thread. Answers travel as posted events, so a
 * test first waits for the queue to go idle and then delivers those events itself.
 */
#include "platform/tasks/SerialQueue.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace lumaroo {

TEST(SerialQueue, RunsJobsInOrderOnOneThreadOfItsOwn)
{
    SerialQueue queue(QStringLiteral("test.serial"));
    std::mutex lock;
    QList<int> order;
    QSet<Qt::HANDLE> threads;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            if (concurrent.fetch_add(1) != 0)
                overlapped = true;
            {
                std::lock_guard guard(lock);
                order.append(i);
                threads.insert(QThread::currentThreadId());
            }
            concurrent.fetch_sub(1);
        });
    }
    queue.waitForIdle();
    QList<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.append(i);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    // This must stop the test on failure, because the next line dereferences begin(), which an
    // empty set does not allow.
    ASSERT_EQ(threads.size(), 1);
    EXPECT_NE(*threads.begin(), QThread::currentThreadId());
}

TEST(SerialQueue, AnswersOnTheReceiversThreadAndDropsAnswersForAReceiverThatIsGone)
{
    SerialQueue queue(QStringLiteral("test.answers"));
    QObject receiver;
    auto gone = std::make_unique<QObject>();
    Qt::HANDLE answerThread = nullptr;
    int answer = 0;
    bool goneAnswered = false;
    queue.async<int>([] { return 42; }, &receiver,
                     [&](int value) {
                         answer = value;
                         answerThread = QThread::currentThreadId();
                     });
    queue.async<int>([] { return 7; }, gone.get(), [&](int) { goneAnswered = true; });
    queue.waitForIdle();
    // The job has run by now but its answer is not yet delivered, so this tests dropping an answer
    // already on its way.
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(answerThread, QThread::currentThreadId());
    EXPECT_FALSE(goneAnswered);
}

} // namespace lumaroo
