/*
 * Checks how build settings turn a label, switches and launch arguments into what the program
 * shows. Tables of rows fill a fresh settings object and compare its answers. The values compiled
 * into the program are read too, to prove that they arrive at all.
 */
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
    // A label made of white space counts as no label, so the second row is no test build and its
    // beta switch has no effect. The last row shows that the native switch needs no label.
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
    // With no desktop file name given, the ID is the application identifier followed by
    // ".desktop".
    BuildSettings unnamed;
    unnamed.applicationIdentifier = QStringLiteral("org.example.Id");
    EXPECT_EQ(unnamed.desktopFileID(), "org.example.Id.desktop");
}

// The experimental switch is a test build's alone: neither the argument nor the built-in switch shows it elsewhere.
TEST(BuildSettings, ExperimentalVisualSwitchNeedsATestBuild)
{
    const QString argument = QStringLiteral("--lumaroo-experimental-visual");
    struct Case {
        QString label;
        QStringList arguments;
        bool switchOn;
        bool shown;
    };
    // The argument must match exactly: the row with capitals and the one with a trailing space
    // stay hidden even in a test build.
    const Case cases[] = {
        {"", {"lumaroo", argument}, false, false},
        {"", {"lumaroo"}, true, false},
        {" \t\n", {"lumaroo", argument}, true, false},
        {"beta 3", {"lumaroo"}, false, false},
        {"beta 3", {"lumaroo", argument}, false, true},
        {"beta 3", {"lumaroo", "--LUMAROO-EXPERIMENTAL-VISUAL", argument + " "}, false, false},
        {"beta 3", {"lumaroo"}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildSettings::hasExperimentalVisualLaunchArgument(c.label, c.arguments, c.switchOn), c.shown)
            << c.label.toStdString() << " " << c.arguments.join(u' ').toStdString() << " " << c.switchOn;
        // The member must give the same answer as the static function when label and switch come
        // from its own fields.
        BuildSettings settings;
        settings.testBuildLabel = c.label;
        settings.enableExperimentalVisual = c.switchOn;
        EXPECT_EQ(settings.hasExperimentalVisualLaunchArgument(c.arguments), c.shown);
    }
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
