#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace lumaroo::test {

// Keeps every thread of a pool busy until released, so that work sent there meanwhile waits its turn. A run
// that sends its work off the main thread can otherwise end inside the very call that starts it, when each
// piece of work is done before the main thread comes to wait for it; a test that looks at the run while it is
// in progress holds the pool across that look.
class HeldThreadPool final {
public:
    explicit HeldThreadPool(QThreadPool& pool = *QThreadPool::globalInstance()) : m_threads(pool.maxThreadCount())
    {
        // Each job holds its thread until the gate opens, so every thread of the pool ends up holding one.
        for (int i = 0; i < m_threads; ++i) {
            pool.start([started = m_started, gate = m_gate] {
                started->release();
                gate->acquire();
            });
        }
        m_started->acquire(m_threads);
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool&) = delete;
    HeldThreadPool& operator=(const HeldThreadPool&) = delete;

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_gate->release(m_threads);
    }

private:
    // Shared with the jobs, which may still be leaving the semaphore when this object is gone.
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    int m_threads = 0;
    bool m_released = false;
};

} // namespace lumaroo::test
