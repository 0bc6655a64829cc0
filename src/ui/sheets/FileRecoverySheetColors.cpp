/*
 * Turns an interface theme and the stored defaults into the sheet's set of colours, and that set
 * into a widget palette. of() gathers the colours, some of them translucent. palette() first
 * flattens the background to an opaque colour, because the shades for fields and buttons are
 * derived from it.
 */
#include "ui/sheets/FileRecoverySheetColors.h"

#include "ui/pane/EditorPane.h"
#include "workspace/core/InterfaceThemeTextColors.h"

namespace lumaroo {

namespace {

QColor whiteAt(double opacity)
{
    QColor white(Qt::white);
    white.setAlphaF(float(opacity));
    return white;
}

// Gives the panel fill before of() thins it. Two themes have a fixed colour and two a white of
// fixed opacity. Crystal leaves the switch, because its opacity also depends on the defaults.
QColor panelColor(InterfaceTheme theme, const UserDefaults& defaults)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return colorFromHex(QStringLiteral("#30332D"));
    case InterfaceTheme::arcticFrost:
        return whiteAt(0.78);
    case InterfaceTheme::sapphireNight:
        return colorFromHex(QStringLiteral("#232B3D"));
    case InterfaceTheme::warmQuartz:
        return whiteAt(0.74);
    case InterfaceTheme::crystal:
        break;
    }
    return whiteAt(crystalOpacity(0.58, defaults));
}

} // namespace

FileRecoverySheetColors FileRecoverySheetColors::of(InterfaceTheme theme, const UserDefaults& defaults)
{
    FileRecoverySheetColors colors;
    // The sheet stands on the editor pane's own background.
    colors.background = EditorPane::paneBackgroundColor(theme, defaults);
    colors.text = interfaceThemePrimaryTextColor(theme);
    colors.scheme = interfaceThemeColorScheme(theme);
    colors.tint = interfaceThemeAccentColor(theme);
    colors.secondary = interfaceThemeMutedTextColor(theme);
    colors.panel = panelColor(theme, defaults);
    // The alpha is multiplied, not replaced, so a translucent fill gets fainter still: 0.78
    // becomes about 0.31, and an opaque fill becomes 0.4.
    colors.panel.setAlphaF(colors.panel.alphaF() * 0.4f);
    // The desktop's standard orange, a little brighter on dark backgrounds so it keeps its contrast.
    colors.orange =
        colorFromHex(colors.scheme == ColorScheme::dark ? QStringLiteral("#FF9F0A") : QStringLiteral("#FF9500"));
    return colors;
}

QPalette FileRecoverySheetColors::palette(const QPalette& base) const
{
    const bool dark = scheme == ColorScheme::dark;
    // The opaque colour a translucent background shows over a plain window of its scheme.
    const QColor ground = dark ? QColor(0x1D, 0x1F, 0x1C) : QColor(0xF2, 0xF5, 0xF7);
    // Blends each channel from the ground towards the background by its alpha. White at half alpha
    // over the light ground puts red midway between 242 and 255. An opaque background is taken as
    // it is.
    const QColor window =
        background.alpha() == 255
            ? background
            : QColor::fromRgbF(ground.redF() + (background.redF() - ground.redF()) * background.alphaF(),
                               ground.greenF() + (background.greenF() - ground.greenF()) * background.alphaF(),
                               ground.blueF() + (background.blueF() - ground.blueF()) * background.alphaF());
    // On dark schemes the shades step up from the window: a window of brightness 40 gives fields
    // of 50, alternate rows of 55 and buttons of 56. On light schemes fields are white and
    // alternate rows take the window colour.
    const QColor field = dark ? window.lighter(125) : QColor(Qt::white);

    QPalette colors = base;
    colors.setColor(QPalette::Window, window);
    colors.setColor(QPalette::WindowText, text);
    colors.setColor(QPalette::Base, field);
    colors.setColor(QPalette::AlternateBase, dark ? field.lighter(110) : window);
    colors.setColor(QPalette::Text, text);
    colors.setColor(QPalette::Button, dark ? window.lighter(140) : window.darker(104));
    colors.setColor(QPalette::ButtonText, text);
    colors.setColor(QPalette::ToolTipBase, field);
    colors.setColor(QPalette::ToolTipText, text);
    colors.setColor(QPalette::PlaceholderText, secondary);
    colors.setColor(QPalette::Highlight, tint);
    colors.setColor(QPalette::HighlightedText, dark ? QColor(Qt::black) : QColor(Qt::white));
    colors.setColor(QPalette::Link, tint);
    // Has to come last: the calls above name no colour group and so set the disabled group too,
    // which would overwrite these muted colours.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        colors.setColor(QPalette::Disabled, role, secondary);
    return colors;
}

} // namespace lumaroo
