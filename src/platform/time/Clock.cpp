/*
 * Gives the time either from the system, in UTC, or from a stored value that moves only through
 * set and advance.
 */
#include "platform/time/Clock.h"

#include <cmath>

namespace lumaroo {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualClock::now() const
{
    return m_now;
}

void ManualClock::set(QDateTime time)
{
    m_now = std::move(time);
}

void ManualClock::advance(double seconds)
{
    // Rounded to whole milliseconds, so 0.0004 s moves nothing; negative seconds move the clock
    // back.
    m_now = m_now.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace lumaroo
