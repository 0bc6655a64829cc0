#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

class UserDefaults;

// The look of the application's own windows, stored by raw value (the case name) under
// "interfaceTheme"; an absent or unknown value means obsidianJade.
enum class InterfaceTheme { obsidianJade, arcticFrost, sapphireNight, warmQuartz, crystal };

inline constexpr std::array<InterfaceTheme, 5> interfaceThemeAllCases{
    InterfaceTheme::obsidianJade, InterfaceTheme::arcticFrost, InterfaceTheme::sapphireNight,
    InterfaceTheme::warmQuartz, InterfaceTheme::crystal};

enum class ColorScheme { light, dark };

QString interfaceThemeRawValue(InterfaceTheme theme);
std::optional<InterfaceTheme> interfaceThemeFromRawValue(const QString& rawValue);
// The stored choice, obsidianJade when absent or unknown.
InterfaceTheme storedInterfaceTheme(const UserDefaults& defaults);

// "interfaceTheme." followed by the raw value, and the same with ".subtitle".
QString interfaceThemeTitleKey(InterfaceTheme theme);
QString interfaceThemeSubtitleKey(InterfaceTheme theme);
QString interfaceThemeTitle(InterfaceTheme theme);
QString interfaceThemeSubtitle(InterfaceTheme theme);

ColorScheme interfaceThemeColorScheme(InterfaceTheme theme);

// Strokes and dividers, and panel fills, with the theme's opacity. The crystal theme's translucent
// fills follow "crystalOpacityScale".
QColor interfaceThemeBorderColor(InterfaceTheme theme);
QColor interfaceThemeSurfaceColor(InterfaceTheme theme, const UserDefaults& defaults);
QColor interfaceThemeEditorBackgroundColor(InterfaceTheme theme, const UserDefaults& defaults);
QColor interfaceThemeSelectionColor(InterfaceTheme theme);

// A colour from "#" and six hexadecimal digits, opaque. Characters other than letters and digits are
// trimmed from both ends; a text of any length but 6 gives the fallback blue (0.18, 0.44, 0.84), and
// six characters that are not all hex digits read as far as they are.
QColor colorFromHex(const QString& hex, double alpha = 1.0);

// The base opacity scaled by "crystalOpacityScale" (clamped to 0.6…1.4) when that is above 0, never
// above 0.92.
double crystalOpacity(double base, const UserDefaults& defaults);

} // namespace lumaroo
