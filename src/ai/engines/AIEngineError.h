#pragma once

#include <QString>

#include <optional>

namespace lumaroo {

// A failure the engine itself reports, shown to the user through `description`.
struct AIEngineError {
    enum class Kind { http, provider, notConfigured, invalidBaseURL, insecureBaseURL, emptyResponse };

    AIEngineError(Kind kind = Kind::notConfigured, int statusCode = 0, std::optional<QString> message = std::nullopt)
        : kind(kind), statusCode(statusCode), message(std::move(message))
    {
    }

    Kind kind;
    int statusCode;                 // http
    std::optional<QString> message; // http (when the body held one), provider

    // The localised text; provider texts pass key redaction first, with `configuredKey` removed as well (in any
    // letter case, and percent-encoded).
    QString description(const QString& configuredKey = {}) const;

    bool operator==(const AIEngineError&) const = default;
};

// Why a stream ended without finishing: the engine's own errors or what the transport reported.
struct AIStreamFailure {
    enum class Kind {
        engine,           // `engineError` holds the case
        transport,        // the connection failed; `transportMessage` says how
        timedOut,         // nothing arrived within the request's time-out, or the transfer ended unasked
        responseTooLarge, // a line or the whole answer passed its cap
    };

    Kind kind = Kind::engine;
    AIEngineError engineError;
    QString transportMessage;
    QString configuredKey; // for redaction only

    QString localizedDescription() const;

    bool operator==(const AIStreamFailure& other) const
    {
        return kind == other.kind && engineError == other.engineError && transportMessage == other.transportMessage;
    }
};

// A provider text fit to show: the configured key (6 characters or more, in any letter case and percent-encoded)
// and key-like tokens replaced by
// "[redacted-api-key]", cut to 500 characters and "..."; nothing for a blank text.
std::optional<QString> redactedProviderText(const std::optional<QString>& message, const QString& configuredKey = {});

// The provider message in an error body: error.message, error.type or message, when non-empty.
std::optional<QString> providerMessageFromErrorBody(const QString& body);

} // namespace lumaroo
