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
        const BuildSettings settings{QStringLiteral("id"), c.label, c.nativeVisual, c.localBeta, QString()};
        EXPECT_EQ(settings.isTestBuild(), c.testBuild) << c.label.toStdString();
        EXPECT_EQ(settings.isExperimentalVisualEnabled(), c.visual) << c.label.toStdString();
    }
    EXPECT_FALSE(BuildSettings::compiled().applicationIdentifier.isEmpty());
    EXPECT_EQ(BuildSettings::compiled().desktopFileID(), "lumaroo-markdown.desktop");
    const BuildSettings unnamed{QStringLiteral("org.example.Id"), QString(), false, false, QString()};
    EXPECT_EQ(unnamed.desktopFileID(), "org.example.Id.desktop");
}

} // namespace lumaroo
