// The publishing and typography choices on their own, over a context of the test's making rather than a whole
// workspace: what a launch reads back from the store, a preset's sizes stored clamped and told in one
// announcement, the platform and theme that take effect, and the preflight checks switched off.

#include "workspace/core/WorkspacePublishing.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/TypographyPreset.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/ComponentContext.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace lumaroo {
namespace {

class WorkspacePublishingOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    // Made on demand, so that a test stores what a launch would find first.
    WorkspacePublishing& make()
    {
        preferences.emplace(defaults, false, QStringList{QStringLiteral("en-US")});
        publishing.emplace(context, defaults, *preferences,
                           WorkspacePublishing::Callbacks{
                               .scheduleDerivedStateRefresh = [this] { ++scheduledRefreshes; },
                               .refreshDerivedStateNow = [this] { ++immediateRefreshes; },
                           },
                           WorkspacePublishing::Announcements{announcer(QStringLiteral("publishing")),
                                                              announcer(QStringLiteral("typography"))});
        delivered.clear();
        return *publishing;
    }

    int scheduledRefreshes = 0;
    int immediateRefreshes = 0;
    std::optional<WritingPreferences> preferences;
    std::optional<WorkspacePublishing> publishing;
};

TEST_F(WorkspacePublishingOverAContext, ALaunchReadsTheStoredChoicesWithinRangeAndWritesBackAThemeItCannotRead)
{
    defaults.set(WorkspacePublishing::editorFontSizeKey, 100.0);
    defaults.set(WorkspacePublishing::editorParagraphSpacingKey, -3.0);
    defaults.set(WorkspacePublishing::exportTemplateKey, QStringLiteral("print"));
    defaults.set(WorkspacePublishing::disabledPreflightRulesKey, UserDefaultsValue::stringList({"a", "b"}));
    defaults.set(QStringLiteral("publishing.selectedPlatform"), QStringLiteral("wechat"));
    defaults.set(QStringLiteral("publishing.selectedTheme"), QStringLiteral("Mint"));

    const WorkspacePublishing& p = make();

    EXPECT_EQ(p.editorFontSize(), 26);
    EXPECT_EQ(p.editorParagraphSpacing(), 0);
    EXPECT_EQ(p.editorLineHeight(), 1.72);
    EXPECT_EQ(p.selectedExportTemplate(), ExportTemplate::print);
    EXPECT_EQ(p.disabledPreflightRuleIDs(), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(p.selectedPlatform(), PreviewPlatform::wechat);
    EXPECT_EQ(p.selectedTheme(), PublishingTheme::qingyu);
    EXPECT_EQ(defaults.string(QStringLiteral("publishing.selectedTheme")), QStringLiteral("qingyu"));
    // Reading is not writing: the stored sizes stay as they were found.
    EXPECT_EQ(defaults.doubleValue(WorkspacePublishing::editorFontSizeKey), 100);
}

TEST_F(WorkspacePublishingOverAContext, APresetStoresItsSizesClampedAndIsToldOnceInsideAnOperation)
{
    WorkspacePublishing& p = make();
    {
        const WorkspaceContext::Operation operation(context);
        p.applyTypographyPreset(TypographyPreset::proofreading);
        p.setEditorFontSize(40);
        EXPECT_TRUE(delivered.isEmpty());
    }
    EXPECT_EQ(delivered, (QStringList{"typography", "status"}));
    EXPECT_EQ(p.editorFontChoice(), EditorFontChoice::monospaced);
    EXPECT_EQ(p.editorMaxWidth(), 980);
    EXPECT_EQ(defaults.doubleValue(WorkspacePublishing::editorMaxWidthKey), 980);
    // The value asked for is held; the store keeps what a launch may lay out.
    EXPECT_EQ(p.editorFontSize(), 40);
    EXPECT_EQ(defaults.doubleValue(WorkspacePublishing::editorFontSizeKey), 26);
    EXPECT_TRUE(status.statusMessage().contains(typographyPresetTitle(TypographyPreset::proofreading)));

    // Outside an operation each change is told at once.
    delivered.clear();
    p.setPreviewFontSize(10);
    p.setSelectedExportTemplate(ExportTemplate::compact);
    EXPECT_EQ(delivered, (QStringList{"typography", "typography"}));
    EXPECT_EQ(defaults.doubleValue(WorkspacePublishing::previewFontSizeKey), 12);
    EXPECT_EQ(scheduledRefreshes, 1);
}

TEST_F(WorkspacePublishingOverAContext, TheEffectivePlatformAndThemeFollowTheToolsAndThePlatformsShown)
{
    struct Case {
        const char* name;
        bool publishingEnabled;
        bool showsChinesePlatforms;
        PreviewPlatform selected;
        PreviewPlatform platform;
        PublishingTheme theme;
    };
    const Case cases[] = {
        {"wechat shown", true, true, PreviewPlatform::wechat, PreviewPlatform::wechat, PublishingTheme::midnight},
        {"a platform without themes", true, true, PreviewPlatform::zhihu, PreviewPlatform::zhihu,
         PublishingTheme::qingyu},
        {"tools off", false, true, PreviewPlatform::wechat, PreviewPlatform::standard, PublishingTheme::qingyu},
        {"platform hidden", true, false, PreviewPlatform::wechat, PreviewPlatform::standard,
         PublishingTheme::qingyu},
    };
    for (const Case& c : cases) {
        WorkspacePublishing& p = make();
        preferences->setPublishingEnabled(c.publishingEnabled);
        preferences->setShowsChinesePlatforms(c.showsChinesePlatforms);
        p.setSelectedPlatform(c.selected);
        p.setSelectedTheme(PublishingTheme::midnight);
        EXPECT_EQ(p.effectivePublishingPlatform(), c.platform) << c.name;
        EXPECT_EQ(p.effectivePublishingTheme(), c.theme) << c.name;
        // The choice itself is kept for when the tools or the platform come back.
        EXPECT_EQ(p.selectedPlatform(), c.selected) << c.name;
    }
}

TEST_F(WorkspacePublishingOverAContext, APreflightRuleSwitchedOffIsStoredAndFiltersAtOnce)
{
    WorkspacePublishing& p = make();
    p.setPreflightRuleEnabled(QStringLiteral("local-images"), false);
    p.setPreflightRuleEnabled(QStringLiteral("heading-levels"), false);
    p.setPreflightRuleEnabled(QStringLiteral("heading-levels"), true);

    EXPECT_EQ(p.disabledPreflightRuleIDs(), QSet<QString>{"local-images"});
    EXPECT_EQ(defaults.stringList(WorkspacePublishing::disabledPreflightRulesKey), QStringList{"local-images"});
    EXPECT_EQ(immediateRefreshes, 3);
    EXPECT_EQ(scheduledRefreshes, 0);
    EXPECT_FALSE(status.statusMessage().isEmpty());
}

} // namespace
} // namespace lumaroo
