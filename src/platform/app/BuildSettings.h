#pragma once

#include <QString>

namespace lumaroo {

// What the build says about the application: its identifier and the switches of test builds. Set by
// CMake options when the application is compiled (LUMAROO_TEST_BUILD_LABEL,
// LUMAROO_ENABLE_NATIVE_VISUAL, LUMAROO_ENABLE_LOCAL_VISUAL_BETA); tests make their own values.
struct BuildSettings {
    QString applicationIdentifier;
    QString testBuildLabel;
    bool enableNativeVisual = false;
    bool enableLocalVisualBeta = false;
    // The desktop entry's name without ".desktop"; empty: the identifier.
    QString desktopFileName;

    // The settings this program was built with.
    static const BuildSettings& compiled();

    // The desktop entry that names the application to the desktop, the one the program installs.
    QString desktopFileID() const
    {
        return (desktopFileName.isEmpty() ? applicationIdentifier : desktopFileName) + QStringLiteral(".desktop");
    }

    // A non-empty label after trimming white space.
    bool isTestBuild() const { return !testBuildLabel.trimmed().isEmpty(); }
    // The visual editor is on in every build that enables it, and in test builds that enable its beta.
    bool isExperimentalVisualEnabled() const { return enableNativeVisual || (isTestBuild() && enableLocalVisualBeta); }
};

} // namespace lumaroo
