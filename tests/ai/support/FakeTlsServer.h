#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

#include <functional>

class QSslServer;
class QSslSocket;

namespace lumaroo::test {

// A self-signed certificate for 127.0.0.1, made with libcrypto for one test process.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static const TestCertificate& shared();
};

// One HTTP/1.1 request as the server read it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                     // path and query
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

// What the server sends for one request: pieces written one after another, each after its pause, then the
// connection is closed (or left open, for stalls).
struct ScriptedResponse {
    struct Piece {
        QByteArray bytes;
        int pauseMilliseconds = 0;
    };
    QList<Piece> pieces;
    bool closeAtEnd = true;

    // A complete response whose body ends when the connection closes.
    static ScriptedResponse streamed(int status, const QList<QByteArray>& bodyPieces, int pauseMilliseconds = 0,
                                     const QByteArray& extraHeaders = {});
    static ScriptedResponse whole(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
};

// An HTTPS server on 127.0.0.1 with a port of its own, for the one test that owns it. It answers every request with
// the current script and stops by itself after a while, so a hung test cannot keep it alive.
class FakeTlsServer final : public QObject {
    Q_OBJECT

public:
    explicit FakeTlsServer(QObject* parent = nullptr);
    ~FakeTlsServer() override;

    QString baseURL() const; // https://127.0.0.1:<port>
    // The client configuration whose only authority is this server's certificate.
    static QSslConfiguration clientConfiguration();

    void setResponse(ScriptedResponse response) { m_response = std::move(response); }
    const QList<RecordedRequest>& requests() const { return m_requests; }
    int disconnectedClients() const { return m_disconnected; }

signals:
    void requestReceived();
    void clientDisconnected();

private:
    void handleConnection(QSslSocket* socket);
    void play(QSslSocket* socket, int index);

    QSslServer* m_server = nullptr;
    ScriptedResponse m_response;
    QList<RecordedRequest> m_requests;
    int m_disconnected = 0;
    QTimer m_lifetime;
};

} // namespace lumaroo::test
