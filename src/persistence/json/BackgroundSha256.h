#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace lumaroo {

// A SHA-256 taken on a thread of its own over bytes handed to it piece by piece, so that a pass
// that produces or reads many megabytes goes on while they are hashed instead of waiting for the
// hashing, or producing them twice.
class BackgroundSha256 final {
public:
    BackgroundSha256();
    // Stops the thread, whatever it was handed.
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Hands the bytes over, in order; none may follow finish(). They are copied into a small ring
    // of buffers that stays in the cache; the caller waits only while every buffer still waits to
    // be hashed.
    void addData(QByteArrayView bytes);
    // The same for bytes that stay where they are, unchanged, until finish() returns or the value
    // goes away: they are hashed where they stand, and the caller never waits.
    void addStableData(QByteArrayView bytes);
    // sha256HexString of the digest of every byte handed over, once the thread has hashed them.
    // Throws what the hashing threw (std::bad_alloc).
    QString finish();

private:
    static constexpr int ringSlots = 8;
    static constexpr qsizetype slotBytes = 128 * 1024;

    // Bytes waiting to be hashed, in order; a piece copied into the ring names its slot.
    struct Piece {
        QByteArrayView bytes;
        bool inRing = false;
    };

    void handOver(Piece piece);
    void run();
    QString hashUntilFinished();

    std::array<QByteArray, ringSlots> m_ring;
    int m_nextSlot = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_waiting;
    // Ring slots handed over and not yet hashed; they are freed in the order they were filled.
    int m_slotsInUse = 0;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_done = false;
    QString m_digest;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace lumaroo
