/*
 * Settles the race between cancelling an image request and installing its handler, with one mutex
 * guarding both the flag and the handler.
 */
#include "editor/visual/images/MacVisualImageLoadTicket.h"

namespace lumaroo {

void MacVisualImageLoadTicket::cancel()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(m_lock);
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
        handler = std::exchange(m_cancelHandler, nullptr);
    }
    if (handler) {
        handler();
    }
}

bool MacVisualImageLoadTicket::isCancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

void MacVisualImageLoadTicket::setCancelHandler(std::function<void()> handler)
{
    {
        std::lock_guard guard(m_lock);
        // Tested and stored under one lock, so a cancellation either finds this handler or has
        // already set the flag.
        if (!m_cancelled) {
            m_cancelHandler = std::move(handler);
            return;
        }
    }
    if (handler) {
        handler();
    }
}

} // namespace lumaroo
