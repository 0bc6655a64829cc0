#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace lumaroo::test {

// A web server on 127.0.0.1 for pages that name remote images: every path is answered with the same
// small PNG, or, when silent, the connection is accepted and never answered. It answers from the
// event loop of the thread that made it, so the test must keep that loop running while a page loads.
class LocalHttpServer final : public QObject {
public:
    explicit LocalHttpServer(bool silent = false);

    bool isListening() const { return m_server.isListening(); }
    // The http: address of `path` ("/picture.png") on this server.
    QUrl url(const QString& path) const;
    // The paths asked for so far, in order.
    const QStringList& requestedPaths() const { return m_requested; }
    // The width and height of the PNG every request gets.
    static constexpr int imageWidth = 6;
    static constexpr int imageHeight = 5;

    // An http: address on 127.0.0.1 where nothing listens (the connection is refused).
    static QUrl unreachableURL(const QString& path);

private:
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QByteArray m_png;
    bool m_silent;
    QStringList m_requested;
};

} // namespace lumaroo::test
