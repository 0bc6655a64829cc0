#pragma once

#include <QByteArrayView>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lumaroo {

// A thread of its own that takes byte pieces, in the order they were handed over, as they become
// ready: the long pass over a large record (hashing it, writing it) goes on beside the work that
// makes or brings in its bytes instead of after it. A thread of its own rather than the shared
// pool, whose threads the same write keeps busy with its own side-by-side work.
class BackgroundPieces final {
public:
    // `take` runs on the thread for every piece, `end` once after the last piece of a closed run;
    // what either throws stops the run and is kept for wait().
    explicit BackgroundPieces(std::function<void(QByteArrayView)> take, std::function<void()> end = {});
    // Stops the thread, dropping what it has not yet taken.
    ~BackgroundPieces();
    BackgroundPieces(const BackgroundPieces&) = delete;
    BackgroundPieces& operator=(const BackgroundPieces&) = delete;

    // Hands the bytes over without waiting; none may follow close(). They are read where they
    // stand, so they must stay unchanged until wait() returns or the value goes away.
    void add(QByteArrayView bytes);
    // Runs `step` on the thread once it has taken every piece handed over before; what it throws
    // stops the run as a piece's error does.
    void addStep(std::function<void()> step);
    // No more pieces: the thread runs `end` after the last one, without anyone waiting for it.
    void close();
    // Closes, then waits until the thread has taken every piece and run `end`, or was stopped.
    // Throws what `take` or `end` threw.
    void wait();
    // Drops what the thread has not yet taken; `end` is not run unless it already was.
    void stop();

private:
    void run();
    void takeUntilClosed();

    std::function<void(QByteArrayView)> m_take;
    std::function<void()> m_end;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    struct Item {
        QByteArrayView bytes;
        std::function<void()> step;
    };
    std::deque<Item> m_waiting;
    bool m_closed = false;
    bool m_stopping = false;
    bool m_done = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace lumaroo
