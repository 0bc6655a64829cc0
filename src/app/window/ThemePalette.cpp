#include "app/window/ThemePalette.h"

#include <QApplication>
#include <QStyle>

#include <cmath>

namespace lumaroo {

namespace {

QString accentHex(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return QStringLiteral("#00A887");
    case InterfaceTheme::arcticFrost:
        return QStringLiteral("#2F7FDB");
    case InterfaceTheme::sapphireNight:
        return QStringLiteral("#75D6F0");
    case InterfaceTheme::warmQuartz:
        return QStringLiteral("#B96076");
    case InterfaceTheme::crystal:
        return QStringLiteral("#36A3C9");
    }
    return QStringLiteral("#00A887");
}

QString baseHex(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return QStringLiteral("#1D1F1C");
    case InterfaceTheme::arcticFrost:
        return QStringLiteral("#EDF4F8");
    case InterfaceTheme::sapphireNight:
        return QStringLiteral("#141926");
    case InterfaceTheme::warmQuartz:
        return QStringLiteral("#F6F0EE");
    case InterfaceTheme::crystal:
        return QStringLiteral("#F2F9FD");
    }
    return QStringLiteral("#1D1F1C");
}

// `from` moved `amount` (0…1) of the way towards `to`.
QColor mixed(const QColor& from, const QColor& to, double amount)
{
    const auto channel = [amount](int a, int b) { return a + int((b - a) * amount + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

double relativeLuminance(const QColor& color)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// Selected text on the accent: white on a light theme's accent as long as it stays readable (3:1), black
// where the accent is too light for it, as on a dark theme.
QColor highlightedTextOn(const QColor& accent, bool dark)
{
    const double whiteContrast = 1.05 / (relativeLuminance(accent) + 0.05);
    constexpr double readable = 3.0;
    return !dark && whiteContrast >= readable ? QColor(Qt::white) : QColor(Qt::black);
}

// The roles the themes do not name (bevels, dividers) start from the style's own, not from whatever palette
// the application had before: a theme then looks the same whichever theme came first.
QPalette startingPalette()
{
    if (QStyle* style = QApplication::style())
        return style->standardPalette();
    return QPalette(Qt::white);
}

} // namespace

QPalette themePalette(InterfaceTheme theme)
{
    const bool dark = interfaceThemeColorScheme(theme) == ColorScheme::dark;
    const QColor window = colorFromHex(baseHex(theme));
    const QColor text = dark ? colorFromHex(QStringLiteral("#F2F1EC")) : colorFromHex(QStringLiteral("#24272A"));
    const QColor muted = dark ? colorFromHex(QStringLiteral("#C8C6BD")) : colorFromHex(QStringLiteral("#64707A"));
    const QColor accent = colorFromHex(accentHex(theme));
    // Fusion fills a check box with Base and rings it in a darkened Window colour, which vanishes on a dark
    // window: there the fill itself has to stand apart from the window.
    const QColor base = dark ? mixed(window, text, 0.14) : QColor(Qt::white);
    // On a dark window the placeholder grey is nearly as bright as the text; a disabled control has to read
    // as dimmer than an enabled one, so there it sits halfway between the text and the window.
    const QColor disabledText = dark ? mixed(text, window, 0.5) : muted;

    QPalette palette = startingPalette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, dark ? base.lighter(110) : window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, dark ? window.lighter(140) : window.darker(104));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, highlightedTextOn(accent, dark));
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    // Disabled text is etched with Light one pixel below and to the right; the style's white made a disabled
    // menu item glow brighter than an enabled one on a dark menu.
    palette.setColor(QPalette::Disabled, QPalette::Light, window);
    return palette;
}

} // namespace lumaroo
