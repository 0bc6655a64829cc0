/*
 * Maps an interface theme to the colours of the preview pane, and writes a colour as style sheet
 * text. The result is a plain snapshot, so it must be computed again when the theme or the
 * defaults change.
 */
#include "preview/theme/PreviewPaneColors.h"

namespace lumaroo {

namespace {

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

bool isDark(InterfaceTheme theme)
{
    return theme == InterfaceTheme::obsidianJade || theme == InterfaceTheme::sapphireNight;
}

} // namespace

PreviewPaneColors PreviewPaneColors::forTheme(InterfaceTheme theme, const UserDefaults& defaults)
{
    PreviewPaneColors colors;
    colors.primaryText = colorFromHex(isDark(theme) ? QStringLiteral("#F2F1EC") : QStringLiteral("#24272A"));
    colors.secondaryText = colorFromHex(isDark(theme) ? QStringLiteral("#C8C6BD") : QStringLiteral("#64707A"));
    // There is no default label: a theme without a case here would keep an invalid pane background
    // and card fill.
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        colors.paneBackground = colorFromHex(QStringLiteral("#2B2D29"));
        colors.cardFill = colorFromHex(QStringLiteral("#30332D"));
        break;
    case InterfaceTheme::arcticFrost:
        colors.paneBackground = colorFromHex(QStringLiteral("#F8FBFD"));
        colors.cardFill = white(0.78);
        break;
    case InterfaceTheme::sapphireNight:
        colors.paneBackground = colorFromHex(QStringLiteral("#1B2232"));
        colors.cardFill = colorFromHex(QStringLiteral("#232B3D"));
        break;
    case InterfaceTheme::warmQuartz:
        colors.paneBackground = colorFromHex(QStringLiteral("#FBF8F6"));
        colors.cardFill = white(0.74);
        break;
    // This is the one theme in the switch whose fills depend on the defaults, through
    // crystalOpacity().
    case InterfaceTheme::crystal:
        colors.paneBackground = white(crystalOpacity(0.36, defaults));
        colors.cardFill = white(crystalOpacity(0.58, defaults));
        break;
    }
    colors.border = interfaceThemeBorderColor(theme);
    colors.headerBackground = interfaceThemeSurfaceColor(theme, defaults);
    return colors;
}

QString styleSheetColor(const QColor& color)
{
    // Alpha is written as a whole number from 0 to 255, unlike the fraction in a web page's CSS:
    // white(0.78) becomes rgba(255, 255, 255, 199).
    const QColor rgb = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()).arg(rgb.alpha());
}

} // namespace lumaroo
