#include "persistence/json/BackgroundSha256.h"

#include "persistence/json/Sha256.h"

#include <algorithm>
#include <cstring>

namespace lumaroo {

BackgroundSha256::BackgroundSha256()
{
    for (QByteArray& slot : m_ring)
        slot = QByteArray(slotBytes, Qt::Uninitialized);
    m_thread = std::thread([this] { run(); });
}

BackgroundSha256::~BackgroundSha256()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundSha256::addData(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_slotsInUse < ringSlots || m_done; });
        // The thread ended early (it could not hash); finish() reports why.
        if (m_done)
            return;
        // Slots are freed in the order they were filled, so the next one in turn is free, and the
        // caller's alone until it is handed over.
        QByteArray& slot = m_ring[size_t(m_nextSlot)];
        m_nextSlot = (m_nextSlot + 1) % ringSlots;
        ++m_slotsInUse;
        lock.unlock();
        const qsizetype size = std::min(bytes.size(), slotBytes);
        std::memcpy(slot.data(), bytes.data(), size_t(size));
        bytes = bytes.sliced(size);
        handOver({QByteArrayView(slot.constData(), size), true});
    }
}

void BackgroundSha256::addStableData(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        handOver({bytes, false});
}

void BackgroundSha256::handOver(Piece piece)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(piece);
    }
    m_changed.notify_all();
}

QString BackgroundSha256::finish()
{
    std::unique_lock lock(m_mutex);
    m_finishing = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_done; });
    if (m_error)
        std::rethrow_exception(m_error);
    return m_digest;
}

void BackgroundSha256::run()
{
    QString digest;
    std::exception_ptr error;
    try {
        digest = hashUntilFinished();
    } catch (...) {
        error = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_digest = std::move(digest);
        m_error = error;
        m_done = true;
    }
    m_changed.notify_all();
}

QString BackgroundSha256::hashUntilFinished()
{
    Sha256Hasher hasher;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_finishing || m_stopping; });
        if (m_stopping)
            return {};
        if (m_waiting.empty()) {
            lock.unlock();
            return sha256HexString(hasher.result());
        }
        const Piece piece = m_waiting.front();
        m_waiting.pop_front();
        lock.unlock();
        sha256UpdateWithData(hasher, piece.bytes);
        lock.lock();
        if (piece.inRing) {
            --m_slotsInUse;
            m_changed.notify_all();
        }
    }
}

} // namespace lumaroo
