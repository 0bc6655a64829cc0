/*
 * Checks how the writing preferences are settled from whatever the store holds, and how they
 * change afterwards. Creation does most of the work: it classifies the installation, carries older
 * keys over to the current ones, decides on the notice and the editor chooser, and writes the
 * outcome back. Tests therefore fill the store before constructing the object, and a second
 * construction must find everything settled. Later changes go through setters that update the
 * store and emit one signal per real change.
 */
#include "workspace/core/WritingPreferences.h"

#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Stored = QList<std::pair<QString, UserDefaultsValue>>;

// Both flags are needed: the first says that a choice was made, the second what it was. Other
// cases build on this pair.
const Stored legacyEffective{{"LumarooMarkdown2.PublishingToolsPreferenceSet", true},
                             {"LumarooMarkdown2.PublishingToolsVisible", true}};

} // namespace

TEST(WritingPreferences, CreationClassifiesMigratesAndDecidesTheChooser)
{
    // The expected results hang together. The chooser is shown for a fresh installation with no
    // onboarding version stored; an unreadable version such as -1 or a Boolean does not count as
    // completed, yet still keeps the chooser away. The numbers 1 and 1.0 count as completed, 1.5
    // does not. A legacy flag stored as the text "yes" is not taken for a Boolean, so the tools
    // stay hidden and the origin is uncertain.
    struct Case {
        const char* name;
        Stored stored;
        bool visualAvailable;
        QStringList languages;
        InstallationOrigin origin;
        bool publishing;
        bool chinese;
        bool notice;
        // Checked in rows without a pending notice too, since the message key has a value either
        // way.
        const char* noticeKey;
        // Empty when no migration ran, as in the row whose store already holds the current
        // migration version.
        std::optional<QString> source;
        bool presented;
        bool completed;
    };
    const char* hiddenKey = "settings.publishing.migrationNotice";
    const char* chineseKey = "settings.publishing.chineseMigrationNotice";
    // A copy with a stored language added. It shows that the Chinese notice can come from the
    // store alone while the system language is English.
    Stored zhCN = legacyEffective;
    zhCN.append(std::pair<QString, UserDefaultsValue>{"appLanguage", "zh_CN"});
    Stored toolsHidden{{"LumarooMarkdown2.PublishingToolsPreferenceSet", true},
                       {"LumarooMarkdown2.PublishingToolsVisible", false}};
    // One row a case: name, stored values, visual editor available, system languages; then origin, publishing,
    // Chinese platforms, notice pending, notice key, migration source, chooser presented, onboarding completed.
    // clang-format off
    const Case cases[] = {
        {"an empty store", {}, true, {"en"}, InstallationOrigin::fresh, false, false, false, hiddenKey, QString("new-install"), true, false},
        {"an earlier version with tools shown", legacyEffective, true, {"en"}, InstallationOrigin::existing, true, false, false, hiddenKey, QString("mac-effective-legacy"), false, true},
        {"the same with zh_CN stored", zhCN, false, {"en"}, InstallationOrigin::existing, true, false, true, chineseKey, QString("mac-effective-legacy"), false, true},
        {"the same with a Chinese system", legacyEffective, false, {"zh-Hans-CN"}, InstallationOrigin::existing, true, false, true, chineseKey, QString("mac-effective-legacy"), false, true},
        {"an earlier version with tools hidden", toolsHidden, false, {"en"}, InstallationOrigin::existing, false, false, true, hiddenKey, QString("mac-effective-legacy"), false, true},
        {"a flag stored as a string", {{"LumarooMarkdown2.PublishingToolsPreferenceSet", "yes"}, {"LumarooMarkdown2.PublishingToolsVisible", true}}, false, {"en"}, InstallationOrigin::uncertain, false, false, true, hiddenKey, QString("mac-hidden-legacy"), false, false},
        {"an old Chinese-platform flag carried over", {{"LumarooMarkdown2.ShowsChinesePlatforms", true}, {"interfaceTheme", "crystal"}}, false, {"en"}, InstallationOrigin::existing, false, true, true, hiddenKey, QString("mac-hidden-legacy"), false, true},
        {"a current store", {{"publishing.enabled", true}, {"publishing.migrationVersion", 1}}, true, {"en"}, InstallationOrigin::fresh, true, false, false, hiddenKey, std::nullopt, true, false},
        {"an unreadable onboarding version", {{"editor.installationOrigin", "fresh"}, {"editor.onboardingVersion", -1}}, true, {"en"}, InstallationOrigin::fresh, false, false, false, hiddenKey, QString("new-install"), false, false},
        {"an onboarding version without an origin", {{"editor.onboardingVersion", 1}}, true, {"en"}, InstallationOrigin::uncertain, false, false, true, hiddenKey, QString("mac-hidden-legacy"), false, true},
        {"a fractional onboarding version", {{"editor.onboardingVersion", 1.5}}, true, {"en"}, InstallationOrigin::uncertain, false, false, true, hiddenKey, QString("mac-hidden-legacy"), false, false},
        {"an integral double onboarding version", {{"editor.onboardingVersion", 1.0}}, true, {"en"}, InstallationOrigin::uncertain, false, false, true, hiddenKey, QString("mac-hidden-legacy"), false, true},
        {"a Boolean onboarding version", {{"editor.installationOrigin", "fresh"}, {"editor.onboardingVersion", true}}, true, {"en"}, InstallationOrigin::fresh, false, false, false, hiddenKey, QString("new-install"), false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per row, because creation writes its decisions back and they would otherwise
        // steer the next row.
        UserDefaults defaults;
        for (const auto& [key, value] : c.stored)
            defaults.set(key, value);
        // Everything checked below is decided in this constructor, so the stored values have to be
        // in place by now.
        const WritingPreferences preferences(defaults, c.visualAvailable, c.languages);
        EXPECT_EQ(preferences.installationOrigin(), c.origin);
        EXPECT_EQ(preferences.publishingEnabled(), c.publishing);
        EXPECT_EQ(preferences.showsChinesePlatforms(), c.chinese);
        EXPECT_EQ(preferences.showsPublishingMigrationNotice(), c.notice);
        EXPECT_EQ(preferences.publishingMigrationNoticeMessageKey(), c.noticeKey);
        EXPECT_EQ(defaults.string("publishing.migrationSource"), c.source);
        EXPECT_EQ(preferences.isEditorOnboardingPresented(), c.presented);
        EXPECT_EQ(preferences.hasCompletedEditorOnboarding(), c.completed);
        // The version is 1 after creation in every row, whether it was just written or already
        // there. The two checks after it make sure that the store agrees with what the object
        // reports.
        EXPECT_EQ(defaults.object("publishing.migrationVersion"), UserDefaultsValue(1));
        EXPECT_EQ(defaults.boolean("publishing.enabled"), c.publishing);
        EXPECT_EQ(defaults.boolean("publishing.migrationNoticePending"), c.notice);
    }
}

TEST(WritingPreferences, ASecondCreationReadsBackWhatTheFirstWrote)
{
    UserDefaults defaults;
    for (const auto& [key, value] : legacyEffective)
        defaults.set(key, value);
    defaults.set("appLanguage", "zh_CN");
    const WritingPreferences first(defaults, false, {"en"});
    // A snapshot of the whole store, taken after the first creation has migrated it. Comparing it
    // again after the second shows that nothing is added, removed or altered, which checks of
    // single keys could miss.
    const QMap<QString, UserDefaultsValue> written = defaults.dictionaryRepresentation();
    const WritingPreferences second(defaults, false, {"en"});
    EXPECT_EQ(defaults.dictionaryRepresentation(), written);
    EXPECT_EQ(second.publishingEnabled(), first.publishingEnabled());
    EXPECT_EQ(second.publishingMigrationNoticeMessageKey(), first.publishingMigrationNoticeMessageKey());
    EXPECT_EQ(second.showsPublishingMigrationNotice(), first.showsPublishingMigrationNotice());
    // The first creation filled the store with current keys. The classification has to survive
    // that and not be worked out afresh from them.
    EXPECT_EQ(second.installationOrigin(), InstallationOrigin::existing);
    // The existing user was treated as onboarded to the source editor, and that was stored.
    EXPECT_EQ(defaults.string("editor.experience"), "source");
    EXPECT_EQ(defaults.object("editor.onboardingVersion"), UserDefaultsValue(1));
}

TEST(WritingPreferences, EditorExperienceFollowsAvailabilityAndOnboarding)
{
    {
        UserDefaults defaults;
        WritingPreferences preferences(defaults, false, {"en"});
        // Taken after construction, which itself writes to the store, so that the comparison
        // covers just the refused call.
        const auto before = defaults.dictionaryRepresentation();
        QSignalSpy changed(&preferences, &WritingPreferences::changed);
        // The visual editor is unavailable here, so the request returns false and leaves neither a
        // stored trace nor a signal.
        EXPECT_FALSE(preferences.setPreferredEditorExperience(EditorExperience::visual));
        EXPECT_EQ(defaults.dictionaryRepresentation(), before);
        EXPECT_EQ(changed.count(), 0);
    }
    {
        // An existing user with a stored visual experience but no onboarding version stays in source.
        UserDefaults defaults;
        defaults.set("LumarooMarkdown2.EditorFontSize", 17.0);
        defaults.set("editor.experience", "visual");
        WritingPreferences preferences(defaults, true, {"en"});
        EXPECT_EQ(preferences.preferredEditorExperience(), EditorExperience::visual);
        EXPECT_FALSE(preferences.hasCompletedEditorOnboarding());
        EXPECT_EQ(preferences.effectiveEditorExperience(), EditorExperience::source);

        // Attached after construction, so the single signal expected below belongs to the choice
        // alone.
        QSignalSpy changed(&preferences, &WritingPreferences::changed);
        // The value is the one already preferred, yet the call is not a no-op: choosing completes
        // the onboarding. That lets the preference take effect, raises the generation from 0 to 1
        // and stores onboarding version 1, all under one signal.
        EXPECT_TRUE(preferences.setPreferredEditorExperience(EditorExperience::visual));
        EXPECT_EQ(preferences.effectiveEditorExperience(), EditorExperience::visual);
        EXPECT_EQ(preferences.editorPreferenceGeneration(), 1);
        EXPECT_EQ(defaults.object("editor.preferenceGeneration"), UserDefaultsValue(1));
        EXPECT_EQ(defaults.object("editor.onboardingVersion"), UserDefaultsValue(1));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(preferences.availableEditorExperiences(),
                  (QList<EditorExperience>{EditorExperience::visual, EditorExperience::source}));
    }
}

TEST(WritingPreferences, SettersStoreAndAnnounceOnlyChanges)
{
    UserDefaults defaults;
    // Stored beforehand so that there is a notice to dismiss; without it the first dismissal would
    // change nothing and the count would fall short.
    defaults.set("publishing.migrationNoticePending", true);
    WritingPreferences preferences(defaults, false, {"en"});
    QSignalSpy changed(&preferences, &WritingPreferences::changed);

    preferences.setPublishingEnabled(false); // unchanged
    preferences.setPublishingEnabled(true);
    preferences.setShowsChinesePlatforms(true);
    preferences.setSelectedPublishingPlatform("wechat");
    preferences.setSelectedPublishingPlatform("wechat"); // unchanged
    preferences.setSelectedPublishingTheme("mint");
    preferences.dismissPublishingMigrationNotice();
    preferences.dismissPublishingMigrationNotice(); // already dismissed
    // Eight calls, three of which change nothing, leave five signals: tools, Chinese platforms,
    // platform, theme and notice.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(defaults.boolean("publishing.enabled"), true);
    EXPECT_EQ(defaults.boolean("publishing.showsChinesePlatforms"), true);
    EXPECT_EQ(defaults.string("publishing.selectedPlatform"), "wechat");
    EXPECT_EQ(defaults.string("publishing.selectedTheme"), "mint");
    EXPECT_EQ(defaults.boolean("publishing.migrationNoticePending"), false);
}

// A stored language decides by itself, so "EN" gives false even on a Chinese system. "system", a
// value that is not text, or no value at all hands the question to the system's list, where the
// first entry counts: "en" before "zh" gives false. Traditional Chinese qualifies as well, but
// upper-case "ZH" in that list does not.
TEST(WritingPreferences, ChinesePreferenceFromTheStoredLanguageOrTheSystem)
{
    struct Case {
        // Empty stands for a key that is absent, which is kept apart from a stored value of the
        // wrong type such as the number 1.
        std::optional<UserDefaultsValue> stored;
        QStringList languages;
        bool expected;
    };
    const Case cases[] = {
        {UserDefaultsValue("zh_CN"), {"en"}, true},
        {UserDefaultsValue("Simplified_Chinese"), {}, true},
        {UserDefaultsValue("EN"), {"zh-Hans"}, false},
        {UserDefaultsValue("system"), {"zh-Hant"}, true},
        {UserDefaultsValue("system"), {"en", "zh"}, false},
        {UserDefaultsValue(1), {"zh"}, true},
        {std::nullopt, {}, false},
        {std::nullopt, {"ZH"}, false},
    };
    // The failure message shows "-" for a stored value that is absent or not text, since neither
    // has a string to print.
    for (const Case& c : cases)
        EXPECT_EQ(WritingPreferences::prefersChinesePlatforms(c.stored, c.languages), c.expected)
            << (c.stored && c.stored->string() ? c.stored->string()->toStdString() : "-") << " "
            << c.languages.join(',').toStdString();
}

} // namespace lumaroo
