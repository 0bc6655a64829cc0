#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaroo {

// The export's own failure: a message already localised for the user. Every other error of an
// export passes through unchanged.
class ExportError final : public std::exception {
public:
    enum class Kind { failed };

    static ExportError failed(QString message) { return ExportError(std::move(message)); }

    Kind kind() const { return Kind::failed; }
    const QString& errorDescription() const { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }
    bool operator==(const ExportError& other) const { return m_message == other.m_message; }

private:
    explicit ExportError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}

    QString m_message;
    std::string m_what;
};

inline constexpr const char* longImageRenderFailedKey = "error.longImageRenderFailed";
inline constexpr const char* printSetupFailedKey = "error.printSetupFailed";

} // namespace lumaroo
