/*
 * Checks how the interface language is chosen, stored and applied. The choice lives in the
 * defaults, where older spellings are replaced by the current ones; from it follow the string
 * table, the locale for numbers and dates, the language handed to the system and Qt's own
 * translations. The string table is shared by the whole process, so tests that install one empty
 * it before they end. Formatting of placeholders is tested apart from the choice, with a locale
 * passed in directly.
 */
#include "workspace/core/AppLocalization.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// A system whose first language has no string table and whose second does, with a locale that
// writes a decimal comma. This tells the table's language and the locale apart: the table becomes
// Japanese while numbers stay German.
AppLocalization::SystemLanguages german()
{
    return {{QStringLiteral("de-DE"), QStringLiteral("ja-JP")}, QLocale(QLocale::German, QLocale::Germany)};
}

} // namespace

TEST(AppLocalization, StoredChoicesAndTheirOlderSpellings)
{
    struct Case {
        std::optional<QString> stored;
        AppLanguage expected;
        std::optional<QString> storedAfter;
    };
    // A known older spelling is replaced in the defaults, as "zh_CN" by "zh-Hans". An unknown
    // value such as "fr" or "en-GB" counts as the system choice but stays stored as it was, and "
    // ja" shows that blanks are not trimmed.
    const Case cases[] = {
        {std::nullopt, AppLanguage::system, std::nullopt},
        {"zh_CN", AppLanguage::zhHans, "zh-Hans"},
        {"fr", AppLanguage::system, "fr"},
        {"EN", AppLanguage::english, "en"},
        {"ja_JP", AppLanguage::japanese, "ja"},
        {"en-GB", AppLanguage::system, "en-GB"},
        {" ja", AppLanguage::system, " ja"},
        {"system", AppLanguage::system, "system"},
        {"zh-Hans", AppLanguage::zhHans, "zh-Hans"},
    };
    for (const Case& c : cases) {
        UserDefaults defaults;
        // No key is written for the first row, which also checks that reading the choice does not
        // store one.
        if (c.stored)
            defaults.set("appLanguage", *c.stored);
        const AppLocalization localization(defaults, german());
        EXPECT_EQ(localization.currentAppLanguage(), c.expected) << c.stored.value_or("-").toStdString();
        // Checked after the choice has been read, so a rewrite has happened by now whether
        // construction or reading causes it.
        EXPECT_EQ(defaults.string("appLanguage"), c.storedAfter) << c.stored.value_or("-").toStdString();
    }
}

TEST(AppLocalization, TablesAndLocalesFollowTheChoice)
{
    UserDefaults defaults;
    AppLocalization localization(defaults, german());
    // System: the first system language that has a table (ja here), and the system locale.
    EXPECT_EQ(localization.stringTableLanguage(AppLanguage::system), "ja");
    // With no system language that has a table, the lookup ends at English.
    EXPECT_EQ(AppLocalization(defaults, {{"fr-FR"}, QLocale::c()}).stringTableLanguage(AppLanguage::system), "en");
    // Nothing has been chosen yet, so the German system locale applies; once English is stored
    // below, the same number is written "1.5".
    EXPECT_EQ(fillFormat("%.1f", {1.5}, localization.currentLocale()), "1,5");

    localization.storeAppLanguage(AppLanguage::english);
    EXPECT_EQ(localizedString("status.ready"), "Ready");
    // A language's title is written in that language, so it stays "日本語" in an English sentence.
    EXPECT_EQ(localization.localizedFormat("status.languageChanged", {appLanguageTitle(AppLanguage::japanese)}),
              "Language: 日本語");
    EXPECT_EQ(fillFormat("%.1f", {1.5}, localization.currentLocale()), "1.5");

    localization.storeAppLanguage(AppLanguage::zhHans);
    EXPECT_EQ(localizedString("status.ready"), "就绪");
    localization.storeAppLanguage(AppLanguage::japanese);
    EXPECT_EQ(localizedString("status.ready"), "準備完了");
    EXPECT_EQ(localizedString("no.such.key"), "no.such.key");
    // A missing key comes back as the format itself, and as it has no placeholder the argument is
    // dropped.
    EXPECT_EQ(localization.localizedFormat("no.such.key", {1}), "no.such.key");
    installLocalizedStringTable({});
}

// "1 words" read wrong: one of a thing takes the table's form for one, any other count (and a count that is
// not a whole number) the usual form; a language that counts alike says the same either way.
TEST(AppLocalization, OneOfAThingIsCountedInTheSingular)
{
    UserDefaults defaults;
    AppLocalization localization(defaults, german());
    localization.storeAppLanguage(AppLanguage::english);
    struct Case {
        const char* key;
        // A QVariant, so that the same count can be passed as an int and as a qlonglong; both have
        // to be recognised as one.
        QVariant count;
        const char* expected;
    };
    // 11 ends in the digit 1 and still takes the plural, so the rule looks at the whole number.
    // The last row has a text without a form for one, which is used unchanged.
    const Case english[] = {
        {"status.words", 1, "1 word"},
        {"status.words", qlonglong(1), "1 word"},
        {"status.words", 0, "0 words"},
        {"status.words", 2, "2 words"},
        {"status.words", 11, "11 words"},
        {"status.lines", 1, "1 line"},
        {"projectSearch.resultCount", 1, "1 match"},
        {"status.ready", 1, "Ready"},
    };
    for (const Case& c : english)
        EXPECT_EQ(localization.localizedFormat(QLatin1String(c.key), {c.count}), QString::fromUtf8(c.expected))
            << c.key << " " << c.count.toString().toStdString();
    localization.storeAppLanguage(AppLanguage::japanese);
    // The text for 2 with its digit changed to 1 must equal the text for 1, which compares the
    // wording without spelling out the Japanese.
    EXPECT_EQ(localization.localizedFormat("status.words", {1}),
              localization.localizedFormat("status.words", {2}).replace("2", "1"));
    installLocalizedStringTable({});
}

TEST(AppLocalization, FormatsPlaceholdersInTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        QString format;
        QVariantList arguments;
        QString expected;
    };
    // "%@" takes the arguments in turn, while "%2$@" picks one by its position, counted from 1.
    // Integers are not grouped, so 12345 gets no German thousands point, but decimals follow the
    // locale: 2.25 becomes "2,2". A placeholder without an argument, an unknown one and a lone
    // percent sign all stay in the text as written.
    const Case cases[] = {
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"%d items, %ld more", {3, qlonglong(12345)}, "3 items, 12345 more"},
        {"%.1f ms", {2.25}, "2,2 ms"},
        {"%.0f × %.0f", {1200.0, 99999.4}, "1200 × 99999"},
        {"100%% of %@", {"it"}, "100% of it"},
        {"missing %@ %@", {"one"}, "missing one %@"},
        {"%q stays", {}, "%q stays"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fillFormat(c.format, c.arguments, german), c.expected) << c.format.toStdString();
}

TEST(AppLocalization, DatesAndTimesInTheChosenLanguage)
{
    UserDefaults defaults;
    AppLocalization localization(defaults, german());
    // The hour is 12 so that clocks of 12 and 24 hours both begin with "12:34:56".
    const QDateTime noon(QDate(2026, 12, 12), QTime(12, 34, 56), Qt::LocalTime);
    // Written straight to the defaults after the localization was built, so the formatting has to
    // read the current choice at each call.
    defaults.set("appLanguage", "ja");
    // Only the start is compared, because the text goes on after the date; the trailing space
    // makes sure that the day ends there.
    EXPECT_TRUE(localization.formatDate(noon).startsWith("2026/12/12 ")) << localization.formatDate(noon).toStdString();
    EXPECT_EQ(localization.formatTime(noon), "12:34:56");
    defaults.set("appLanguage", "zh-Hans");
    EXPECT_TRUE(localization.formatDate(noon).startsWith("2026年12月12日"))
        << localization.formatDate(noon).toStdString();
    defaults.set("appLanguage", "en");
    EXPECT_TRUE(localization.formatDate(noon).startsWith("Dec 12, 2026"))
        << localization.formatDate(noon).toStdString();
    // Only the start is compared here, which leaves room for an AM or PM mark after the English
    // time.
    EXPECT_TRUE(localization.formatTime(noon).startsWith("12:34:56")) << localization.formatTime(noon).toStdString();
}

TEST(AppLocalization, TellsTheSystemWhichLanguageToUse)
{
    UserDefaults defaults;
    AppLocalization localization(defaults);
    // AppleLanguages is the defaults key from which macOS takes an application's preferred
    // languages, as a list even for a single one.
    localization.applyAppLanguageToSystem(AppLanguage::japanese);
    EXPECT_EQ(defaults.stringList("AppleLanguages"), QStringList{"ja"});
    localization.applyAppLanguageToSystem(AppLanguage::zhHans);
    EXPECT_EQ(defaults.stringList("AppleLanguages"), QStringList{"zh-Hans"});
    // Following the system means removing the override rather than storing a value, so the key
    // must be gone.
    localization.applyAppLanguageToSystem(AppLanguage::system);
    EXPECT_FALSE(defaults.contains("AppleLanguages"));
}

TEST(AppLocalization, QtsOwnTranslationsFollowTheInterfaceLanguage)
{
    // Neither language yields a translator. These checks stand before the skip, so they run even
    // where Qt's translation files are not installed.
    EXPECT_FALSE(AppLocalization::installQtTranslations("en"));
    EXPECT_FALSE(AppLocalization::installQtTranslations("fr"));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Qt names its Chinese file zh_CN where the interface uses zh-Hans, so both the check for the
    // file and the pairs below need Qt's spelling.
    if (folder.isEmpty() || !QFile::exists(folder + "/qtbase_ja.qm") || !QFile::exists(folder + "/qtbase_zh_CN.qm"))
        GTEST_SKIP() << "Qt's translations are not installed (scripts/install-deps installs them)";
    for (const auto& [language, translation] : {std::pair{"ja", "ja"}, std::pair{"zh-Hans", "zh_CN"}}) {
        // The caller owns the translator, so it lasts for one pass and is gone before the next
        // language is installed.
        const std::unique_ptr<QTranslator> translator = AppLocalization::installQtTranslations(language);
        ASSERT_TRUE(translator) << language;
        EXPECT_FALSE(translator->isEmpty()) << language;
        // Read from the loaded translation, so this confirms that the right file was found and not
        // merely some file.
        EXPECT_EQ(translator->language(), translation) << language;
    }
}

TEST(AppLanguage, AliasesAndRawValues)
{
    EXPECT_EQ(appLanguageFromAlias("Simplified_Chinese"), AppLanguage::zhHans);
    EXPECT_EQ(appLanguageFromAlias("JP"), AppLanguage::japanese);
    EXPECT_EQ(appLanguageFromAlias("en_US"), AppLanguage::english);
    // British English is not an alias although "en_US" is, so a region is not simply cut off.
    EXPECT_EQ(appLanguageFromAlias("en-GB"), std::nullopt);
    // Raw values must match exactly, capitals included: the stored form is "zh-Hans".
    EXPECT_EQ(appLanguageFromRawValue("zh-hans"), std::nullopt);
    // Each language, the system choice included, has to survive the trip to its raw value and
    // back, which also proves that no two share one.
    for (AppLanguage language : appLanguageAllCases)
        EXPECT_EQ(appLanguageFromRawValue(appLanguageRawValue(language)), language);
}

} // namespace lumaroo
