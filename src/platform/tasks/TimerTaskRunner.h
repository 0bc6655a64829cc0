#pragma once

#include "platform/tasks/DelayedTaskRunner.h"

#include <QHash>
#include <QObject>

#include <mutex>

class QTimer;

namespace lumaroo {

// The application's runner: one single-shot timer per task, firing on the thread the runner lives on.
// schedule and cancel may be called from any thread; the work always runs on the runner's thread.
class TimerTaskRunner final : public QObject, public DelayedTaskRunner {
    Q_OBJECT
public:
    explicit TimerTaskRunner(QObject* parent = nullptr);
    ~TimerTaskRunner() override;

    TaskID schedule(double delaySeconds, std::function<void()> work) override;
    void cancel(TaskID task) override;

private:
    void start(TaskID task, int milliseconds);
    void fire(TaskID task);

    std::mutex m_lock;
    TaskID m_nextID = 1;
    QHash<TaskID, QTimer*> m_timers;             // touched on the runner's thread only
    QHash<TaskID, std::function<void()>> m_work; // guarded by m_lock
};

} // namespace lumaroo
