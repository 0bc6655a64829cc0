/*
 * Builds a provider's model-list request, sends it, and reduces the JSON reply to a short list of
 * chat model identifiers. fetchModels gets its request from listingRequest, gathers the body as it
 * arrives and, once the reply finishes without error, passes it to parseModelListing, which
 * filters entries first and identifiers second. Failures travel in the same outcome as results,
 * either as a catalogue error or as ready-made text. The reply handlers and the returned cancel
 * function share a heap-allocated flag, because either side may outlive the call that created
 * them.
 */
#include "ai/catalogue/AIModelCatalogClient.h"

#include "ai/text/AILocalizedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace lumaroo {

namespace {

// How one provider's listing differs from the rest. The path is appended to a base URL stripped of
// trailing slashes, so it must begin with one.
struct ListingShape {
    const char* path;
    QList<std::pair<QString, QString>> query;
    bool anthropicHeaders;
};

// Returns nullopt for providers whose list is not fetched; listingRequest turns that into
// invalidEndpoint before anything is sent.
std::optional<ListingShape> listingShape(AICloudProvider provider)
{
    switch (provider) {
    case AICloudProvider::anthropic:
        // This path carries its own v1 segment, so the base URL must not: a base ending in /v1
        // would give /v1/v1/models.
        return ListingShape{"/v1/models", {{"limit", "1000"}}, true};
    case AICloudProvider::xai:
        return ListingShape{"/language-models", {}, false};
    case AICloudProvider::openRouter:
        return ListingShape{"/models", {{"output_modalities", "text"}, {"sort", "newest"}}, false};
    case AICloudProvider::qwenUS:
    case AICloudProvider::qwen:
    case AICloudProvider::custom:
        return std::nullopt;
    default:
        return ListingShape{"/models", {}, false};
    }
}

// Judges by the identifier alone, except for Mistral, where the entry's own chat flag also counts.
// The excluded fragments are tested first and match anywhere, so "gpt-4o-audio-preview" is refused
// whatever the provider.
bool isCompatible(AICloudProvider provider, const QString& identifier, bool chatCapable)
{
    const QString id = identifier.toLower();
    for (const char* excluded :
         {"embedding", "moderation", "rerank", "whisper", "transcri", "text-to-speech", "-tts", "image", "gpt-image",
          "dall-e", "image-generation", "realtime", "audio", "deep-research", "codex"}) {
        if (id.contains(QLatin1String(excluded)))
            return false;
    }
    switch (provider) {
    case AICloudProvider::openai:
        // Two tests are needed to catch "-pro" as a whole segment: at the end, as in "x-pro", and
        // in the middle, as in "x-pro-preview". A name such as "x-prompt" passes both.
        return modelFamily(id) == AICloudProvider::openai && !id.endsWith(QLatin1String("-pro")) &&
               !id.contains(QLatin1String("-pro-"));
    case AICloudProvider::anthropic:
        return id.startsWith(QLatin1String("claude-"));
    case AICloudProvider::googleGemini:
        return id.startsWith(QLatin1String("gemini-"));
    case AICloudProvider::mistral:
        return chatCapable || modelFamily(id) == AICloudProvider::mistral;
    case AICloudProvider::xai:
        return id.startsWith(QLatin1String("grok-"));
    case AICloudProvider::openRouter:
        return id.contains(QLatin1Char('/'));
    case AICloudProvider::deepseek:
        return id.startsWith(QLatin1String("deepseek-"));
    case AICloudProvider::kimiGlobal:
    case AICloudProvider::kimi:
        return id.startsWith(QLatin1String("kimi-")) || id.startsWith(QLatin1String("moonshot-"));
    case AICloudProvider::qwenUS:
    case AICloudProvider::qwen:
        return id.startsWith(QLatin1String("qwen")) || id.startsWith(QLatin1String("qwq"));
    case AICloudProvider::custom:
        return true;
    }
    // A provider added to the enum needs its own case above: listingShape's default would already
    // request its list, but every identifier would be refused here.
    return false;
}

// All or nothing: a single element that is not an object rejects the whole array. An empty array
// is accepted, so it ends as noCompatibleModels and not as invalidResponse.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// Aliases come before the entry's own identifier, and that order carries through to the final
// list. One alias that is not a string discards all the aliases, but the identifier is still read.
QStringList candidateIdentifiers(AICloudProvider provider, const QJsonObject& entry)
{
    QStringList candidates;
    if (provider == AICloudProvider::xai && entry.value(QStringLiteral("aliases")).isArray()) {
        const QJsonArray aliases = entry.value(QStringLiteral("aliases")).toArray();
        const bool allStrings =
            std::all_of(aliases.begin(), aliases.end(), [](const QJsonValue& alias) { return alias.isString(); });
        if (allStrings) {
            for (const QJsonValue& alias : aliases)
                candidates.append(alias.toString());
        }
    }
    // Only the first key holding a string is used, so "name" counts only when "id" and
    // "baseModelId" are absent or not strings.
    for (const char* key : {"id", "baseModelId", "name"}) {
        const QJsonValue value = entry.value(QLatin1String(key));
        if (value.isString()) {
            candidates.append(value.toString());
            break;
        }
    }
    return candidates;
}

// Whether an entry is skipped for lack of chat generation; sets `chatCapable` when the entry says it chats.
bool skipsEntry(const QJsonObject& entry, bool* chatCapable)
{
    *chatCapable = false;
    // Missing or non-boolean chat information proves nothing: the entry stays and chatCapable
    // remains false, leaving the decision to isCompatible.
    const QJsonValue capabilities = entry.value(QStringLiteral("capabilities"));
    if (capabilities.isObject()) {
        const QJsonValue chat = capabilities.toObject().value(QStringLiteral("completion_chat"));
        if (chat.isBool()) {
            if (!chat.toBool())
                return true;
            *chatCapable = true;
        }
    }
    // An empty list of methods skips the entry, since it lacks generateContent; a missing list, or
    // one with a non-string element, is ignored.
    const QJsonValue methods = entry.value(QStringLiteral("supportedGenerationMethods"));
    if (methods.isArray()) {
        const QJsonArray array = methods.toArray();
        const bool allStrings =
            std::all_of(array.begin(), array.end(), [](const QJsonValue& method) { return method.isString(); });
        if (allStrings && !array.contains(QStringLiteral("generateContent")))
            return true;
    }
    return false;
}

} // namespace

QString AIModelCatalogError::description() const
{
    switch (kind) {
    case Kind::http:
        return aiLocalizedFormat(QStringLiteral("ai.error.http"), {QString::number(statusCode)});
    case Kind::invalidEndpoint:
        return aiLocalized(QStringLiteral("ai.error.invalidBaseURL"));
    case Kind::invalidResponse:
        return aiLocalized(QStringLiteral("ai.error.modelCatalogInvalidResponse"));
    case Kind::noCompatibleModels:
        return aiLocalized(QStringLiteral("ai.error.modelCatalogEmpty"));
    }
    return {};
}

// The catalogue error wins if both are set; a successful outcome gives an empty string.
QString AIModelCatalogOutcome::failureDescription() const
{
    if (error)
        return error->description();
    return platformError.value_or(QString());
}

AIModelCatalogOutcome parseModelListing(AICloudProvider provider, const QByteArray& body)
{
    AIModelCatalogOutcome outcome;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        outcome.platformError = parseError.errorString();
        return outcome;
    }
    std::optional<QJsonArray> entries;
    if (document.isObject()) {
        entries = arrayOfObjects(document.object().value(QStringLiteral("data")));
        // Also tried when "data" exists but is not an array made up of objects.
        if (!entries)
            entries = arrayOfObjects(document.object().value(QStringLiteral("models")));
    } else if (document.isArray()) {
        entries = arrayOfObjects(document.array());
    }
    if (!entries) {
        outcome.error = AIModelCatalogError{AIModelCatalogError::Kind::invalidResponse};
        return outcome;
    }
    for (const QJsonValue& value : *entries) {
        const QJsonObject entry = value.toObject();
        bool chatCapable = false;
        if (skipsEntry(entry, &chatCapable))
            continue;
        for (QString candidate : candidateIdentifiers(provider, entry)) {
            candidate = candidate.trimmed();
            // Seven is the length of the prefix: "models/gemini-x" becomes "gemini-x". It must go
            // before the compatibility test, which looks at how the identifier starts, and before
            // the duplicate test.
            if (candidate.startsWith(QLatin1String("models/")))
                candidate = candidate.mid(7);
            if (candidate.isEmpty() || !isCompatible(provider, candidate, chatCapable) ||
                outcome.models.contains(candidate))
                continue;
            outcome.models.append(candidate);
            // Reaching the limit ends the whole listing, and the shortened list counts as a
            // success.
            if (outcome.models.size() >= AIModelCatalogClient::maximumModels)
                return outcome;
        }
    }
    if (outcome.models.isEmpty())
        outcome.error = AIModelCatalogError{AIModelCatalogError::Kind::noCompatibleModels};
    return outcome;
}

std::variant<QNetworkRequest, AIModelCatalogError>
AIModelCatalogClient::listingRequest(AICloudProvider provider, const QString& baseURL, const QString& apiKey) const
{
    const AIModelCatalogError invalid{AIModelCatalogError::Kind::invalidEndpoint};
    const auto shape = listingShape(provider);
    if (!shape)
        return invalid;
    QString base = baseURL.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QLatin1String(shape->path), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return invalid;
    if (!shape->query.isEmpty()) {
        QUrlQuery query;
        query.setQueryItems(shape->query);
        url.setQuery(query);
    }
    // An empty base leaves a relative URL that can pass the validity test above; it is refused
    // here for want of a scheme. Requiring https also keeps the key from being sent unencrypted.
    if (url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return invalid;
    QNetworkRequest request(url);
    m_session.prepare(request, 45);
    request.setRawHeader("Accept", "application/json");
    if (shape->anthropicHeaders) {
        request.setRawHeader("x-api-key", apiKey.toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
    } else {
        request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    }
    return request;
}

std::function<void()> AIModelCatalogClient::fetchModels(AICloudProvider provider, const QString& baseURL,
                                                        const QString& apiKey,
                                                        std::function<void(AIModelCatalogOutcome)> done)
{
    auto prepared = listingRequest(provider, baseURL, apiKey);
    auto cancelled = std::make_shared<bool>(false);
    // A session without a network manager is reported as invalidEndpoint too.
    if (auto* error = std::get_if<AIModelCatalogError>(&prepared); error || !m_session.manager) {
        AIModelCatalogOutcome outcome;
        outcome.error = error ? *error : AIModelCatalogError{AIModelCatalogError::Kind::invalidEndpoint};
        // Deferred to the event loop so that the caller holds the cancel function before `done`
        // can run.
        QTimer::singleShot(0, [cancelled, done, outcome] {
            if (!*cancelled)
                done(outcome);
        });
        return [cancelled] { *cancelled = true; };
    }
    // The reply deletes itself after finishing while the caller may still hold the cancel
    // function; the QPointer then reads null and no abort is attempted.
    QPointer<QNetworkReply> reply = m_session.manager->get(std::get<QNetworkRequest>(prepared));
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        *body += reply->readAll();
        // A body of exactly 4,194,304 bytes is still accepted. The flag is set before the abort
        // because aborting leads to the finished handler, which reads it.
        if (body->size() > maximumBodyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, cancelled, done, provider] {
        reply->deleteLater();
        // Cancelling also ends in this handler, so the flag is what keeps `done` from being
        // called.
        if (*cancelled)
            return;
        AIModelCatalogOutcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The order of these tests matters. An oversized body also shows up as a cancelled
        // operation, and Qt reports a status such as 404 as a network error as well, so the more
        // specific causes come first.
        if (*tooLarge) {
            outcome.error = AIModelCatalogError{AIModelCatalogError::Kind::invalidResponse};
        } else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            outcome.error = AIModelCatalogError{AIModelCatalogError::Kind::http, status.toInt()};
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Cancellation by the caller and the size limit are already dealt with, so a remaining
            // cancelled operation is reported as a timeout.
            outcome.platformError = aiLocalized(QStringLiteral("ai.error.timedOut"));
        } else if (reply->error() != QNetworkReply::NoError) {
            outcome.platformError = reply->errorString();
        } else if (!status.isValid()) {
            outcome.error = AIModelCatalogError{AIModelCatalogError::Kind::invalidResponse};
        } else {
            *body += reply->readAll();
            outcome = parseModelListing(provider, *body);
        }
        done(outcome);
    });
    // The flag must be set before the abort, which can run the finished handler at once. After
    // completion, calling this has no further effect on the outcome.
    return [cancelled, reply] {
        *cancelled = true;
        if (reply)
            reply->abort();
    };
}

} // namespace lumaroo
