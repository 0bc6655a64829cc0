/*
 * Keeps one shown message and at most one waiting behind it. Arrivals and the passing of time both
 * end in show, which restarts the clock and empties the waiting slot, while isHeld keeps a routine
 * message out. Nothing here runs by itself: the caller supplies the time and calls advance.
 */
#include "ui/status/StatusMessageQueue.h"

#include <algorithm>

namespace lumaroo {

std::optional<qint64> StatusMessageQueue::nextChangeAt() const
{
    if (!m_waiting)
        return std::nullopt;
    return m_shownSince + holdMilliseconds;
}

bool StatusMessageQueue::isHeld(qint64 now) const
{
    // A report shown at 1000 is still held at 5999 and gives way at 6000, the very time
    // nextChangeAt names.
    return m_shownKind == StatusMessageKind::report && !m_released && now - m_shownSince < holdMilliseconds;
}

bool StatusMessageQueue::show(const QString& message, StatusMessageKind kind, qint64 now)
{
    const bool changed = message != m_shown;
    m_shown = message;
    m_shownKind = kind;
    m_shownSince = now;
    m_released = false;
    // Comes after the assignment to m_shown, because advance passes a reference to the text inside
    // m_waiting.
    m_waiting.reset();
    return changed;
}

bool StatusMessageQueue::arrive(const QString& message, StatusMessageKind kind, qint64 now)
{
    if (kind == StatusMessageKind::routine && isHeld(now)) {
        m_waiting = message;
        return false;
    }
    return show(message, kind, now);
}

bool StatusMessageQueue::advance(qint64 now)
{
    if (!m_waiting || isHeld(now))
        return false;
    return show(*m_waiting, StatusMessageKind::routine, now);
}

bool StatusMessageQueue::userActed(qint64 now)
{
    if (m_shownKind != StatusMessageKind::report)
        return false;
    m_released = true;
    return advance(now);
}

void StatusMessageQueue::becameVisible(qint64 now)
{
    // Time off screen does not count as read.
    if (m_shownKind == StatusMessageKind::report && !m_released)
        m_shownSince = std::max(m_shownSince, now);
}

} // namespace lumaroo
