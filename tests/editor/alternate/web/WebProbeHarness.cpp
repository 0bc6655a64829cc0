/*
 * Drives a web editor probe from a test. Scripts run in the page steer its `scripted` object,
 * which holds the canned replies, records calls and sends crafted messages. The handler's replies
 * come back by signal into a map keyed by message number, which the waiting methods watch.
 */
#include "editor/alternate/web/WebProbeHarness.h"

#include "editor/alternate/WebVisualMessageHandler.h"
#include "editor/alternate/WebVisualProbePage.h"
#include "support/WebEngineTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>

namespace lumaroo::test {

QString scriptLiteral(const QVariant& value)
{
    // The value is wrapped in an array because a JSON document needs an array or object at its
    // top; the brackets are then cut off, so the text a"b goes through ["a\"b"] to "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

WebProbeHarness::WebProbeHarness(const QString& markdown, bool collectsOperationTimings, const QString& resourceFolder)
    : WebProbeHarness(MarkdownEditingSession::untitled(QUuid::createUuid(), markdown), collectsOperationTimings,
                      resourceFolder)
{
}

WebProbeHarness::WebProbeHarness(MarkdownEditingSession session, bool collectsOperationTimings,
                                 const QString& resourceFolder)
    : m_probe(std::make_unique<WebVisualProbe>(std::move(session), resourceFolder, collectsOperationTimings))
{
    connectReplies();
}

WebProbeHarness::~WebProbeHarness() = default;

void WebProbeHarness::connectReplies()
{
    // The lambda shares ownership of the map, since m_replies is destroyed before m_probe. The
    // probe as context ends the connection with it.
    QObject::connect(
        m_probe->messageHandler(), &WebVisualMessageHandler::replied, m_probe.get(),
        [replies = m_replies](double number, const QVariantMap& reply) { (*replies)[qint64(number)] = reply; });
}

void WebProbeHarness::destroyProbe()
{
    // Afterwards probe(), controller() and the script methods have nothing to dereference; replies
    // already received stay readable.
    m_probe.reset();
}

bool WebProbeHarness::waitUntilReady(int timeoutMilliseconds)
{
    const WebVisualEditingController& visual = controller();
    // The wait also succeeds on an error, so its result is ignored and readiness is asked again.
    waitFor([&visual] { return visual.isReady() || visual.lastError().has_value(); }, timeoutMilliseconds);
    return visual.isReady();
}

bool WebProbeHarness::waitFor(const std::function<bool()>& predicate, int timeoutMilliseconds)
{
    return test::waitFor(predicate, timeoutMilliseconds);
}

QVariant WebProbeHarness::evaluate(const QString& script) const
{
    return test::evaluate(*m_probe->page(), script, 30000, QWebEngineScript::ApplicationWorld);
}

void WebProbeHarness::script(const QString& method, const QString& replyExpression) const
{
    // The parentheses make an object literal or function parse as an expression; the final true
    // keeps the stored reply from being the script's result.
    evaluate(QStringLiteral("scripted.replies[%1] = (%2); true").arg(scriptLiteral(method), replyExpression));
}

void WebProbeHarness::unscript(const QString& method) const
{
    evaluate(QStringLiteral("delete scripted.replies[%1]; true").arg(scriptLiteral(method)));
}

QVariantList WebProbeHarness::calls() const
{
    return evaluate(QStringLiteral("scripted.calls")).toList();
}

QStringList WebProbeHarness::calledMethods() const
{
    QStringList methods;
    for (const QVariant& call : calls())
        methods << call.toMap().value(QStringLiteral("method")).toString();
    return methods;
}

void WebProbeHarness::clearCalls() const
{
    evaluate(QStringLiteral("scripted.calls = []; true"));
}

QVariantMap WebProbeHarness::identity(const QString& kind) const
{
    return {{QStringLiteral("documentID"), controller().documentIDText()},
            {QStringLiteral("generation"), controller().generation()},
            {QStringLiteral("kind"), kind}};
}

qint64 WebProbeHarness::send(const QVariantMap& body) const
{
    // A result that is not a number becomes 0.
    return evaluate(QStringLiteral("scripted.send(%1)").arg(scriptLiteral(body))).toLongLong();
}

std::optional<QVariantMap> WebProbeHarness::waitForReply(qint64 number, int timeoutMilliseconds) const
{
    // Replies are never erased, so a second wait for the same number returns at once.
    const auto replies = m_replies;
    if (!test::waitFor([replies, number] { return replies->count(number) > 0; }, timeoutMilliseconds))
        return std::nullopt;
    return replies->at(number);
}

QVariantMap WebProbeHarness::post(const QVariantMap& body) const
{
    return waitForReply(send(body)).value_or(QVariantMap());
}

} // namespace lumaroo::test
