#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// Why the web prototype refused or stopped. The texts are fixed Chinese sentences, the same in every language; a
// script failure carries the engine's own message.
class WebVisualProbeError final : public std::exception {
public:
    enum class Case {
        javascript,
        unavailable,
        inputInProgress,
        unconfirmedInput,
        inconsistentProjection,
        invalidMessage,
        staleMessage,
    };

    explicit WebVisualProbeError(Case errorCase);
    static WebVisualProbeError javascript(const QString& message);

    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const WebVisualProbeError& other) const
    {
        return m_case == other.m_case && m_what == other.m_what;
    }

private:
    WebVisualProbeError(Case errorCase, const QString& message);

    Case m_case;
    std::string m_what;
};

} // namespace lumaroo
