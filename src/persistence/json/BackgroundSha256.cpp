#include "persistence/json/BackgroundSha256.h"

#include "persistence/json/Sha256.h"

namespace lumaroo {

BackgroundSha256::BackgroundSha256() : m_thread([this] { run(); }) {}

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
    if (bytes.isEmpty())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(bytes);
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
        const QByteArrayView piece = m_waiting.front();
        m_waiting.pop_front();
        lock.unlock();
        sha256UpdateWithData(hasher, piece);
        lock.lock();
    }
}

} // namespace lumaroo
