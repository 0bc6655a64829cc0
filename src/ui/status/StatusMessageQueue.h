#pragma once

#include "workspace/core/WorkspaceStatus.h"

#include <QString>

#include <optional>

namespace lumaroo {

// Decides which of the workspace's status messages the status line shows, so a message that reports a problem
// or the outcome of a user's command is read before a routine one (autosaved, opened) takes its place. A report
// is held until it has been on screen for `holdMilliseconds` or the user acts; a routine message that arrives
// meanwhile waits, and only the latest one waiting is shown. A new report always shows at once: it is newer news
// of the same weight. Times are milliseconds of one steady clock, given by the caller, so the decision can be
// replayed without waiting.
class StatusMessageQueue final {
public:
    static constexpr qint64 holdMilliseconds = 5000;

    const QString& shown() const { return m_shown; }
    StatusMessageKind shownKind() const { return m_shownKind; }
    // When the line should be looked at again because a waiting message may show; none while nothing waits.
    std::optional<qint64> nextChangeAt() const;

    // A message set on the workspace. Returns whether the shown text changed.
    bool arrive(const QString& message, StatusMessageKind kind, qint64 now);
    // The time passed: shows the waiting message once the hold is over.
    bool advance(qint64 now);
    // A key or a click: the user has had the chance to read the line, so a waiting message may take it.
    bool userActed(qint64 now);
    // The line came on screen: a report held from before counts its time from now.
    void becameVisible(qint64 now);

private:
    bool isHeld(qint64 now) const;
    bool show(const QString& message, StatusMessageKind kind, qint64 now);

    QString m_shown;
    StatusMessageKind m_shownKind = StatusMessageKind::routine;
    qint64 m_shownSince = 0;
    bool m_released = false;
    std::optional<QString> m_waiting;
};

} // namespace lumaroo
