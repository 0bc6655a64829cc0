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

void DelayedTask::startBounded(double delaySeconds, double maximumWaitSeconds, std::function<void()> work)
{
    cancelQuietTask();
    m_boundedWork = std::move(work);
    const quint64 generation = ++m_generation;
    m_task = m_runner->schedule(delaySeconds, [this, generation] {
        if (generation != m_generation)
            return;
        m_task = 0;
        runPendingWork();
    });
    if (m_deadline != 0)
        return;
    const quint64 deadline = ++m_deadlineGeneration;
    m_deadline = m_runner->schedule(maximumWaitSeconds, [this, deadline] {
        if (deadline != m_deadlineGeneration)
            return;
        m_deadline = 0;
        runPendingWork();
    });
}

void DelayedTask::runPendingWork()
{
    // Whichever of the pause and the deadline comes first ends the run; the work may start a new one.
    std::function<void()> work = std::move(m_boundedWork);
    cancel();
    if (work)
        work();
}

void DelayedTask::cancelQuietTask()
{
    if (m_task != 0) {
        m_runner->cancel(m_task);
        m_task = 0;
    }
    ++m_generation;
}

void DelayedTask::cancel()
{
    cancelQuietTask();
    if (m_deadline != 0) {
        m_runner->cancel(m_deadline);
        m_deadline = 0;
    }
    ++m_deadlineGeneration;
    m_boundedWork = nullptr;
}

} // namespace lumaroo
