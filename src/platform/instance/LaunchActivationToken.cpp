/*
 * Takes the launch values from the environment, blanking a malformed one without losing the other,
 * and extracts the time from a startup id.
 */
#include "platform/instance/LaunchActivationToken.h"

#include <algorithm>

namespace lumaroo {

namespace {

constexpr qsizetype maxTokenLength = 512;

QString wellFormedOrEmpty(const QString& value)
{
    return LaunchActivationToken::isWellFormed(value) ? value : QString();
}

} // namespace

LaunchActivationToken LaunchActivationToken::fromEnvironment()
{
    return {wellFormedOrEmpty(qEnvironmentVariable("XDG_ACTIVATION_TOKEN")),
            wellFormedOrEmpty(qEnvironmentVariable("DESKTOP_STARTUP_ID"))};
}

bool LaunchActivationToken::isWellFormed(const QString& value)
{
    // The bounds admit '!' to '~'; 512 characters pass and 513 do not.
    return !value.isEmpty() && value.size() <= maxTokenLength &&
           std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

std::optional<quint32> LaunchActivationToken::startupTime(const QString& startupId)
{
    const qsizetype marker = startupId.lastIndexOf(QLatin1String("_TIME"));
    if (marker < 0)
        return std::nullopt;
    bool ok = false;
    // Skips the five characters of the marker: "a_TIME123" gives 123. Trailing letters or a number
    // beyond 32 bits fail the conversion, and zero counts as no time.
    const quint32 time = QStringView(startupId).mid(marker + 5).toUInt(&ok);
    if (!ok || time == 0)
        return std::nullopt;
    return time;
}

} // namespace lumaroo
