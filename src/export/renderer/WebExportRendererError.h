#pragma once

#include "platform/localization/Localization.h"

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// Failures of the web engine itself while a renderer waits on it: the page did not load, the
// renderer was torn down during a wait (the export is cancelled), the engine's page process died, or
// the page did not finish loading within its time limit.
class WebExportRendererError final : public std::exception {
public:
    enum class Kind { loadFailed, cancelled, renderProcessTerminated, timedOut };

    WebExportRendererError(Kind kind, QString detail = {})
        : m_kind(kind), m_detail(std::move(detail)), m_what(describe(kind, m_detail))
    {
    }

    Kind kind() const { return m_kind; }
    // The engine's own words for a failed load, empty otherwise.
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    // In the user's language: the text reaches the status line and the failure alert as it is.
    static std::string describe(Kind kind, const QString& detail)
    {
        switch (kind) {
        case Kind::loadFailed:
            return localizedString(QStringLiteral("error.exportPageLoadFailed"))
                .replace(QStringLiteral("%@"), detail)
                .toStdString();
        case Kind::cancelled:
            return localizedString(QStringLiteral("error.exportPageCancelled")).toStdString();
        case Kind::renderProcessTerminated:
            return localizedString(QStringLiteral("error.exportPageProcessEnded")).toStdString();
        case Kind::timedOut:
            return localizedString(QStringLiteral("error.exportPageTimedOut")).toStdString();
        }
        return localizedString(QStringLiteral("error.exportPageLoadFailed"))
            .replace(QStringLiteral("%@"), detail)
            .toStdString();
    }

    Kind m_kind;
    QString m_detail;
    std::string m_what;
};

} // namespace lumaroo
