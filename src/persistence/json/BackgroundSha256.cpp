#include "persistence/json/BackgroundSha256.h"

#include "persistence/json/Sha256.h"

#include <algorithm>
#include <cstring>

namespace lumaroo {

BackgroundSha256::BackgroundSha256()
{
    for (Slot& slot : m_slots)
        slot.bytes = QByteArray(slotBytes, Qt::Uninitialized);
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

BackgroundSha256::Slot* BackgroundSha256::takeSlot()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_filled < slotCount || m_done; });
    // The thread ended early (it could not hash); finish() reports why.
    if (m_done)
        return nullptr;
    // The slot is the producer's alone until handOver() counts it as filled.
    return &m_slots[size_t((m_first + m_filled) % slotCount)];
}

void BackgroundSha256::handOver()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_filled;
    }
    m_changed.notify_all();
}

void BackgroundSha256::addData(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        Slot* slot = takeSlot();
        if (!slot)
            return;
        const qsizetype size = std::min(bytes.size(), slotBytes);
        std::memcpy(slot->bytes.data(), bytes.data(), size_t(size));
        slot->piece = QByteArrayView(slot->bytes.constData(), size);
        bytes = bytes.sliced(size);
        handOver();
    }
}

void BackgroundSha256::addStableData(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    Slot* slot = takeSlot();
    if (!slot)
        return;
    slot->piece = bytes;
    handOver();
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
        m_changed.wait(lock, [this] { return m_filled > 0 || m_finishing || m_stopping; });
        if (m_stopping)
            return {};
        if (m_filled == 0) {
            lock.unlock();
            return sha256HexString(hasher.result());
        }
        const Slot& slot = m_slots[size_t(m_first)];
        lock.unlock();
        sha256UpdateWithData(hasher, slot.piece);
        lock.lock();
        m_first = (m_first + 1) % slotCount;
        --m_filled;
        m_changed.notify_all();
    }
}

} // namespace lumaroo
