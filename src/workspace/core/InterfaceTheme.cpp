/*
 * Keeps the look of the interface themes in one table and answers the colour and scheme questions
 * from it. Lookups by theme go through row, which finds the theme's entry or falls back to the
 * first; colours are then made from the entry's hex text and opacity. The crystal theme alone has
 * its surface and editor opacity scaled by a user default, so those two functions need the
 * defaults. Title keys are built from the stored raw value, which ties the translations to its
 * spelling.
 */
#include "workspace/core/InterfaceTheme.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"

#include <algorithm>

namespace lumaroo {

namespace {

struct Row {
    InterfaceTheme theme;
    const char* rawValue;
    ColorScheme scheme;
    const char* borderHex; // nullptr: white
    double borderOpacity;
    const char* surfaceHex; // nullptr: white
    double surfaceOpacity;
    const char* editorHex;
    double editorOpacity;
    const char* selectionHex;
    double selectionOpacity;
};

// Rows may stand in any order apart from the first, which row uses as its fallback and so has to
// match the default in storedInterfaceTheme.
constexpr Row rows[] = {
    {InterfaceTheme::obsidianJade, "obsidianJade", ColorScheme::dark, nullptr, 0.11, "#282A26", 0.88, "#2B2D29", 1,
     "#00A887", 0.34},
    {InterfaceTheme::arcticFrost, "arcticFrost", ColorScheme::light, "#9CB4C4", 0.36, nullptr, 0.62, "#F8FBFD", 1,
     "#2F7FDB", 0.24},
    {InterfaceTheme::sapphireNight, "sapphireNight", ColorScheme::dark, nullptr, 0.13, "#1D2535", 0.90, "#1B2232", 1,
     "#75D6F0", 0.30},
    {InterfaceTheme::warmQuartz, "warmQuartz", ColorScheme::light, "#C4A9A4", 0.34, "#FFFDFC", 0.64, "#FBF8F6", 1,
     "#B96076", 0.24},
    {InterfaceTheme::crystal, "crystal", ColorScheme::light, "#8FC4DE", 0.45, nullptr, 0.34, "#FAFDFF", 0.46, "#36A3C9",
     0.28},
};

const Row& row(InterfaceTheme theme)
{
    for (const Row& candidate : rows) {
        if (candidate.theme == theme)
            return candidate;
    }
    return rows[0];
}

QColor colorOrWhite(const char* hex, double opacity)
{
    // A missing hex text has to be caught here: colorFromHex would trim it to nothing and give its
    // fallback blue instead of white.
    if (!hex) {
        QColor white(Qt::white);
        white.setAlphaF(float(opacity));
        return white;
    }
    return colorFromHex(QString::fromLatin1(hex), opacity);
}

bool isLetterOrDigit(QChar c)
{
    return c.isLetterOrNumber();
}

} // namespace

QString interfaceThemeRawValue(InterfaceTheme theme)
{
    return QString::fromLatin1(row(theme).rawValue);
}

std::optional<InterfaceTheme> interfaceThemeFromRawValue(const QString& rawValue)
{
    for (const Row& candidate : rows) {
        if (rawValue == QLatin1String(candidate.rawValue))
            return candidate.theme;
    }
    return std::nullopt;
}

InterfaceTheme storedInterfaceTheme(const UserDefaults& defaults)
{
    const std::optional<QString> stored = defaults.string(QStringLiteral("interfaceTheme"));
    return stored ? interfaceThemeFromRawValue(*stored).value_or(InterfaceTheme::obsidianJade)
                  : InterfaceTheme::obsidianJade;
}

QString interfaceThemeTitleKey(InterfaceTheme theme)
{
    return QStringLiteral("interfaceTheme.") + interfaceThemeRawValue(theme);
}

QString interfaceThemeSubtitleKey(InterfaceTheme theme)
{
    return interfaceThemeTitleKey(theme) + QStringLiteral(".subtitle");
}

QString interfaceThemeTitle(InterfaceTheme theme)
{
    return localizedString(interfaceThemeTitleKey(theme));
}

QString interfaceThemeSubtitle(InterfaceTheme theme)
{
    return localizedString(interfaceThemeSubtitleKey(theme));
}

ColorScheme interfaceThemeColorScheme(InterfaceTheme theme)
{
    return row(theme).scheme;
}

QColor interfaceThemeBorderColor(InterfaceTheme theme)
{
    return colorOrWhite(row(theme).borderHex, row(theme).borderOpacity);
}

QColor interfaceThemeSurfaceColor(InterfaceTheme theme, const UserDefaults& defaults)
{
    const Row& r = row(theme);
    // The table's opacity is the base; for crystal a scale of 1.4 lifts the surface from 0.34 to
    // 0.476.
    const double opacity =
        theme == InterfaceTheme::crystal ? crystalOpacity(r.surfaceOpacity, defaults) : r.surfaceOpacity;
    return colorOrWhite(r.surfaceHex, opacity);
}

QColor interfaceThemeEditorBackgroundColor(InterfaceTheme theme, const UserDefaults& defaults)
{
    const Row& r = row(theme);
    const double opacity =
        theme == InterfaceTheme::crystal ? crystalOpacity(r.editorOpacity, defaults) : r.editorOpacity;
    return colorFromHex(QString::fromLatin1(r.editorHex), opacity);
}

QColor interfaceThemeSelectionColor(InterfaceTheme theme)
{
    return colorFromHex(QString::fromLatin1(row(theme).selectionHex), row(theme).selectionOpacity);
}

QColor colorFromHex(const QString& hex, double alpha)
{
    // The two ends cannot cross: for "#00A887" begin stops at 1 and end at 7, leaving six
    // characters, while "##" leaves none and takes the fallback.
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && !isLetterOrDigit(hex[begin]))
        ++begin;
    while (end > begin && !isLetterOrDigit(hex[end - 1]))
        --end;
    const QStringView trimmed = QStringView(hex).sliced(begin, end - begin);
    QColor color;
    if (trimmed.size() != 6) {
        color.setRgbF(0.18f, 0.44f, 0.84f, float(alpha));
        return color;
    }
    // Scan hex digits from the start, stopping at the first other character.
    quint32 value = 0;
    // Digits read before a stop are not shifted up: "12xyz9" gives 1 * 16 + 2 = 18, so red and
    // green are 0 and blue is 18.
    for (QChar c : trimmed) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0 || c.unicode() > 0x7f)
            break;
        value = value * 16 + quint32(digit);
    }
    // Red is in the top byte: 00A887 gives 0, 168 and 135, each divided by 255.
    color.setRgbF(float((value >> 16) & 0xff) / 255.0f, float((value >> 8) & 0xff) / 255.0f,
                  float(value & 0xff) / 255.0f, float(alpha));
    return color;
}

double crystalOpacity(double base, const UserDefaults& defaults)
{
    const double scale = defaults.doubleValue(QStringLiteral("crystalOpacityScale"));
    // A scale of 2 counts as 1.4, so 0.46 becomes 0.644; a base of 0.8 would become 1.12 and is
    // cut to 0.92 below. Zero or less leaves the base unscaled.
    const double result = scale > 0 ? base * std::clamp(scale, 0.6, 1.4) : base;
    return std::min(result, 0.92);
}

} // namespace lumaroo
