#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace lumaroo {

// A SHA-256 taken on a thread of its own over bytes handed to it piece by piece, so that a pass
// that produces many megabytes goes on while they are hashed instead of producing them twice. The
// pieces are copied into a small ring of buffers that stays in the cache; the producer waits only
// while every buffer still waits to be hashed.
class BackgroundSha256 final {
public:
    BackgroundSha256();
    // Stops the thread, whatever it was handed.
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Hands the bytes over, in order; none may follow finish().
    void addData(QByteArrayView bytes);
    // The same for bytes that stay where they are, unchanged, until finish() returns or the value
    // goes away: they are hashed where they stand instead of being copied.
    void addStableData(QByteArrayView bytes);
    // sha256HexString of the digest of every byte handed over, once the thread has hashed them.
    // Throws what the hashing threw (std::bad_alloc).
    QString finish();

private:
    static constexpr int slotCount = 8;
    static constexpr qsizetype slotBytes = 128 * 1024;

    struct Slot {
        QByteArray bytes;
        // What to hash: the first bytes of `bytes`, or stable bytes elsewhere.
        QByteArrayView piece;
    };

    // The next free slot, waiting for one; null when the thread has ended.
    Slot* takeSlot();
    void handOver();
    void run();
    QString hashUntilFinished();

    std::array<Slot, slotCount> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Slots handed over and not yet hashed start at m_first; m_filled of them.
    int m_first = 0;
    int m_filled = 0;
    bool m_finishing = false;
    bool m_stopping = false;
    bool m_done = false;
    QString m_digest;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace lumaroo
