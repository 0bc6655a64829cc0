#pragma once

#include "platform/app/BuildSettings.h"
#include "workspace/core/DefaultMarkdownApplication.h"

#include <QString>

#include <exception>
#include <optional>

namespace lumaroo {

class AppLocalization;

// Why the application could not be made the default Markdown application.
class DefaultMarkdownAppError final : public std::exception {
public:
    enum class Kind {
        unsupported,             // a test build never registers
        launchServicesFailed,    // "xdg-mime default" ended with a non-zero status
        verificationFailed,      // afterwards another application (or none) still opens Markdown
        missingBundleIdentifier, // no desktop file of ours lies where the desktop looks for one
    };

    static DefaultMarkdownAppError unsupported() { return DefaultMarkdownAppError(Kind::unsupported); }
    static DefaultMarkdownAppError launchServicesFailed(int status);
    static DefaultMarkdownAppError verificationFailed(std::optional<QString> currentApplication);
    static DefaultMarkdownAppError missingBundleIdentifier()
    {
        return DefaultMarkdownAppError(Kind::missingBundleIdentifier);
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const std::optional<QString>& currentApplication() const { return m_currentApplication; }
    // The user's sentence, in the application's language.
    QString errorDescription(const AppLocalization& localization) const;
    const char* what() const noexcept override { return "DefaultMarkdownAppError"; }

private:
    explicit DefaultMarkdownAppError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    int m_status = 0;
    std::optional<QString> m_currentApplication;
};

// Makes this application the desktop's default for Markdown and checks that it took; throws
// DefaultMarkdownAppError. Runs "xdg-mime" twice or more, so never on the main thread.
void registerAsDefaultMarkdownApp(const DefaultMarkdownApplication& desktop, const BuildSettings& build);

// A display name as the user knows it: without a trailing ".app".
QString markdownAppDisplayName(const QString& name);

} // namespace lumaroo
