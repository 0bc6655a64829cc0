/*
 * Tries to become the desktop's default Markdown application and turns each way this can fail into
 * a typed error with a localized sentence. The preconditions are checked before any setting
 * changes, then the default is set and read back. The read-back decides success; the exit status
 * and the current default's name serve only to choose and fill the error. That error is thrown by
 * value and translated later, when a caller passes its localization to errorDescription.
 */
#include "workspace/commands/DefaultMarkdownAppError.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

namespace lumaroo {

DefaultMarkdownAppError DefaultMarkdownAppError::launchServicesFailed(int status)
{
    DefaultMarkdownAppError error(Kind::launchServicesFailed);
    error.m_status = status;
    return error;
}

DefaultMarkdownAppError DefaultMarkdownAppError::verificationFailed(std::optional<QString> currentApplication)
{
    DefaultMarkdownAppError error(Kind::verificationFailed);
    error.m_currentApplication = std::move(currentApplication);
    return error;
}

QString DefaultMarkdownAppError::errorDescription(const AppLocalization& localization) const
{
    switch (m_kind) {
    case Kind::unsupported:
        return localizedString(QStringLiteral("error.defaultMarkdownUnsupported"));
    case Kind::launchServicesFailed:
        return localization.localizedFormat(QStringLiteral("error.defaultMarkdownLaunchServices"), {m_status});
    case Kind::verificationFailed:
        return localization.localizedFormat(QStringLiteral("error.defaultMarkdownVerification"),
                                            {m_currentApplication
                                                 ? *m_currentApplication
                                                 : localizedString(QStringLiteral("status.defaultMarkdownUnknown"))});
    case Kind::missingBundleIdentifier:
        return localizedString(QStringLiteral("error.defaultMarkdownMissingBundle"));
    }
    // Each Kind returns inside the switch, so this is reached only by a value outside the
    // enumeration.
    return {};
}

void registerAsDefaultMarkdownApp(const DefaultMarkdownApplication& desktop, const BuildSettings& build)
{
    if (build.isTestBuild())
        throw DefaultMarkdownAppError::unsupported();
    const QString ownID = build.desktopFileID();
    // Both checks come before setAsDefault, so a failure here leaves the desktop's choice as it
    // was.
    if (build.applicationIdentifier.isEmpty() || !desktop.hasDesktopFile(ownID))
        throw DefaultMarkdownAppError::missingBundleIdentifier();
    const int status = desktop.setAsDefault(ownID);
    // The rules as written decide, whatever the status said.
    if (desktop.isCurrentDefault(ownID))
        return;
    // A non-zero status takes precedence over naming the application that is still the default.
    if (status != 0)
        throw DefaultMarkdownAppError::launchServicesFailed(status);
    // An absent name is passed on as absent, and errorDescription then puts the "unknown" text in
    // its place.
    const std::optional<QString> current = desktop.currentDefaultName();
    throw DefaultMarkdownAppError::verificationFailed(current ? std::optional<QString>(markdownAppDisplayName(*current))
                                                              : std::nullopt);
}

QString markdownAppDisplayName(const QString& name)
{
    // The 4 is the length of ".app": "Editor.app" becomes "Editor". The comparison is
    // case-sensitive, so "Editor.APP" stays as it is.
    return name.endsWith(QLatin1String(".app")) ? name.chopped(4) : name;
}

} // namespace lumaroo
