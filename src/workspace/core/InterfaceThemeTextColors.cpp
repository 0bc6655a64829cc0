/*
 * Picks the text colours by whether the theme is dark or light, and the accent by the theme
 * itself.
 */
#include "workspace/core/InterfaceThemeTextColors.h"

namespace lumaroo {

namespace {

bool isDark(InterfaceTheme theme)
{
    return interfaceThemeColorScheme(theme) == ColorScheme::dark;
}

} // namespace

QColor interfaceThemePrimaryTextColor(InterfaceTheme theme)
{
    return colorFromHex(isDark(theme) ? QStringLiteral("#F2F1EC") : QStringLiteral("#24272A"));
}

QColor interfaceThemeMutedTextColor(InterfaceTheme theme)
{
    return colorFromHex(isDark(theme) ? QStringLiteral("#C8C6BD") : QStringLiteral("#64707A"));
}

QColor interfaceThemeAccentColor(InterfaceTheme theme)
{
    // The accents repeat the selection colours of the theme table, here opaque, so a change has to
    // be made in both places. With no default label, compilers can warn about a theme left out.
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return colorFromHex(QStringLiteral("#00A887"));
    case InterfaceTheme::arcticFrost:
        return colorFromHex(QStringLiteral("#2F7FDB"));
    case InterfaceTheme::sapphireNight:
        return colorFromHex(QStringLiteral("#75D6F0"));
    case InterfaceTheme::warmQuartz:
        return colorFromHex(QStringLiteral("#B96076"));
    case InterfaceTheme::crystal:
        return colorFromHex(QStringLiteral("#36A3C9"));
    }
    return colorFromHex(QStringLiteral("#00A887"));
}

} // namespace lumaroo
