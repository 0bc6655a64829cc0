/*
 * Sends a question to a cloud provider and turns the streamed reply into a growing answer. The
 * engine builds the address, headers and JSON body for its wire style; the stream object posts
 * them, or reports the configuration error that prevents it. Received bytes become lines: under a
 * success status they are read as events of that style, otherwise they are gathered into an error
 * body. Every ending releases the reply before it signals, so code further up the call chain must
 * check the reply and the active state again after handling lines.
 */
#include "ai/engines/CloudAIEngine.h"

#include "ai/text/AILocalizedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace lumaroo {

namespace {

// An invalid status means no HTTP answer was received. It counts as success here so that a failed
// connection is reported as a transport failure and not as an HTTP error with code 0.
bool isSuccessStatus(const QVariant& status)
{
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299);
}

// Qt reports an error status as an error of its own (InternalServerError, ContentNotFoundError, …) once the whole
// body has arrived; the errors below that range, and a broken protocol, mean the body itself failed to arrive.
bool isReadFailure(QNetworkReply::NetworkError error)
{
    // Proxy errors pass neither test; `replyFinished` still treats them as transport failures when
    // no HTTP status came.
    return (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) ||
           error == QNetworkReply::ProtocolFailure;
}

// Tells whether a text reaches `enough` characters without walking all of it. The result is only
// good for comparing with `enough`: for 4001, a text of 10000 letters gives 4001, and one of 3000
// units gives 3000 even if it has fewer characters.
qsizetype characterCountAtLeast(const QString& text, qsizetype enough)
{
    if (text.size() < enough)
        return text.size(); // fewer units than needed means fewer characters too
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < enough && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The text after "data:", without surrounding spaces and tabs.
QString eventPayload(const QString& line)
{
    // Skips the five characters of "data:", which the caller has already checked. "data:[DONE]"
    // and "data: [DONE]" therefore give the same payload.
    qsizetype start = 5;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

// An empty payload, broken JSON or a JSON value that is not an object gives nothing, and the event
// handlers then skip the line.
std::optional<QJsonObject> eventObject(const QString& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(eventPayload(line).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// One cloud request from sending to its end; lives as long as its owner keeps the stream.
class CloudAIStream final : public AIStream {
public:
    // Takes what it needs from the engine and keeps no reference to it, so the engine may go away
    // while the stream runs.
    CloudAIStream(const CloudAIEngine& engine, const QString& system, const QString& user)
        : m_style(engine.apiStyle), m_key(engine.apiKey), m_reader(engine.lineLimit, engine.bodyLimit)
    {
        auto prepared = engine.prepareRequest(system, user);
        if (auto* error = std::get_if<AIEngineError>(&prepared)) {
            AIStreamFailure failure{AIStreamFailure::Kind::engine, *error, {}, m_key};
            // The failure waits for the event loop so that the caller can connect its slots first.
            // With `this` as context, the timer does nothing once the stream is destroyed, and
            // after `cancel` the emit is silent.
            QTimer::singleShot(0, this, [this, failure] { emitFailed(failure); });
            return;
        }
        auto& request = std::get<CloudAIEngine::PreparedRequest>(prepared);
        if (!engine.session.manager) {
            AIStreamFailure failure{AIStreamFailure::Kind::engine, {AIEngineError::Kind::notConfigured}, {}, m_key};
            QTimer::singleShot(0, this, [this, failure] { emitFailed(failure); });
            return;
        }
        m_reply = engine.session.manager->post(request.request, request.body);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
    }

    ~CloudAIStream() override { stop(); }

    void cancel() override
    {
        markEnded();
        stop();
    }

private:
    // Detaches from the reply before aborting it, because `abort` emits `finished` at once and
    // `replyFinished` would take that for a time-out. The reply is deleted later, since this can
    // run inside a slot called by the reply itself. A second call does nothing.
    void stop()
    {
        if (!m_reply)
            return;
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }

    void fail(AIStreamFailure::Kind kind, AIEngineError error = {}, QString transport = {})
    {
        // Clearing the reply first tells `handleLines` and `replyFinished` to stop when control
        // returns to them.
        stop();
        emitFailed({kind, std::move(error), std::move(transport), m_key});
    }

    // `atEndSignal`: the provider said the answer is complete; a body that simply ends may have been cut anywhere
    // between two events, so its answer counts as cut short unless an end signal came before.
    void finishReading(bool atEndSignal)
    {
        stop();
        // An answer without text is a failure even when the provider signalled a proper end.
        if (m_text.isEmpty()) {
            emitFailed({AIStreamFailure::Kind::engine, {AIEngineError::Kind::emptyResponse}, {}, m_key});
            return;
        }
        // Text followed by the finish reason "stop" and a body that ends without "[DONE]" is
        // complete. With "length" it is truncated even if "[DONE]" follows, and with no end signal
        // at all it is truncated too.
        emitFinished(m_truncated || !(atEndSignal || m_sawEndSignal));
    }

    bool isErrorResponse() const
    {
        return m_reply && !isSuccessStatus(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute));
    }

    void readAvailable()
    {
        if (!m_reply || !m_reply->isOpen())
            return;
        bool withinLimits = true;
        // Reading can pass the line or body cap; the lines of that batch are then dropped and the
        // stream fails.
        const QList<QString> lines = m_reader.append(m_reply->readAll(), &withinLimits);
        if (!withinLimits) {
            fail(AIStreamFailure::Kind::responseTooLarge);
            return;
        }
        handleLines(lines);
    }

    void handleLines(const QList<QString>& lines)
    {
        // The status decides for the whole batch, so an error body is never parsed as events.
        const bool errorPath = isErrorResponse();
        for (const QString& line : lines) {
            // An earlier line may have ended the stream, through "[DONE]", an error or a slot that
            // called `cancel`; the remaining lines are ignored.
            if (!m_reply || !isActive())
                return;
            if (errorPath)
                collectErrorLine(line);
            else
                handleEventLine(line);
        }
    }

    void collectErrorLine(const QString& line)
    {
        if (m_errorBodyComplete)
            return;
        m_errorBody += line;
        // Past 4000 characters the failure is reported at once, without waiting for the rest of
        // the body. If the collected part is not complete JSON, it serves as the message itself
        // and is shortened when shown.
        m_errorBodyComplete = characterCountAtLeast(m_errorBody, 4001) >= 4001;
        if (m_errorBodyComplete)
            failWithStatus();
    }

    // Needs the reply still in place, so the status is read before `fail` releases it. A body
    // without a recognised message, such as an HTML page from a proxy, becomes the message as it
    // stands.
    void failWithStatus()
    {
        const int code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::optional<QString> message = providerMessageFromErrorBody(m_errorBody);
        if (!message && !m_errorBody.isEmpty())
            message = m_errorBody;
        fail(AIStreamFailure::Kind::engine, {AIEngineError::Kind::http, code, message});
    }

    void handleEventLine(const QString& line)
    {
        // Event names, comments and blank lines of the event stream are skipped; the JSON payload
        // alone decides what an event means.
        if (!line.startsWith(QLatin1String("data:")))
            return;
        if (m_style == AICloudAPIStyle::openAICompatible) {
            // The end mark is not JSON, so it has to be tested before parsing.
            if (eventPayload(line) == QLatin1String("[DONE]")) {
                finishReading(true);
                return;
            }
            handleOpenAIEvent(line);
        } else {
            handleAnthropicEvent(line);
        }
    }

    void handleOpenAIEvent(const QString& line)
    {
        const auto event = eventObject(line);
        if (!event)
            return;
        const QJsonArray choices = event->value(QStringLiteral("choices")).toArray();
        // A chunk may come without choices, for example one that only reports usage. Only the
        // first choice is read.
        if (choices.isEmpty() || !choices.first().isObject())
            return;
        const QJsonObject choice = choices.first().toObject();
        const QJsonValue finishReason = choice.value(QStringLiteral("finish_reason"));
        // The reason is null until the last chunk. It is noted without returning, since the same
        // chunk may still carry text, and the stream goes on until "[DONE]" or the end of the
        // body.
        if (finishReason.isString()) {
            m_sawEndSignal = true;
            if (finishReason.toString() == QLatin1String("length"))
                m_truncated = true;
        }
        const QJsonValue delta = choice.value(QStringLiteral("delta"));
        if (!delta.isObject())
            return;
        const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
        if (content.isString())
            appendText(content.toString());
    }

    void handleAnthropicEvent(const QString& line)
    {
        const auto event = eventObject(line);
        if (!event)
            return;
        const QString type = event->value(QStringLiteral("type")).toString();
        // A missing delta becomes an empty object, so the lookups below simply find no string.
        const QJsonObject delta = event->value(QStringLiteral("delta")).toObject();
        // This error arrives inside a stream whose HTTP status was a success, so it is passed on
        // as a provider error with code 0 and classified later by its wording.
        if (type == QLatin1String("error")) {
            const QJsonValue error = event->value(QStringLiteral("error"));
            const QJsonValue message = error.toObject().value(QStringLiteral("message"));
            const QString text = error.isObject() && message.isString()
                                     ? message.toString()
                                     : aiLocalized(QStringLiteral("ai.result.failed"));
            fail(AIStreamFailure::Kind::engine, {AIEngineError::Kind::provider, 0, text});
        } else if (type == QLatin1String("content_block_delta")) {
            const QJsonValue text = delta.value(QStringLiteral("text"));
            // Deltas that carry something other than text have no such string and add nothing to
            // the answer.
            if (text.isString())
                appendText(text.toString());
        } else if (type == QLatin1String("message_delta")) {
            const QJsonValue stopReason = delta.value(QStringLiteral("stop_reason"));
            if (stopReason.isString()) {
                m_sawEndSignal = true;
                if (stopReason.toString() == QLatin1String("max_tokens"))
                    m_truncated = true;
            }
        } else if (type == QLatin1String("message_stop")) {
            // Only recorded here; the stream finishes when the body ends.
            m_sawEndSignal = true;
        }
    }

    void appendText(const QString& text)
    {
        m_text += text;
        emitReceived(m_text);
    }

    void replyFinished()
    {
        if (!m_reply)
            return;
        // Bytes may still be waiting when the reply finishes. Handling them can end the stream,
        // hence the check that follows.
        readAvailable();
        if (!m_reply || !isActive())
            return;
        const QNetworkReply::NetworkError error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Hands over what the line reader still holds. An error body sent as one line without a
        // line break is collected only here, so this must come before the status is reported.
        handleLines(m_reader.finish());
        if (!m_reply || !isActive())
            return;
        if (error == QNetworkReply::OperationCanceledError) {
            // Our own cancellations never get here (they disconnect first), so this is the idle time-out.
            fail(AIStreamFailure::Kind::timedOut);
            return;
        }
        // An error body that failed to arrive ends with that failure, not with a status whose message is missing.
        if (isReadFailure(error) || (error != QNetworkReply::NoError && isSuccessStatus(status))) {
            fail(AIStreamFailure::Kind::transport, {}, m_reply->errorString());
            return;
        }
        // For a 404 whose body arrived, Qt's error is neither a read failure nor paired with a
        // success status, so it gets here and is reported with its code and message.
        if (!isSuccessStatus(status)) {
            failWithStatus();
            return;
        }
        // The body ended without "[DONE]", so completeness depends on an end signal noted earlier.
        finishReading(false);
    }

    AICloudAPIStyle m_style;
    // Goes into each failure so that its text can be redacted.
    QString m_key;
    ResponseLineReader m_reader;
    // Becomes null by itself if the reply is destroyed elsewhere, for example together with its
    // manager.
    QPointer<QNetworkReply> m_reply;
    QString m_text;
    QString m_errorBody;
    bool m_errorBodyComplete = false;
    bool m_truncated = false;
    bool m_sawEndSignal = false; // a finish or stop reason, or the end-of-message event
};

} // namespace

std::optional<QUrl> aiEndpointURL(const QString& baseURL, const QString& path)
{
    QString base = baseURL.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed address instead of repairing it. An address without a scheme
    // can still be valid here, so `prepareRequest` checks that separately.
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString CloudAIEngine::label() const
{
    return aiLocalizedFormat(QStringLiteral("ai.engine.cloud"), {model});
}

bool CloudAIEngine::isLargeOutputModel(const QString& model)
{
    // Compares prefixes in lower case, so "Claude-Opus-5-latest" matches as well.
    const QString id = model.toLower();
    for (const char* prefix : {"claude-sonnet-5", "claude-opus-5", "claude-fable-5", "claude-mythos-5"}) {
        if (id.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

std::variant<CloudAIEngine::PreparedRequest, AIEngineError> CloudAIEngine::prepareRequest(const QString& system,
                                                                                          const QString& user) const
{
    const bool anthropic = apiStyle == AICloudAPIStyle::anthropicMessages;
    const auto url =
        aiEndpointURL(baseURL, anthropic ? QStringLiteral("/v1/messages") : QStringLiteral("/chat/completions"));
    if (!url || apiKey.isEmpty())
        return AIEngineError{AIEngineError::Kind::notConfigured};
    // Runs before any header with the key is set. A base such as "host/v1" has no scheme and is
    // reported as invalid, while "http" is reported as insecure.
    if (url->scheme().toLower() != QLatin1String("https") || url->host().isEmpty())
        return AIEngineError{url->scheme().isEmpty() ? AIEngineError::Kind::invalidBaseURL
                                                     : AIEngineError::Kind::insecureBaseURL};

    QNetworkRequest request(*url);
    session.prepare(request, requestProfile.timeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QJsonObject body;
    body.insert(QStringLiteral("model"), model);
    body.insert(QStringLiteral("stream"), true);
    if (anthropic) {
        request.setRawHeader("x-api-key", apiKey.toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
        const bool large = isLargeOutputModel(model);
        // Matching models get a cap of 16384 output tokens together with low effort, the others
        // 3072. An answer that reaches the cap ends with "max_tokens" and is marked truncated.
        body.insert(QStringLiteral("max_tokens"), large ? 16384 : 3072);
        if (large)
            body.insert(QStringLiteral("output_config"),
                        QJsonObject{{QStringLiteral("effort"), QStringLiteral("low")}});
        // This style takes the system text as a field of its own; the other style sends it as the
        // first message.
        body.insert(QStringLiteral("system"), system);
        body.insert(QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                       {QStringLiteral("content"), user}}});
    } else {
        request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
        body.insert(
            QStringLiteral("messages"),
            QJsonArray{
                QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}}});
        // Added last, so an entry of the profile replaces a field of the same name set above, such
        // as "model". The Anthropic style does not use these entries.
        for (auto it = requestProfile.additionalBody.cbegin(); it != requestProfile.additionalBody.cend(); ++it)
            body.insert(it.key(), it.value());
    }
    return PreparedRequest{request, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

// The request is already posted when this returns. The caller owns the stream, and destroying it
// aborts the request without a signal.
std::unique_ptr<AIStream> CloudAIEngine::stream(const QString& system, const QString& user) const
{
    return std::make_unique<CloudAIStream>(*this, system, user);
}

} // namespace lumaroo
