#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace lumaroo {

// The one source of wall-clock time. Components take a Clock& so that debounces, gates and pruning
// by age can be tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// A clock that stands still until told to move; for tests and replays.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC));
    QDateTime now() const override;
    void set(QDateTime time);
    void advance(double seconds);

private:
    QDateTime m_now;
};

} // namespace lumaroo
