#pragma once

#include <QThreadPool>

#include <functional>
#include <memory>

namespace lumaroo {

// Runs background jobs one at a time on a thread pool (the application's by default), for work where
// only the newest request matters (a render of the text as it is now): a job handed over while another
// runs waits, and a later one takes its place. The job that loses its place never runs; its `dropped` part runs instead, on the
// submitting thread's event loop, so that whatever the job was to close (an access, a waiting caller)
// is closed all the same.
class LatestJobQueue final {
public:
    struct Job {
        std::function<void()> work;    // on a thread of the pool
        std::function<void()> dropped; // on the application's thread, when the job is replaced unrun
    };

    explicit LatestJobQueue(QThreadPool* pool = QThreadPool::globalInstance());
    ~LatestJobQueue(); // waits for the running job; a waiting one is dropped
    LatestJobQueue(const LatestJobQueue&) = delete;
    LatestJobQueue& operator=(const LatestJobQueue&) = delete;

    void submit(Job job);
    // Blocks until the running job and the one waiting after it have finished; for shutdown and tests.
    void waitForIdle();
    // The pool's own wait also covers the queue's jobs, the one waiting included.

private:
    struct State;
    std::shared_ptr<State> m_state;
    QThreadPool* m_pool;
};

} // namespace lumaroo
