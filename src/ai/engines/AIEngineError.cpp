/*
 * Turns engine and stream failures into the text a user reads. A provider's error body is searched
 * for its message, and that message goes through redaction before display: the configured key
 * first, then key-shaped tokens, then the length cut. Failures recognised by status code or by
 * wording get a fixed localised sentence instead of the provider's own words. A stream failure
 * hands its configured key down, so both engine and transport messages are redacted with it.
 */
#include "ai/engines/AIEngineError.h"

#include "ai/engines/KeySpellingMatcher.h"
#include "ai/text/AILocalizedText.h"
#include "platform/regex/RegularExpression.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace lumaroo {

namespace {

// Neither pattern below matches the marker itself: its "api-key" is followed by "]", which the
// labelled pattern does not accept. A new marker must keep this, because the patterns run over
// text that may already hold it.
const QString redactedMarker = QStringLiteral("[redacted-api-key]");

// Leading parts of OpenAI, project, Anthropic and OpenRouter secret keys, and of xAI keys.
const QString keyTokenPattern = QStringLiteral(R"((?i)\b(?:sk|sk-proj|sk-ant|sk-or|xai)[A-Za-z0-9_\-\.\*]{6,})");
const QString labelledKeyPattern = QStringLiteral(R"((?i)\b(api[_ -]?key\s*(?:provided|:)?\s*)[A-Za-z0-9_\-\.\*]{6,})");

// Both expressions are compiled on first use and kept. `pattern` only chooses between them, so a
// third pattern needs its own static here.
QString replacedByPattern(const QString& text, const QString& pattern)
{
    try {
        static const RegularExpression keyToken = makeRegularExpression(keyTokenPattern);
        static const RegularExpression labelledKey = makeRegularExpression(labelledKeyPattern);
        const RegularExpression& expression = pattern == keyTokenPattern ? keyToken : labelledKey;
        return expression.replaceAll(text, [](const RegularExpressionMatch&) { return redactedMarker; });
    } catch (const RegularExpressionError&) {
        return text;
    }
}

// Counts user-perceived characters, so an emoji or a letter with combining marks is never split.
// The "..." comes on top of the limit.
QString cutToCharacters(const QString& text, qsizetype limit)
{
    // A character takes at least one UTF-16 unit, so a text with no more units than the limit
    // needs no walk.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < limit && (position = finder.toNextBoundary()) != -1)
        ++count;
    // With limit 500, 500 emoji of two units each stop at position 1000, which is the end, and
    // stay whole; a 501st emoji causes a cut at 1000.
    if (position == -1 || position >= text.size())
        return text;
    return text.left(position) + QStringLiteral("...");
}

// A missing key, a value of another type and an empty string all give an empty result, which
// callers take as "try the next source".
QString nonEmptyString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<QString> redactedProviderText(const std::optional<QString>& message, const QString& configuredKey)
{
    if (!message)
        return std::nullopt;
    QString text = message->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Keys of providers without a known prefix would pass the patterns; the configured one is known exactly. Providers
    // and proxies echo it lower-cased or percent-encoded too, wholly or in part.
    const QString key = configuredKey.trimmed();
    // A shorter key could match inside ordinary words. This step runs before the patterns, because
    // they might take only part of the key: of "sk-abcdef+tail" they would replace "sk-abcdef" and
    // leave "+tail", which no longer matches the key.
    if (key.size() >= 6)
        text = KeySpellingMatcher(key).replacedSpellings(text, redactedMarker);
    text = replacedByPattern(text, keyTokenPattern);
    text = replacedByPattern(text, labelledKeyPattern);
    // The cut comes last, since cutting earlier could leave the front of a key that no longer
    // matches as a whole.
    return cutToCharacters(text, 500);
}

std::optional<QString> providerMessageFromErrorBody(const QString& body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    if (top.value(QStringLiteral("error")).isObject()) {
        const QJsonObject error = top.value(QStringLiteral("error")).toObject();
        // `message` wins over `type`: an error with an empty message and the type "overloaded"
        // gives "overloaded". If neither holds text, the top-level message is tried.
        for (const char* key : {"message", "type"}) {
            const QString text = nonEmptyString(error, QLatin1String(key));
            if (!text.isEmpty())
                return text;
        }
    }
    const QString message = nonEmptyString(top, QStringLiteral("message"));
    if (!message.isEmpty())
        return message;
    return std::nullopt;
}

QString AIEngineError::description(const QString& configuredKey) const
{
    switch (kind) {
    case Kind::http: {
        if (statusCode == 401)
            return aiLocalized(QStringLiteral("ai.error.invalidAPIKey"));
        if (statusCode == 403)
            return aiLocalized(QStringLiteral("ai.error.permissionDenied"));
        if (statusCode == 429)
            return aiLocalized(QStringLiteral("ai.error.rateLimited"));
        const QString status = QString::number(statusCode);
        // A missing or blank message gives nothing here, and the text then shows the status alone.
        if (const auto redacted = redactedProviderText(message, configuredKey))
            return aiLocalizedFormat(QStringLiteral("ai.error.httpWithMessage"), {status, *redacted});
        return aiLocalizedFormat(QStringLiteral("ai.error.http"), {status});
    }
    // These errors carry no useful status code, so the wording decides. The first match wins, and
    // key problems are tested before permissions and limits.
    case Kind::provider: {
        const QString text = message.value_or(QString());
        const QString lower = text.toLower();
        // These words count only together with "api key", so "invalid model" is not reported as a
        // bad key.
        const bool keyWords = lower.contains(QLatin1String("invalid")) || lower.contains(QLatin1String("incorrect")) ||
                              lower.contains(QLatin1String("expired"));
        if ((lower.contains(QLatin1String("api key")) && keyWords) || lower.contains(QLatin1String("unauthorized")))
            return aiLocalized(QStringLiteral("ai.error.invalidAPIKey"));
        if (lower.contains(QLatin1String("forbidden")) || lower.contains(QLatin1String("permission")))
            return aiLocalized(QStringLiteral("ai.error.permissionDenied"));
        if (lower.contains(QLatin1String("rate limit")) || lower.contains(QLatin1String("quota")))
            return aiLocalized(QStringLiteral("ai.error.rateLimited"));
        // Redaction gives nothing only for a blank text, so the fallback returns just that blank
        // text.
        return redactedProviderText(text, configuredKey).value_or(text);
    }
    case Kind::notConfigured:
        return aiLocalized(QStringLiteral("ai.error.notConfigured"));
    case Kind::invalidBaseURL:
        return aiLocalized(QStringLiteral("ai.error.invalidBaseURL"));
    case Kind::insecureBaseURL:
        return aiLocalized(QStringLiteral("ai.error.insecureBaseURL"));
    case Kind::emptyResponse:
        return aiLocalized(QStringLiteral("ai.error.emptyResponse"));
    }
    return {};
}

QString AIStreamFailure::localizedDescription() const
{
    switch (kind) {
    case Kind::engine:
        return engineError.description(configuredKey);
    case Kind::transport:
        // A blank transport message falls back to the general failure text.
        return redactedProviderText(transportMessage, configuredKey)
            .value_or(aiLocalized(QStringLiteral("ai.result.failed")));
    case Kind::timedOut:
        return aiLocalized(QStringLiteral("ai.error.timedOut"));
    case Kind::responseTooLarge:
        return aiLocalized(QStringLiteral("ai.error.responseTooLarge"));
    }
    return {};
}

} // namespace lumaroo
