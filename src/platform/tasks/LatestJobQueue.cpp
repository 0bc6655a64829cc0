/*
 * Holds at most one running and one waiting job in a State guarded by its mutex. submit either
 * starts a pool task or replaces the waiting job, and that task keeps taking what waits until it
 * finds nothing and clears the running flag.
 */
#include "platform/tasks/LatestJobQueue.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace lumaroo {

// Shared with the pool task, whose own reference keeps the mutex alive while it unlocks, even if
// the queue is destroyed as soon as it turns idle.
struct LatestJobQueue::State {
    std::mutex lock;
    std::condition_variable idle;
    bool running = false;
    std::optional<Job> waiting;
};

namespace {

void postDropped(std::function<void()> dropped)
{
    if (!dropped)
        return;
    // Without an application object there is no event loop to post to, and the callback is
    // discarded unrun.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(dropped), Qt::QueuedConnection);
}

} // namespace

LatestJobQueue::LatestJobQueue(QThreadPool* pool) : m_state(std::make_shared<State>()), m_pool(pool) {}

LatestJobQueue::~LatestJobQueue()
{
    std::optional<Job> waiting;
    {
        std::lock_guard guard(m_state->lock);
        // Taken out before the wait below, so the pool thread cannot pick this job up.
        waiting.swap(m_state->waiting);
    }
    if (waiting)
        postDropped(std::move(waiting->dropped));
    waitForIdle();
}

void LatestJobQueue::submit(Job job)
{
    std::optional<Job> replaced;
    bool startsNow = false;
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->running) {
            replaced.swap(m_state->waiting);
            m_state->waiting = std::move(job);
        } else {
            m_state->running = true;
            startsNow = true;
        }
    }
    if (replaced)
        postDropped(std::move(replaced->dropped));
    if (!startsNow)
        return;
    // The thread takes the waiting job itself when it is done, so the queue never idles while one waits.
    m_pool->start([state = m_state, work = std::move(job.work)]() mutable {
        for (;;) {
            work();
            // Looking for a waiting job and clearing the flag share one lock; otherwise a job
            // submitted in between would wait with nobody left to take it.
            std::lock_guard guard(state->lock);
            if (!state->waiting) {
                state->running = false;
                state->idle.notify_all();
                return;
            }
            work = std::move(state->waiting->work);
            state->waiting.reset();
        }
    });
}

void LatestJobQueue::waitForIdle()
{
    std::unique_lock guard(m_state->lock);
    m_state->idle.wait(guard, [this] { return !m_state->running; });
}

} // namespace lumaroo
