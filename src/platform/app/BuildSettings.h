#pragma once

#include <QString>
#include <QStringList>

namespace lumaroo {

// What the build says about the application: its identifier, its version and the switches of test builds.
// Set by CMake when the application is compiled (the project's version, LUMAROO_BUILD_NUMBER,
// LUMAROO_TEST_BUILD_LABEL, LUMAROO_ENABLE_NATIVE_VISUAL, LUMAROO_ENABLE_LOCAL_VISUAL_BETA,
// LUMAROO_PRIVACY_POLICY_URL, LUMAROO_ENABLE_EXPERIMENTAL_VISUAL); tests make their own values.
struct BuildSettings {
    // The application's name: the same in every language and every build.
    static inline const QString applicationName = QStringLiteral("Lumaroo Markdown");

    QString applicationIdentifier;
    QString testBuildLabel;
    bool enableNativeVisual = false;
    bool enableLocalVisualBeta = false;
    // The desktop entry's name without ".desktop"; empty: the identifier.
    QString desktopFileName;
    // The version a person reads ("0.1.0") and the number of this build of it; either may be empty.
    QString shortVersion;
    QString buildNumber;
    // The address of the maker's privacy-policy page; empty when there is no web site to point to.
    QString privacyPolicyURL;
    // Shows the experimental switch between the source and the visual editor in test builds.
    bool enableExperimentalVisual = false;

    // The settings this program was built with.
    static const BuildSettings& compiled();

    // The desktop entry that names the application to the desktop, the one the program installs.
    QString desktopFileID() const
    {
        return (desktopFileName.isEmpty() ? applicationIdentifier : desktopFileName) + QStringLiteral(".desktop");
    }

    // The version as the application reports it: the short version, and the build number in parentheses
    // when there is one.
    QString applicationVersion() const
    {
        return buildNumber.isEmpty() ? shortVersion
                                     : shortVersion + QStringLiteral(" (") + buildNumber + QLatin1Char(')');
    }

    // A non-empty label after trimming white space.
    bool isTestBuild() const { return !testBuildLabel.trimmed().isEmpty(); }
    // The visual editor is on in every build that enables it, and in test builds that enable its beta.
    bool isExperimentalVisualEnabled() const { return enableNativeVisual || (isTestBuild() && enableLocalVisualBeta); }

    // Whether the route host shows its experimental switch: only in a test build, when the program was launched
    // with "--lumaroo-experimental-visual" or built with the switch on.
    static bool hasExperimentalVisualLaunchArgument(const QString& testBuildLabel, const QStringList& arguments,
                                                    bool switchOn);
    // The same for this build, given the process's arguments (QCoreApplication::arguments()).
    bool hasExperimentalVisualLaunchArgument(const QStringList& arguments) const
    {
        return hasExperimentalVisualLaunchArgument(testBuildLabel, arguments, enableExperimentalVisual);
    }
};

} // namespace lumaroo
