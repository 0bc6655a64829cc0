#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

// The language of the interface: the system's, or one of three chosen ones. Stored by raw value under
// "appLanguage".
enum class AppLanguage { system, zhHans, english, japanese };

inline constexpr std::array<AppLanguage, 4> appLanguageAllCases{AppLanguage::system, AppLanguage::zhHans,
                                                                AppLanguage::english, AppLanguage::japanese};

// "system", "zh-Hans", "en", "ja"; parsing takes exactly these.
QString appLanguageRawValue(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRawValue(const QString& rawValue);

// Older spellings: lower-cased with "_" as "-", "zh", "zh-cn", "zh-hans", "chinese",
// "simplified-chinese", "en", "en-us", "english", "ja", "jp", "ja-jp" and "japanese" name a language;
// nothing else does (no trimming).
std::optional<AppLanguage> appLanguageFromAlias(const QString& text);

// "language.system", "language.zhHans", "language.english", "language.japanese".
QString appLanguageTitleKey(AppLanguage language);
QString appLanguageTitle(AppLanguage language);

} // namespace lumaroo
