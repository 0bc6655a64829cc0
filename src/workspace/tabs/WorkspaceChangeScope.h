#pragma once

#include <QList>

#include <optional>

namespace lumaroo {

// The scope of one workspace operation: while it runs, the announcements of what changed are held, each once
// and in the order of its first change, and handed back for delivery when the outermost operation ends. A view
// that reconciles on an announcement then sees the whole update and never a half-finished one it could write
// back into.
template <typename Announcement>
class WorkspaceChangeScope final {
public:
    bool isOpen() const { return m_depth > 0; }
    void enter() { ++m_depth; }
    // False while an enclosing operation still runs.
    bool leave() { return --m_depth == 0; }

    // Whether the announcement must be made now; otherwise it is held until the scope closes.
    bool announcesNow(Announcement announcement)
    {
        if (m_depth == 0)
            return true;
        if (!m_pending.contains(announcement))
            m_pending.append(announcement);
        return false;
    }

    // The next held announcement to deliver, while no operation runs: a listener may open one of its own, and
    // what is still held then waits for its end.
    std::optional<Announcement> takeNextToDeliver()
    {
        if (m_pending.isEmpty() || m_depth > 0)
            return std::nullopt;
        return m_pending.takeFirst();
    }

private:
    int m_depth = 0;
    QList<Announcement> m_pending;
};

} // namespace lumaroo
