#pragma once

#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace lumaroo {

// A SHA-256 taken on a thread of its own over bytes handed to it piece by piece as they become
// ready, such as a large file while it is still being read, so that the hashing goes on beside
// the pass that brings the bytes in instead of after it.
class BackgroundSha256 final {
public:
    BackgroundSha256();
    // Stops the thread, whatever it was handed.
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Hands the bytes over, in order, without waiting; none may follow finish(). They are hashed
    // where they stand, so they must stay unchanged until finish() returns or the value goes away.
    void addData(QByteArrayView bytes);
    // sha256HexString of the digest of every byte handed over, once the thread has hashed them.
    // Throws what the hashing threw (std::bad_alloc).
    QString finish();

private:
    void run();
    QString hashUntilFinished();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArrayView> m_waiting;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_done = false;
    QString m_digest;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace lumaroo
