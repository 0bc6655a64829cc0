/*
 * Splits each task over two maps: m_work says whether it is still wanted, and m_timers holds its
 * timer. schedule stores the work and has start make the timer on the runner's thread. fire and
 * cancel both remove the entry from m_work under the lock, so whichever comes first decides.
 */
#include "platform/tasks/TimerTaskRunner.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumaroo {

TimerTaskRunner::TimerTaskRunner(QObject* parent) : QObject(parent) {}

TimerTaskRunner::~TimerTaskRunner() = default;

DelayedTaskRunner::TaskID TimerTaskRunner::schedule(double delaySeconds, std::function<void()> work)
{
    // Capped at what an int holds: 30 days, 2592000000 ms, becomes 2147483647 ms, just under 25
    // days.
    const int milliseconds =
        delaySeconds > 0 ? static_cast<int>(std::min(std::llround(delaySeconds * 1000.0), qint64(INT_MAX))) : 0;
    TaskID task = 0;
    {
        std::lock_guard guard(m_lock);
        task = m_nextID++;
        m_work.insert(task, std::move(work));
    }
    QPointer<TimerTaskRunner> self(this);
    // Runs start directly on the runner's thread and queues it from any other, since a timer must
    // be started on the thread it lives on.
    QMetaObject::invokeMethod(
        this,
        [self, task, milliseconds] {
            if (self)
                self->start(task, milliseconds);
        },
        Qt::AutoConnection);
    return task;
}

void TimerTaskRunner::start(TaskID task, int milliseconds)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_work.contains(task))
            return; // cancelled before its timer was made
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, task] { fire(task); });
    m_timers.insert(task, timer);
    timer->start(milliseconds);
}

void TimerTaskRunner::fire(TaskID task)
{
    // Deleted later because this call comes from the timer's own timeout signal.
    if (QTimer* timer = m_timers.take(task))
        timer->deleteLater();
    std::function<void()> work;
    {
        std::lock_guard guard(m_lock);
        work = m_work.take(task);
    }
    // Empty when cancel got there first. The lock is already released, so the work may call
    // schedule or cancel.
    if (work)
        work();
}

void TimerTaskRunner::cancel(TaskID task)
{
    {
        std::lock_guard guard(m_lock);
        // Removing the work is what cancels the task; a timer that still fires before the clean-up
        // below finds nothing to run.
        if (!m_work.remove(task))
            return;
    }
    QPointer<TimerTaskRunner> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, task] {
            if (!self)
                return;
            if (QTimer* timer = self->m_timers.take(task)) {
                timer->stop();
                timer->deleteLater();
            }
        },
        Qt::AutoConnection);
}

} // namespace lumaroo
