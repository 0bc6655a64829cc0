/*
 * Formats a number and its suffix for display, detecting the full-width case by comparing with the
 * current localized text, so the caller's suffix must come from the same lookup.
 */
#include "app/settings/SettingsValueText.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

QString settingsValueText(const QString& suffix, double value, double step)
{
    if (suffix == localizedString(QStringLiteral("value.fullWidth")))
        return suffix;
    const int decimals = step < 1 ? 2 : 0;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + suffix;
}

} // namespace lumaroo
