/*
 * Runs a small HTTPS server inside the test process, which records each complete request and
 * answers it from a script. Server and client share one self-signed certificate, which the client
 * configuration trusts as its sole authority. A connection collects bytes until a request is
 * whole, stores it, announces it and then plays the script piece by piece through timers. All of
 * this runs on the event loop, so the test has to keep one running.
 */
#include "ai/support/FakeTlsServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace lumaroo::test {

namespace {

QByteArray pemOf(const std::function<int(BIO*)>& write)
{
    // The memory BIO owns the bytes and is freed on return, so the result has to be a copy made
    // with the explicit length; the data is not null-terminated.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    write(bio.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

TestCertificate makeCertificate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    // The version field counts from zero, so 2 means X.509 v3, which the extensions below require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 31);
    // Valid from one hour ago until 24 hours from now, so the certificate is already in force when
    // the first handshake checks it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600 * 24);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // The client matches the address it connects to against the alternative name, so the IP entry
    // is needed besides the common name. CA:TRUE lets the same certificate serve as the authority
    // in clientConfiguration.
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    const QByteArray certificatePem = pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    const QByteArray keyPem = pemOf(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return {QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 429:
        return "Too Many Requests";
    default:
        return "Status";
    }
}

} // namespace

const TestCertificate& TestCertificate::shared()
{
    // Built once, on first use. Server and client must get the same object, since a second call to
    // makeCertificate would create another key and verification would fail.
    static const TestCertificate certificate = makeCertificate();
    return certificate;
}

ScriptedResponse ScriptedResponse::streamed(int status, const QList<QByteArray>& bodyPieces, int pauseMilliseconds,
                                            const QByteArray& extraHeaders)
{
    ScriptedResponse response;
    // The head has no Content-Length, so the client reads until the connection closes. Two body
    // pieces with a pause of 50 give three pieces with pauses 0, 50 and 50. Extra headers must
    // bring their own line ends, because the blank line follows them directly.
    response.pieces.append({"HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                                "\r\nContent-Type: text/event-stream\r\nConnection: close\r\n" + extraHeaders + "\r\n",
                            0});
    for (const QByteArray& piece : bodyPieces)
        response.pieces.append({piece, pauseMilliseconds});
    return response;
}

ScriptedResponse ScriptedResponse::whole(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    ScriptedResponse response;
    // Head and body go out as one piece, with the length counted in bytes.
    response.pieces.append(
        {"HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
             "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
         0});
    return response;
}

FakeTlsServer::FakeTlsServer(QObject* parent) : QObject(parent), m_server(new QSslServer(this))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(TestCertificate::shared().certificate);
    configuration.setPrivateKey(TestCertificate::shared().key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Only HTTP/1.1 is offered in the handshake, because handleConnection parses text lines and
    // could not read HTTP/2 frames.
    configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (m_server->hasPendingConnections())
            handleConnection(static_cast<QSslSocket*>(m_server->nextPendingConnection()));
    });
    // Port 0 lets the system choose a free port, which baseURL then reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, [this] { m_server->close(); });
    m_lifetime.start(60'000);
}

FakeTlsServer::~FakeTlsServer() = default;

QString FakeTlsServer::baseURL() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_server->serverPort());
}

QSslConfiguration FakeTlsServer::clientConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities instead of adding to them.
    configuration.setCaCertificates({TestCertificate::shared().certificate});
    configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    return configuration;
}

void FakeTlsServer::handleConnection(QSslSocket* socket)
{
    // Each connection has its own buffer, shared with the readyRead handler, because a request may
    // arrive in several reads.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        ++m_disconnected;
        // The socket is still emitting this signal, so it is deleted later from the event loop.
        socket->deleteLater();
        emit clientDisconnected();
    });
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        RecordedRequest request;
        // Splitting at the newline leaves a carriage return on each line, which trimmed removes.
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With headerEnd 100 and a length of 20, parsing
        // waits for 124 bytes; a missing length counts as 0.
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();
        // The request is stored before the signal, so a slot finds it in requests(). The script
        // starts after the signal, so a directly connected slot can still set the response to this
        // request.
        m_requests.append(request);
        emit requestReceived();
        play(socket, 0);
    });
}

void FakeTlsServer::play(QSslSocket* socket, int index)
{
    // At the end of the script the connection closes, which ends a streamed body; with closeAtEnd
    // false it stays open without further data.
    if (index >= m_response.pieces.size()) {
        if (m_response.closeAtEnd)
            socket->disconnectFromHost();
        return;
    }
    const ScriptedResponse::Piece piece = m_response.pieces[index];
    // The client may leave during the pause and the socket be deleted, so the timer holds a
    // guarded pointer and checks the state before writing.
    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(piece.pauseMilliseconds, this, [this, guarded, piece, index] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        guarded->write(piece.bytes);
        play(guarded, index + 1);
    });
}

} // namespace lumaroo::test
