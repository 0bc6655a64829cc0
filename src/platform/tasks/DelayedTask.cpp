#include "platform/tasks/DelayedTask.h"

namespace lumaroo {

void DelayedTask::start(double delaySeconds, std::function<void()> work)
{
    cancel();
    const quint64 generation = ++m_generation;
    m_task = m_runner->schedule(delaySeconds, [this, generation, work = std::move(work)] {
        // The handle is cleared before the work runs, so the work may start the task again.
        if (generation != m_generation)
            return;
        m_task = 0;
        work();
    });
}

void DelayedTask::cancel()
{
    if (m_task != 0) {
        m_runner->cancel(m_task);
        m_task = 0;
    }
    ++m_generation;
}

} // namespace lumaroo
