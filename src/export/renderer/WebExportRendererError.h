#pragma once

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
    static std::string describe(Kind kind, const QString& detail)
    {
        switch (kind) {
        case Kind::loadFailed:
            return "The export page did not load: " + detail.toStdString();
        case Kind::cancelled:
            return "The export was cancelled.";
        case Kind::renderProcessTerminated:
            return "The web engine's page process ended during the export.";
        case Kind::timedOut:
            return "The export page did not finish loading in time.";
        }
        return "The export page failed.";
    }

    Kind m_kind;
    QString m_detail;
    std::string m_what;
};

} // namespace lumaroo
