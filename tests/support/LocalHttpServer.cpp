/*
 * Serves one PNG over HTTP from a listening socket on the loopback address. The constructor
 * encodes the picture once into a byte array that later replies share. Each accepted socket then
 * feeds answer() whenever bytes arrive, and answer() logs the requested path and either replies
 * and closes or, in silent mode, leaves the connection open. Per-connection progress lives in
 * dynamic properties on the socket, so several connections can overlap.
 */
#include "support/LocalHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

namespace lumaroo::test {

LocalHttpServer::LocalHttpServer(bool silent) : m_silent(silent)
{
    QImage image(imageWidth, imageHeight, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer(&m_png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
    // Port 0 lets the system pick a free port, which url() reads back through serverPort().
    m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

QUrl LocalHttpServer::unreachableURL(const QString& path)
{
    // A port just given up by a listener of our own has nobody behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(probe.serverPort());
    url.setPath(path);
    return url;
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    // A request can arrive in pieces, so the bytes so far are kept on the socket until the blank
    // line ends the headers.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    // "GET /picture.png HTTP/1.1" splits into three parts and logs "/picture.png"; silent mode
    // logs it too.
    m_requested << (requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString());
    if (m_silent) {
        return;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(m_png.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + m_png);
    socket->disconnectFromHost();
}

} // namespace lumaroo::test
