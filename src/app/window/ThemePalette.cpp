#include "app/window/ThemePalette.h"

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

} // namespace

QPalette themePalette(InterfaceTheme theme)
{
    const bool dark = interfaceThemeColorScheme(theme) == ColorScheme::dark;
    const QColor window = colorFromHex(baseHex(theme));
    const QColor text = dark ? colorFromHex(QStringLiteral("#F2F1EC")) : colorFromHex(QStringLiteral("#24272A"));
    const QColor muted = dark ? colorFromHex(QStringLiteral("#C8C6BD")) : colorFromHex(QStringLiteral("#64707A"));
    const QColor accent = colorFromHex(accentHex(theme));
    const QColor base = dark ? window.lighter(125) : QColor(Qt::white);

    QPalette palette;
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
    palette.setColor(QPalette::HighlightedText, dark ? QColor(Qt::black) : QColor(Qt::white));
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    return palette;
}

} // namespace lumaroo
