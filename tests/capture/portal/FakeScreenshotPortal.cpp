/*
 * Plays the screenshot portal over D-Bus for tests. start() exports the object and claims the
 * service name; handleMessage() picks out Screenshot and Close calls and queues them to answer(),
 * which records them on this object's thread. For Screenshot, answer() replies with a request path
 * and, by the configured mode, sends Response before or after that reply, sends a decoy to another
 * path, or leaves Response to a later respond(). All of it goes out through one connection, which
 * is what lets flush() wait for delivery with a single ping.
 */
#include "capture/portal/FakeScreenshotPortal.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace lumaroo::test {

namespace {

// Qt keeps connections by name, and connecting again under the same name gives the existing one,
// so only one fake should be alive at a time.
const QString connectionName = QStringLiteral("fake-portal");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Builds the path a client can work out before it calls: the sender ":1.42" with the token "t7"
// gives "/org/freedesktop/portal/desktop/request/1_42/t7".
QString requestPathFor(QString sender, const QString& token)
{
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

} // namespace

FakeScreenshotPortal::FakeScreenshotPortal(Configuration configuration) : m_configuration(std::move(configuration)) {}

FakeScreenshotPortal::~FakeScreenshotPortal()
{
    if (m_bus) {
        m_bus->unregisterObject(portalPath, QDBusConnection::UnregisterTree);
        m_bus->unregisterService(portalService);
        // A connection stays open while a QDBusConnection still refers to it, so this one is
        // dropped before the name is disconnected.
        m_bus.reset();
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeScreenshotPortal::start()
{
    m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!m_bus->isConnected())
        return false;
    // The object is exported before the name is taken, so a client that sees the name can already
    // call it. SubPath also brings in calls to the request paths below, which Close needs.
    return m_bus->registerVirtualObject(portalPath, this, QDBusConnection::SubPath) &&
           m_bus->registerService(portalService);
}

// Uses the path stored by the latest Screenshot call, so such a call must have been answered
// first.
void FakeScreenshotPortal::respond(uint response, const QVariantMap& results)
{
    emitResponse(m_requestPath, response, results);
}

void FakeScreenshotPortal::flush(const QDBusConnection& client)
{
    // The bus keeps one sender's messages to one receiver in order, and the client's events arrive in the
    // order its bus thread read them: once the reply to this ping is in, so is all that went before it.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        m_bus->baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusPendingCallWatcher watcher(client.asyncCall(ping));
    // Waits in the event loop, not by blocking on the reply, so that the client's signals are
    // delivered meanwhile.
    while (!watcher.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// With exportsScreenshot off the portal's path describes no interface, so a client that
// introspects it finds no Screenshot.
QString FakeScreenshotPortal::introspect(const QString& path) const
{
    if (path != portalPath || !m_configuration.exportsScreenshot)
        return {};
    return QStringLiteral("<interface name=\"org.freedesktop.portal.Screenshot\">"
                          "<method name=\"Screenshot\"><arg type=\"s\" direction=\"in\"/>"
                          "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
                          "</interface>");
}

bool FakeScreenshotPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    const bool isScreenshot = m_configuration.exportsScreenshot && message.path() == portalPath &&
                              message.interface() == screenshotInterface &&
                              message.member() == QLatin1String("Screenshot");
    const bool isClose = message.interface() == requestInterface && message.member() == QLatin1String("Close");
    // Returning false leaves the message to Qt, which answers it with an error.
    if (!isScreenshot && !isClose)
        return false;
    // The bus may hand the message over on its own thread; the fake's state is kept on the test's.
    message.setDelayedReply(true);
    // The lambda holds a copy of the message, as the reference is not good beyond this call. The
    // delayed reply set above keeps Qt from answering by itself; answer() sends the reply.
    QMetaObject::invokeMethod(
        this, [this, message] { answer(message); }, Qt::QueuedConnection);
    return true;
}

void FakeScreenshotPortal::answer(const QDBusMessage& call)
{
    if (call.member() == QLatin1String("Close")) {
        m_closedRequests.append(call.path());
        m_bus->send(call.createReply());
        return;
    }
    ++m_screenshotCalls;
    m_screenshotArguments = call.arguments();
    const QVariantMap options =
        m_screenshotArguments.size() == 2 ? qdbus_cast<QVariantMap>(m_screenshotArguments.at(1)) : QVariantMap();
    m_predictedRequestPath = requestPathFor(call.service(), options.value(QStringLiteral("handle_token")).toString());
    // Stored before anything is sent, because respond() below reads it. In the onAnotherHandle
    // mode the first call gets a path ending in "/request/elsewhere/r1".
    m_requestPath = m_configuration.answer == Answer::onAnotherHandle
                        ? portalPath + QStringLiteral("/request/elsewhere/r") + QString::number(m_screenshotCalls)
                        : m_predictedRequestPath;
    const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusObjectPath(m_requestPath)));

    switch (m_configuration.answer) {
    case Answer::afterReply:
        m_bus->send(reply);
        respond(m_configuration.response, m_configuration.results);
        return;
    case Answer::beforeReply:
        respond(m_configuration.response, m_configuration.results);
        m_bus->send(reply);
        return;
    case Answer::onAnotherHandle:
        m_bus->send(reply);
        // The decoy carries response 2 on the path the client predicted, while the reply named
        // another. The response on the real path is left to respond().
        emitResponse(m_predictedRequestPath, 2, {});
        return;
    case Answer::held:
        m_bus->send(reply);
        return;
    }
}

void FakeScreenshotPortal::emitResponse(const QString& requestPath, uint response, const QVariantMap& results)
{
    QDBusMessage signal = QDBusMessage::createSignal(requestPath, requestInterface, QStringLiteral("Response"));
    signal << response << results;
    m_bus->send(signal);
}

} // namespace lumaroo::test
