#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

// The accent colour scheme of published articles. The workspace stores the choice; the renderer reads
// the colours for WeChat-styled HTML and the page's theme block, so the table lives here, below both.
enum class PublishingTheme {
    qingyu,
    inkBlue,
    orangeGold,
    warmRose,
    graphite,
    lotus,
    journal,
    academic,
    mint,
    midnight
};

inline constexpr std::array<PublishingTheme, 10> publishingThemeAllCases{
    PublishingTheme::qingyu,   PublishingTheme::inkBlue, PublishingTheme::orangeGold, PublishingTheme::warmRose,
    PublishingTheme::graphite, PublishingTheme::lotus,   PublishingTheme::journal,    PublishingTheme::academic,
    PublishingTheme::mint,     PublishingTheme::midnight};

// Raw values equal the case names; parsing is exact (case-sensitive, no trimming).
QString publishingThemeRawValue(PublishingTheme theme);
std::optional<PublishingTheme> publishingThemeFromRawValue(const QString& rawValue);
// "publishingTheme." followed by the raw value.
QString publishingThemeTitleKey(PublishingTheme theme);

// The theme's fixed colours: "#" and six upper-case hexadecimal digits.
QString publishingThemeAccentHex(PublishingTheme theme);
QString publishingThemePrimaryDarkHex(PublishingTheme theme);
QString publishingThemeSoftHex(PublishingTheme theme);
QString publishingThemeBorderHex(PublishingTheme theme);
QString publishingThemeWashHex(PublishingTheme theme);

// The page's WeChat theme block: the theme's colours as `.article.wechat` variables and the table-head
// background. No line break at the end.
QString wechatThemeStyleSheet(PublishingTheme theme);

} // namespace lumaroo
