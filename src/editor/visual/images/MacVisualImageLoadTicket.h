#pragma once

#include <functional>
#include <mutex>

namespace lumaroo {

// Lets whoever asked for an image withdraw the request at any moment, from any thread. Shared by the request and
// the download it starts; the download learns of a cancellation through the handler it installs.
class MacVisualImageLoadTicket final {
public:
    // Cancels at most once; the handler runs once, after the ticket's lock is released, so that it may take
    // other locks (the loader takes the ticket's lock under its own, never the other way round).
    void cancel();
    bool isCancelled() const;
    // Installs the handler the cancellation runs. On a ticket cancelled already it runs at once, outside the lock,
    // and is not kept.
    void setCancelHandler(std::function<void()> handler);

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    std::function<void()> m_cancelHandler;
};

} // namespace lumaroo
