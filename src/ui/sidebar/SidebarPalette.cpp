/*
 * Fills the colour roles the sidebar draws with, for one interface theme. The three text colours
 * depend only on whether the theme is dark; the other four are chosen theme by theme. The result
 * is a plain value and nothing is cached, so a caller that follows the theme or the opacity
 * preference calls forTheme again and compares the palettes, as SidebarView does.
 */
#include "ui/sidebar/SidebarPalette.h"

namespace lumaroo {

namespace {

// A theme not named here counts as light, so a further dark theme has to be added or it gets the
// dark greys meant for light fills.
bool isDark(InterfaceTheme theme)
{
    return theme == InterfaceTheme::obsidianJade || theme == InterfaceTheme::sapphireNight;
}

QColor white(double alpha)
{
    QColor color(Qt::white);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

SidebarPalette SidebarPalette::forTheme(InterfaceTheme theme, const UserDefaults& defaults)
{
    SidebarPalette palette;
    // The dark themes share their neutral texts, and so do the light ones.
    palette.muted = colorFromHex(isDark(theme) ? QStringLiteral("#9D9B93") : QStringLiteral("#7B858E"));
    palette.secondary = colorFromHex(isDark(theme) ? QStringLiteral("#C8C6BD") : QStringLiteral("#64707A"));
    palette.primary = colorFromHex(isDark(theme) ? QStringLiteral("#F2F1EC") : QStringLiteral("#24272A"));
    // There is no default case: a theme without a case of its own would keep these four roles as
    // default-constructed, invalid colours.
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        palette.deep = colorFromHex(QStringLiteral("#06433A"));
        palette.accent = colorFromHex(QStringLiteral("#00A887"));
        palette.highlight = colorFromHex(QStringLiteral("#DDF8EF"));
        palette.tile = colorFromHex(QStringLiteral("#30332D"));
        break;
    case InterfaceTheme::arcticFrost:
        palette.deep = colorFromHex(QStringLiteral("#0F3B68"));
        palette.accent = colorFromHex(QStringLiteral("#2F7FDB"));
        palette.highlight = colorFromHex(QStringLiteral("#DCEEFF"));
        palette.tile = white(0.78);
        break;
    case InterfaceTheme::sapphireNight:
        palette.deep = colorFromHex(QStringLiteral("#082F3A"));
        palette.accent = colorFromHex(QStringLiteral("#75D6F0"));
        palette.highlight = colorFromHex(QStringLiteral("#CFF4FF"));
        palette.tile = colorFromHex(QStringLiteral("#232B3D"));
        break;
    case InterfaceTheme::warmQuartz:
        palette.deep = colorFromHex(QStringLiteral("#5E2633"));
        palette.accent = colorFromHex(QStringLiteral("#B96076"));
        palette.highlight = colorFromHex(QStringLiteral("#FFE3EA"));
        palette.tile = white(0.74);
        break;
    case InterfaceTheme::crystal:
        palette.deep = colorFromHex(QStringLiteral("#0C435E"));
        palette.accent = colorFromHex(QStringLiteral("#36A3C9"));
        palette.highlight = colorFromHex(QStringLiteral("#D8F1FC"), 0.92);
        // Only this fill reads the defaults; the other themes' palettes depend on the theme alone.
        palette.tile = white(crystalOpacity(0.58, defaults));
        break;
    }
    return palette;
}

} // namespace lumaroo
