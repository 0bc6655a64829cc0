/*
 * Derives the assistant sheets' colours from the shared sheet colours for a theme and adds
 * warning, success and removal colours picked by light or dark scheme. The source set stays in
 * m_sheet and palette() answers from it, so changing a public field afterwards does not alter that
 * palette, while prominentButtonPalette does read the current tint.
 */
#include "ui/ai/AISheetColors.h"

#include "platform/defaults/UserDefaults.h"
#include "ui/sheets/SheetWidgets.h"

namespace lumaroo {

AISheetColors AISheetColors::of(InterfaceTheme theme, const UserDefaults& defaults)
{
    AISheetColors colors;
    colors.m_sheet = FileRecoverySheetColors::of(theme, defaults);
    colors.background = colors.m_sheet.background;
    colors.text = colors.m_sheet.text;
    colors.secondary = colors.m_sheet.secondary;
    colors.tertiary = withAlpha(colors.m_sheet.secondary, 0.7);
    colors.tint = colors.m_sheet.tint;
    const bool dark = colors.m_sheet.scheme == ColorScheme::dark;
    colors.orange = warningOrange(dark);
    colors.green = successGreen(dark);
    colors.red = QColor(dark ? QStringLiteral("#FF453A") : QStringLiteral("#FF3B30"));
    return colors;
}

AISheetColors AISheetColors::of(const UserDefaults& defaults)
{
    return of(storedInterfaceTheme(defaults), defaults);
}

QColor AISheetColors::warningOrange(bool dark)
{
    return QColor(dark ? QStringLiteral("#FF9F0A") : QStringLiteral("#FF9500"));
}

QColor AISheetColors::successGreen(bool dark)
{
    return QColor(dark ? QStringLiteral("#30D158") : QStringLiteral("#28A745"));
}

QPalette AISheetColors::palette(const QPalette& base) const
{
    return m_sheet.palette(base);
}

QPalette AISheetColors::prominentButtonPalette(QPalette base) const
{
    // The qualifier is needed: unqualified, the name would find this member instead of the free
    // function.
    return lumaroo::prominentButtonPalette(std::move(base), tint);
}

QColor AISheetColors::withAlpha(QColor color, double opacity)
{
    // Scales the alpha already there: 0.5 at opacity 0.5 gives 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace lumaroo
