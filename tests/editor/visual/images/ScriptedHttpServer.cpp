/*
 * Runs a small HTTP server on the loopback interface. Each connection's bytes gather in read()
 * until the request head is complete; the request is then recorded and its path looked up among
 * the scripted routes. A match goes to answer(), which picks the way the body is sent, or waits in
 * m_held until release(); a path without a route gets a 404. Each connection serves one request,
 * and the progress of reading it is kept as dynamic properties on the socket itself.
 */
#include "editor/visual/images/ScriptedHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace lumaroo::test {

ScriptedHttpServer::ScriptedHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Pending sockets start as children of m_server; reparenting keeps them alive until
            // this object's own children are deleted.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    });
    // Port 0 lets the system choose a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

void ScriptedHttpServer::route(const QString& path, Route route)
{
    m_routes.insert(path, std::move(route));
}

QUrl ScriptedHttpServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void ScriptedHttpServer::release(const QString& path)
{
    Route& route = m_routes[path];
    // Changed in the stored route, so later requests for the path are no longer held.
    route.delivery = Delivery::whole;
    // take() empties the entry, so a second release() can't answer the same sockets again.
    const QList<QTcpSocket*> held = m_held.take(path);
    for (QTcpSocket* socket : held) {
        answer(socket, route);
    }
}

QStringList ScriptedHttpServer::requestedPaths() const
{
    QStringList paths;
    for (const Request& request : m_requests) {
        paths << request.path;
    }
    return paths;
}

QByteArray ScriptedHttpServer::png()
{
    QImage image(6, 5, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedHttpServer::Route ScriptedHttpServer::image(QByteArray body, QByteArray mimeType)
{
    Route route;
    route.body = std::move(body);
    // An empty type leaves the Content-Type header out altogether.
    if (!mimeType.isEmpty()) {
        route.headers.append({"Content-Type", std::move(mimeType)});
    }
    return route;
}

ScriptedHttpServer::Route ScriptedHttpServer::redirect(const QByteArray& location, int status)
{
    Route route;
    route.status = status;
    route.headers.append({"Location", location});
    route.body = "moved";
    return route;
}

void ScriptedHttpServer::read(QTcpSocket* socket)
{
    // A request head can arrive split over several readyRead signals, so earlier bytes are kept
    // and joined to the new ones.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
    Request request;
    // The target is kept as sent, query included: "GET /a.png?x=1 HTTP/1.1" gives "/a.png?x=1",
    // which a route for "/a.png" doesn't match.
    request.path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    // Recorded before the lookup, so held and unknown paths are listed too.
    m_requests << request;
    const auto found = m_routes.constFind(request.path);
    if (found == m_routes.constEnd()) {
        Route missing;
        missing.status = 404;
        missing.body = "no such path";
        answer(socket, missing);
        return;
    }
    if (found->delivery == Delivery::held) {
        m_held[request.path] << socket;
        return;
    }
    answer(socket, *found);
}

void ScriptedHttpServer::answer(QTcpSocket* socket, const Route& route)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Scripted\r\n";
    for (const auto& [name, value] : route.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (route.delivery != Delivery::unannounced) {
        // The full body size is announced even when stall or drip has yet to send it.
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    switch (route.delivery) {
    case Delivery::stall:
        socket->write(head);
        return;
    case Delivery::drip:
        socket->write(head);
        drip(socket, route.body, route.dripIntervalMilliseconds);
        return;
    case Delivery::whole:
    case Delivery::unannounced:
    case Delivery::held:
        socket->write(head + route.body);
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
        return;
    }
}

void ScriptedHttpServer::drip(QTcpSocket* socket, QByteArray rest, int interval)
{
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(rest.left(1));
    // Each step sends one byte and passes on the rest: three bytes at 50 ms go out at about 0, 50
    // and 100 ms, and the close follows at 150. The QPointer guards against a socket deleted in
    // between.
    QTimer::singleShot(interval, this, [this, socket = QPointer<QTcpSocket>(socket), rest = rest.mid(1), interval] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            drip(socket, rest, interval);
        }
    });
}

} // namespace lumaroo::test
