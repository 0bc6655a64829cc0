#include "platform/app/BuildSettings.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(BuildSettings, TestBuildAndVisualEditorSwitches)
{
    struct Case {
        QString label;
        bool nativeVisual;
        bool localBeta;
        bool testBuild;
        bool visual;
    };
    const Case cases[] = {
        {"", false, false, false, false},      {" \t\n", false, true, false, false},
        {"beta 3", false, false, true, false}, {"beta 3", false, true, true, true},
        {"", true, false, false, true},
    };
    for (const Case& c : cases) {
        BuildSettings settings;
        settings.applicationIdentifier = QStringLiteral("id");
        settings.testBuildLabel = c.label;
        settings.enableNativeVisual = c.nativeVisual;
        settings.enableLocalVisualBeta = c.localBeta;
        EXPECT_EQ(settings.isTestBuild(), c.testBuild) << c.label.toStdString();
        EXPECT_EQ(settings.isExperimentalVisualEnabled(), c.visual) << c.label.toStdString();
    }
    EXPECT_FALSE(BuildSettings::compiled().applicationIdentifier.isEmpty());
    EXPECT_EQ(BuildSettings::compiled().desktopFileID(), "lumaroo-markdown.desktop");
    BuildSettings unnamed;
    unnamed.applicationIdentifier = QStringLiteral("org.example.Id");
    EXPECT_EQ(unnamed.desktopFileID(), "org.example.Id.desktop");
}

// The project's version reaches the program, and the build number joins it only when the build has one.
TEST(BuildSettings, ApplicationVersionCarriesTheBuildNumberWhenThereIsOne)
{
    EXPECT_FALSE(BuildSettings::compiled().shortVersion.isEmpty());
    BuildSettings build;
    build.shortVersion = QStringLiteral("2.4.1");
    EXPECT_EQ(build.applicationVersion(), "2.4.1");
    build.buildNumber = QStringLiteral("240");
    EXPECT_EQ(build.applicationVersion(), "2.4.1 (240)");
}

} // namespace lumaroo
