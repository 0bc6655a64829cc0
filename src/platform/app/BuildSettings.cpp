/*
 * Turns the build's preprocessor definitions into one constant settings value, and decides whether
 * a launch may show the experimental switch. The #ifndef blocks supply a default only where the
 * build defines nothing, so a value given on the compiler's command line wins.
 */
#include "platform/app/BuildSettings.h"

#ifndef LUMAROO_APPLICATION_IDENTIFIER
#define LUMAROO_APPLICATION_IDENTIFIER "org.lumaroo.LumarooMarkdown"
#endif
#ifndef LUMAROO_TEST_BUILD_LABEL
#define LUMAROO_TEST_BUILD_LABEL ""
#endif
#ifndef LUMAROO_SHORT_VERSION
#define LUMAROO_SHORT_VERSION ""
#endif
#ifndef LUMAROO_BUILD_NUMBER
#define LUMAROO_BUILD_NUMBER ""
#endif
#ifndef LUMAROO_PRIVACY_POLICY_URL
#define LUMAROO_PRIVACY_POLICY_URL ""
#endif
#ifndef LUMAROO_ENABLE_NATIVE_VISUAL
#define LUMAROO_ENABLE_NATIVE_VISUAL 0
#endif
#ifndef LUMAROO_ENABLE_LOCAL_VISUAL_BETA
#define LUMAROO_ENABLE_LOCAL_VISUAL_BETA 0
#endif
#ifndef LUMAROO_ENABLE_EXPERIMENTAL_VISUAL
#define LUMAROO_ENABLE_EXPERIMENTAL_VISUAL 0
#endif

namespace lumaroo {

const BuildSettings& BuildSettings::compiled()
{
    // The initializers go by position and must follow the order of the struct's members; two
    // swapped flags or strings would still compile. The value is built once, at the first call.
    // LUMAROO_DESKTOP_FILE_NAME has no default above, so the build must define it.
    static const BuildSettings settings{QStringLiteral(LUMAROO_APPLICATION_IDENTIFIER),
                                        QStringLiteral(LUMAROO_TEST_BUILD_LABEL),
                                        LUMAROO_ENABLE_NATIVE_VISUAL != 0,
                                        LUMAROO_ENABLE_LOCAL_VISUAL_BETA != 0,
                                        QStringLiteral(LUMAROO_DESKTOP_FILE_NAME),
                                        QStringLiteral(LUMAROO_SHORT_VERSION),
                                        QStringLiteral(LUMAROO_BUILD_NUMBER),
                                        QStringLiteral(LUMAROO_PRIVACY_POLICY_URL),
                                        LUMAROO_ENABLE_EXPERIMENTAL_VISUAL != 0};
    return settings;
}

bool BuildSettings::hasExperimentalVisualLaunchArgument(const QString& testBuildLabel, const QStringList& arguments,
                                                        bool switchOn)
{
    // A label of spaces alone counts as none, and then neither the argument nor switchOn has an
    // effect.
    if (testBuildLabel.trimmed().isEmpty())
        return false;
    // The whole argument must match, so the same text followed by "=1" does not count.
    return arguments.contains(QStringLiteral("--lumaroo-experimental-visual")) || switchOn;
}

} // namespace lumaroo
