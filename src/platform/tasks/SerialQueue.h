#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace lumaroo {

// A labelled queue that runs its jobs one at a time, in order, on one thread of its own. Results come
// back to the receiver's thread through its event loop, and are dropped when the receiver is gone,
// so a job never keeps its owner alive.
class SerialQueue final {
public:
    explicit SerialQueue(QString label, QThread::Priority priority = QThread::NormalPriority);
    ~SerialQueue(); // waits for the jobs already queued
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    void async(std::function<void()> job);

    // Runs the work on the queue, then the answer with its result on the receiver's thread.
    template <typename Result>
    void async(std::function<Result()> work, QObject* receiver, std::function<void(Result)> answer)
    {
        QPointer<QObject> target(receiver);
        async([work = std::move(work), target, answer = std::move(answer)]() mutable {
            auto result = std::make_shared<Result>(work());
            if (!target)
                return;
            QMetaObject::invokeMethod(
                target.data(), [answer = std::move(answer), result] { answer(std::move(*result)); },
                Qt::QueuedConnection);
        });
    }

    // Blocks until every queued job has finished; for shutdown and tests.
    void waitForIdle();

private:
    QString m_label;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace lumaroo
