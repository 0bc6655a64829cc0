/*
 * Simulates delays with a map sorted by due time and then by identifier. schedule reckons the due
 * time from the clock, and advance takes entries off the front and moves the clock along with
 * them.
 */
#include "platform/tasks/ManualTaskRunner.h"

#include <cmath>

namespace lumaroo {

DelayedTaskRunner::TaskID ManualTaskRunner::schedule(double delaySeconds, std::function<void()> work)
{
    const qint64 delay = delaySeconds > 0 ? std::llround(delaySeconds * 1000.0) : 0;
    const TaskID task = m_nextID++;
    m_tasks.emplace(std::make_pair(m_clock.now().toMSecsSinceEpoch() + delay, task), std::move(work));
    return task;
}

void ManualTaskRunner::cancel(TaskID task)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->first.second == task) {
            m_tasks.erase(it);
            return;
        }
    }
}

void ManualTaskRunner::advance(double seconds)
{
    const QDateTime target = m_clock.now().addMSecs(std::llround(seconds * 1000.0));
    const qint64 targetMSecs = target.toMSecsSinceEpoch();
    while (!m_tasks.empty() && m_tasks.begin()->first.first <= targetMSecs) {
        // The entry leaves the map before its work runs, so that work may schedule or cancel tasks
        // freely.
        auto node = m_tasks.extract(m_tasks.begin());
        m_clock.set(QDateTime::fromMSecsSinceEpoch(node.key().first, target.timeZone()));
        node.mapped()();
    }
    // With tasks due at 1 s and 3 s, advancing by 2 runs the first at 1 s and ends here at 2 s.
    m_clock.set(target);
}

} // namespace lumaroo
