#include "editor/alternate/WebVisualEditingController.h"

#include "editor/alternate/WebVisualBlockPayload.h"
#include "editor/alternate/WebVisualMessageHandler.h"
#include "editor/alternate/WebVisualProbeWebView.h"

#include <QJsonObject>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace lumaroo {

namespace {

using ProbeCase = WebVisualProbeError::Case;
using Dictionary = WebVisualEditingController::Dictionary;
using ReplyHandler = WebVisualEditingController::ReplyHandler;

const QString acceptedKey = QStringLiteral("accepted");
const QString errorKey = QStringLiteral("error");

Dictionary refusal(const QString& description)
{
    return {{acceptedKey, false}, {errorKey, description}};
}

Dictionary acceptance()
{
    return {{acceptedKey, true}};
}

std::optional<QString> stringValue(const Dictionary& body, const QString& key)
{
    const QVariant value = body.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> booleanValue(const Dictionary& body, const QString& key)
{
    const QVariant value = body.value(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

// The channel delivers a script object as a map; a JSON object is accepted as the same thing.
std::optional<Dictionary> dictionaryValue(const QVariant& body)
{
    if (body.typeId() == QMetaType::QVariantMap)
        return body.toMap();
    if (body.typeId() == QMetaType::QJsonObject)
        return body.toJsonObject().toVariantMap();
    return std::nullopt;
}

// An empty address is no address, so that a view that has not loaded anything compares like a controller without
// a resource directory.
std::optional<QUrl> normalisedURL(const QUrl& url)
{
    if (url.isEmpty())
        return std::nullopt;
    return url.adjusted(QUrl::NormalizePathSegments);
}

// Runs after the message's handler has returned, so that the reply always comes from the step's end, and holds the
// controller weakly: a controller released meanwhile is not kept alive for a step nobody can see.
QCoro::Task<> runHistoryMessage(QPointer<WebVisualEditingController> controller, bool undo, ReplyHandler reply)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!controller) {
        reply({{acceptedKey, false}});
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await controller->performHistoryStep(undo);
    } catch (...) {
        failure = std::current_exception();
    }
    reply(failure ? refusal(WebVisualEditingController::describe(failure)) : acceptance());
}

} // namespace

bool WebVisualEditingController::isOwnPageMessage(const QVariant& body, const WebVisualMessageHandler* handler) const
{
    // Scripts are injected into the main frame only, so a message can only come from there.
    const WebVisualProbeWebView* view = m_webView.data();
    if (!view || !handler || handler->page() != view->page())
        return false;
    if (normalisedURL(view->page()->url()) != pageURL())
        return false;
    const std::optional<Dictionary> message = dictionaryValue(body);
    return message && stringValue(*message, QStringLiteral("documentID")) == documentIDText() &&
           stringValue(*message, QStringLiteral("generation")) == m_generation;
}

void WebVisualEditingController::handleWebVisualMessage(const QVariant& body, const WebVisualMessageHandler* handler,
                                                        ReplyHandler reply)
{
    if (!isOwnPageMessage(body, handler)) {
        reply(refusal(WebVisualProbeError(ProbeCase::staleMessage).errorDescription()));
        return;
    }
    const Dictionary message = *dictionaryValue(body);
    try {
        const std::optional<QString> kind = stringValue(message, QStringLiteral("kind"));
        if (kind == QStringLiteral("benchmarkPing")) {
            reply({{acceptedKey, true},
                   {QStringLiteral("token"), stringValue(message, QStringLiteral("token")).value_or(QString())}});
        } else if (kind == QStringLiteral("state")) {
            handleStateMessage(message);
            reply(acceptance());
        } else if (kind == QStringLiteral("barrier")) {
            handleBarrierMessage(message);
            reply(acceptance());
        } else if (kind == QStringLiteral("edit")) {
            const Dictionary edited = applyWebVisualEdit(message);
            announceChange();
            reply(edited);
        } else if (kind == QStringLiteral("history")) {
            const std::optional<QString> action = stringValue(message, QStringLiteral("action"));
            if (action != QStringLiteral("undo") && action != QStringLiteral("redo"))
                throw WebVisualProbeError(ProbeCase::invalidMessage);
            runHistoryMessage(this, action == QStringLiteral("undo"), std::move(reply));
        } else {
            throw WebVisualProbeError(ProbeCase::invalidMessage);
        }
    } catch (...) {
        // Whatever the page sent that the controller could not take, the page may now hold input the session does
        // not: its further edits wait until it says otherwise.
        const QString description = describe(std::current_exception());
        m_hasUnconfirmedInput = true;
        m_lastError = description;
        announceChange();
        reply(refusal(description));
    }
}

void WebVisualEditingController::handleStateMessage(const Dictionary& message)
{
    // Whatever the page leaves out counts as the unsafe answer: composing, pending and unconfirmed.
    m_isComposing = booleanValue(message, QStringLiteral("composing")).value_or(true);
    const std::optional<qint64> pending =
        WebVisualBlockPayload::readNonNegativeInteger(message.value(QStringLiteral("pending")));
    m_hasPendingInput = !pending || *pending > 0;
    m_hasUnconfirmedInput = booleanValue(message, QStringLiteral("unconfirmed")).value_or(true);
    if (const std::optional<Range> selection =
            WebVisualBlockPayload::readRange(message.value(QStringLiteral("selection"))))
        m_displaySelection = *selection;
    if (const std::optional<QString> error = stringValue(message, QStringLiteral("error")))
        m_lastError = *error;
    announceChange();
}

void WebVisualEditingController::handleBarrierMessage(const Dictionary& message)
{
    const std::optional<QString> action = stringValue(message, QStringLiteral("action"));
    if (action == QStringLiteral("acquire")) {
        // The page freezes what it showed at that revision; a barrier over other content would protect nothing.
        if (stringValue(message, QStringLiteral("baseRevision")) != revisionText())
            throw WebVisualProbeError(ProbeCase::staleMessage);
        m_contentBarrierHeld = true;
    } else if (action == QStringLiteral("release")) {
        m_contentBarrierHeld = false;
    } else {
        throw WebVisualProbeError(ProbeCase::invalidMessage);
    }
    announceChange();
}

} // namespace lumaroo
