/*
 * Converts the interface language to and from the texts that stand for it. One table holds the
 * stored value and the title key of each language, and lookups in both directions read it, so the
 * two cannot disagree. Older spellings are matched apart from it, and the title shown to the user
 * depends on the string table installed at that moment.
 */
#include "workspace/core/AppLanguage.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

namespace {

struct Row {
    AppLanguage language;
    const char* rawValue;
    const char* titleKey;
};

constexpr Row rows[] = {{AppLanguage::system, "system", "language.system"},
                        {AppLanguage::zhHans, "zh-Hans", "language.zhHans"},
                        {AppLanguage::english, "en", "language.english"},
                        {AppLanguage::japanese, "ja", "language.japanese"}};

// A value outside the table falls back to the first row, so system must stay first.
const Row& row(AppLanguage language)
{
    for (const Row& candidate : rows) {
        if (candidate.language == language)
            return candidate;
    }
    return rows[0];
}

} // namespace

QString appLanguageRawValue(AppLanguage language)
{
    return QString::fromLatin1(row(language).rawValue);
}

std::optional<AppLanguage> appLanguageFromRawValue(const QString& rawValue)
{
    for (const Row& candidate : rows) {
        // An exact, case-sensitive match: "EN" is refused here, though the alias lookup takes it.
        if (rawValue == QLatin1String(candidate.rawValue))
            return candidate.language;
    }
    return std::nullopt;
}

std::optional<AppLanguage> appLanguageFromAlias(const QString& text)
{
    // "ZH_CN" becomes "zh-cn" here, so the names below must be lower-case and hyphenated to match.
    const QString alias = text.toLower().replace(u'_', u'-');
    static const char* const chinese[] = {"zh", "zh-cn", "zh-hans", "chinese", "simplified-chinese"};
    static const char* const english[] = {"en", "en-us", "english"};
    static const char* const japanese[] = {"ja", "jp", "ja-jp", "japanese"};
    for (const char* name : chinese) {
        if (alias == QLatin1String(name))
            return AppLanguage::zhHans;
    }
    for (const char* name : english) {
        if (alias == QLatin1String(name))
            return AppLanguage::english;
    }
    for (const char* name : japanese) {
        if (alias == QLatin1String(name))
            return AppLanguage::japanese;
    }
    return std::nullopt;
}

QString appLanguageTitleKey(AppLanguage language)
{
    return QString::fromLatin1(row(language).titleKey);
}

QString appLanguageTitle(AppLanguage language)
{
    return localizedString(appLanguageTitleKey(language));
}

} // namespace lumaroo
