/*
 * Keeps one row of fixed colours per publishing theme and serves it as raw value, localisation
 * key, single colours or a finished style block. The getters find their row by enumerator through
 * row, and parsing searches the same rows by raw value. The style block is put together from the
 * getters, so a colour changed in the table reaches both the single values and the CSS.
 */
#include "markdown/page/PublishingTheme.h"

namespace lumaroo {

namespace {

struct ThemeRow {
    PublishingTheme theme;
    const char* rawValue;
    const char* accent;
    const char* primaryDark;
    const char* soft;
    const char* border;
    const char* wash;
};

// The columns after the theme follow the field order of ThemeRow. They are all plain strings, so
// two swapped colours would still compile and only show on the page. The text is read back as
// Latin-1 and should stay ASCII.
constexpr std::array<ThemeRow, 10> themeTable{{
    {PublishingTheme::qingyu, "qingyu", "#16816D", "#0B4F49", "#EAF6F2", "#C9E5DD", "#F5FBF9"},
    {PublishingTheme::inkBlue, "inkBlue", "#2F5F9E", "#244B7E", "#EEF4FB", "#D2E1F2", "#F7FAFE"},
    {PublishingTheme::orangeGold, "orangeGold", "#B86E18", "#7D4910", "#FFF4E4", "#F2D9B6", "#FFF9EF"},
    {PublishingTheme::warmRose, "warmRose", "#B6526D", "#85374D", "#FFF0F3", "#F2CBD5", "#FFF7F9"},
    {PublishingTheme::graphite, "graphite", "#4E5661", "#303741", "#F1F2F4", "#D9DDE3", "#F8F9FA"},
    {PublishingTheme::lotus, "lotus", "#7A5BB4", "#553C86", "#F4F0FF", "#DED4F3", "#FAF7FF"},
    {PublishingTheme::journal, "journal", "#8A5A3B", "#5E3A24", "#FFF6EC", "#E8D3BE", "#FFF9F2"},
    {PublishingTheme::academic, "academic", "#315C8C", "#23456A", "#EEF4FA", "#D2E0EF", "#F7FAFE"},
    {PublishingTheme::mint, "mint", "#1B8A72", "#0F5C4B", "#EAF8F4", "#CFE8E1", "#F5FCFA"},
    {PublishingTheme::midnight, "midnight", "#5567D8", "#3947A5", "#F1F2FF", "#D6DAFA", "#F8F8FF"},
}};

const ThemeRow& row(PublishingTheme theme)
{
    for (const ThemeRow& candidate : themeTable) {
        if (candidate.theme == theme) {
            return candidate;
        }
    }
    // Lookups do not depend on the row order except here: a theme without a row gets everything
    // from the first one, including the raw value "qingyu".
    return themeTable.front();
}

} // namespace

QString publishingThemeRawValue(PublishingTheme theme)
{
    return QString::fromLatin1(row(theme).rawValue);
}

std::optional<PublishingTheme> publishingThemeFromRawValue(const QString& rawValue)
{
    for (const ThemeRow& candidate : themeTable) {
        // The match is exact, so "inkblue" does not find inkBlue.
        if (rawValue == QLatin1String(candidate.rawValue)) {
            return candidate.theme;
        }
    }
    return std::nullopt;
}

QString publishingThemeTitleKey(PublishingTheme theme)
{
    return QStringLiteral("publishingTheme.") + publishingThemeRawValue(theme);
}

QString publishingThemeAccentHex(PublishingTheme theme)
{
    return QString::fromLatin1(row(theme).accent);
}

QString publishingThemePrimaryDarkHex(PublishingTheme theme)
{
    return QString::fromLatin1(row(theme).primaryDark);
}

QString publishingThemeSoftHex(PublishingTheme theme)
{
    return QString::fromLatin1(row(theme).soft);
}

QString publishingThemeBorderHex(PublishingTheme theme)
{
    return QString::fromLatin1(row(theme).border);
}

QString publishingThemeWashHex(PublishingTheme theme)
{
    return QString::fromLatin1(row(theme).wash);
}

QString wechatThemeStyleSheet(PublishingTheme theme)
{
    const QString accent = publishingThemeAccentHex(theme);
    const QString soft = publishingThemeSoftHex(theme);
    // The accent fills two variables, and the soft colour fills two more and the table-head
    // background. For inkBlue that makes both --accent and --wechat-primary #2F5F9E. The callout
    // background is the same for every theme. The values go in unescaped, which works because they
    // come from the constant table.
    return QStringLiteral(".article.wechat {\n  --accent: ") + accent + QStringLiteral(";\n  --quote-bg: ") + soft +
           QStringLiteral(";\n  --wechat-primary: ") + accent + QStringLiteral(";\n  --wechat-primary-dark: ") +
           publishingThemePrimaryDarkHex(theme) + QStringLiteral(";\n  --wechat-primary-soft: ") + soft +
           QStringLiteral(";\n  --wechat-primary-wash: ") + publishingThemeWashHex(theme) +
           QStringLiteral(";\n  --wechat-callout-bg: #F7F8FA;\n  --wechat-border: ") + publishingThemeBorderHex(theme) +
           QStringLiteral(";\n}\n\n.article.wechat table th {\n  background: ") + soft + QStringLiteral(";\n}");
}

} // namespace lumaroo
