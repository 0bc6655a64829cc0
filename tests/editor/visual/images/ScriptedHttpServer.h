#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <utility>

class QTcpSocket;

namespace lumaroo::test {

// A web server on 127.0.0.1 that answers each path as the test scripted it: any status, headers and body, the body
// whole, without announced length, a byte at a time, or never; or held back until the test releases it. It answers
// from the event loop of the thread that made it, so the test keeps that loop running while a download runs.
class ScriptedHttpServer final : public QObject {
public:
    enum class Delivery {
        whole,       // with Content-Length
        unannounced, // without Content-Length; the close ends the body
        drip,        // Content-Length, then one byte per drip interval
        stall,       // Content-Length, then nothing, the connection left open
        held,        // nothing until release()
    };
    struct Route {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        Delivery delivery = Delivery::whole;
        int dripIntervalMilliseconds = 50;
    };
    struct Request {
        QString path;
        QHash<QByteArray, QByteArray> headers; // names lowercased
    };

    ScriptedHttpServer();

    void route(const QString& path, Route route);
    // The http: address of `path` on this server.
    QUrl url(const QString& path) const;
    // Answers the held requests of `path`, and from now on answers it at once.
    void release(const QString& path);

    const QList<Request>& requests() const { return m_requests; }
    QStringList requestedPaths() const;

    // A small PNG, and routes for the usual answers.
    static QByteArray png();
    static Route image(QByteArray body = png(), QByteArray mimeType = "image/png");
    static Route redirect(const QByteArray& location, int status = 302);

private:
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Route& route);
    void drip(QTcpSocket* socket, QByteArray rest, int interval);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, QList<QTcpSocket*>> m_held;
    QList<Request> m_requests;
};

} // namespace lumaroo::test
