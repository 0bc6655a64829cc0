/*
 * Checks the version text of the status bar by filling a new BuildSettings for each row of a table
 * and comparing the whole label. The rows cover a plain version, test labels with and without a
 * build number, and an empty version, which falls back to 2.1.0.
 */
#include "ui/status/StatusBarVersionLabel.h"

#include "platform/app/BuildSettings.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(StatusBarVersionLabel, ShowsTheBuildNumberOnlyBesideATestLabel)
{
    struct Case {
        QString shortVersion;
        QString buildNumber;
        QString label;
        QString expected;
    };
    // Labels count after trimming: " \t\n " is no label at all, so that row expects "v2.4.1"
    // without the 240.
    const Case cases[] = {
        {"2.4.1", "240", "", "v2.4.1"},
        {"2.4.1", "240", " beta 3 ", "beta 3 v2.4.1 (240)"},
        {"2.4.1", "", " beta 3 ", "beta 3 v2.4.1"},
        {"2.4.1", "240", QStringLiteral("3.0 测试版"), QStringLiteral("3.0 测试 v2.4.1 (240)")},
        {"2.4.1", "240", QStringLiteral(" 3.0测试 "), QStringLiteral("3.0 测试 v2.4.1 (240)")},
        {"2.4.1", "240", " \t\n ", "v2.4.1"},
        {"", "", "", "v2.1.0"},
        {"", "7", "rc", "rc v2.1.0 (7)"},
        // Only the labels that begin so are rewritten.
        {"2.4.1", "", QStringLiteral("测试 3.0"), QStringLiteral("测试 3.0 v2.4.1")},
    };
    for (const Case& c : cases) {
        BuildSettings build;
        build.testBuildLabel = c.label;
        build.shortVersion = c.shortVersion;
        build.buildNumber = c.buildNumber;
        EXPECT_EQ(statusBarVersionLabel(build), c.expected) << c.label.toStdString();
    }
}

} // namespace lumaroo
