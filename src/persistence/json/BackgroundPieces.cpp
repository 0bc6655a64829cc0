/*
 * Runs queued byte pieces and steps one after another on a single thread, while callers only
 * append to the queue. The mutex guards the queue, the flags and the stored error, and one
 * condition variable signals changes in both directions. Closing lets the queue drain before the
 * end callback runs; stopping discards it.
 */
#include "persistence/json/BackgroundPieces.h"

namespace lumaroo {

// The thread starts here and may use the other members at once, which is why m_thread is declared
// last.
BackgroundPieces::BackgroundPieces(std::function<void(QByteArrayView)> take, std::function<void()> end)
    : m_take(std::move(take)), m_end(std::move(end)), m_thread([this] { run(); })
{
}

BackgroundPieces::~BackgroundPieces()
{
    stop();
    m_thread.join();
}

void BackgroundPieces::add(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(Item{bytes, {}});
    }
    m_changed.notify_all();
}

void BackgroundPieces::addStep(std::function<void()> step)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(Item{{}, std::move(step)});
    }
    m_changed.notify_all();
}

void BackgroundPieces::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

void BackgroundPieces::wait()
{
    close();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
    if (m_error)
        std::rethrow_exception(m_error);
}

void BackgroundPieces::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
}

void BackgroundPieces::run()
{
    std::exception_ptr error;
    try {
        takeUntilClosed();
    } catch (...) {
        error = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_error = error;
        m_done = true;
    }
    m_changed.notify_all();
}

void BackgroundPieces::takeUntilClosed()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closed || m_stopping; });
        if (m_stopping)
            return;
        // Closing is acted on only once the queue is empty, so pieces added earlier are still
        // taken.
        if (m_waiting.empty()) {
            lock.unlock();
            if (m_end)
                m_end();
            return;
        }
        Item item = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Callbacks run unlocked so that add() need not wait for them, and so that run() can lock
        // the mutex after one throws.
        lock.unlock();
        if (item.step)
            item.step();
        else
            m_take(item.bytes);
        lock.lock();
    }
}

} // namespace lumaroo
