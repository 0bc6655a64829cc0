#include "platform/instance/SingleInstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

constexpr char messageMagic[] = {'L', 'M', 'I', '1'};
constexpr char activationMessageMagic[] = {'L', 'M', 'I', '2'};
constexpr qsizetype headerBytes = 8;
constexpr char acknowledgement = '\x06';
constexpr int retryPauseMs = 25;

// A folder the lock and socket may live in: a real folder (not a link), owned by this user and
// closed to everyone else, since whoever can write there could pose as the primary.
bool isPrivateFolder(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Our own folder in a shared place such as /tmp, where anyone may have made the name first: it is
// used only as a real folder of this user with exactly 0700, whoever created it.
bool claimFallbackFolder(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const bool created = ::mkdir(encoded.constData(), 0700) == 0;
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    bool claimed = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
    // The umask may have taken more than we asked for; a folder we did not make keeps what it has.
    if (claimed && created)
        claimed = ::fchmod(descriptor, 0700) == 0 && ::fstat(descriptor, &status) == 0;
    ::close(descriptor);
    return claimed && (status.st_mode & 07777) == 0700;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString name, QString runtimeFolder, Limits limits)
    : m_name(std::move(name)), m_runtimeFolder(std::move(runtimeFolder)), m_limits(limits)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(m_limits.maxPendingConnections);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    m_server.close();
}

std::optional<QString> SingleInstanceGuard::privateRuntimeFolder(const QString& preferred, const QString& fallbackBase)
{
    const QString runtime = preferred.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : preferred;
    if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute() && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    // A runtime folder that is shared (/tmp) or borrowed (another user's, after su or sudo -E) must
    // not hold our socket, but the program still starts, from a folder of its own.
    const QString fallback = fallbackFolder(fallbackBase.isEmpty() ? QDir::tempPath() : fallbackBase);
    if (!QFileInfo(fallback).isAbsolute() || !claimFallbackFolder(fallback))
        return std::nullopt;
    return fallback;
}

QString SingleInstanceGuard::fallbackFolder(const QString& base)
{
    return QDir::cleanPath(base + QStringLiteral("/lumaroo-") + QString::number(::getuid()));
}

QString SingleInstanceGuard::socketPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

QStringList SingleInstanceGuard::normalizedArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList paths;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            // A file on another host is not a path this machine can open.
            const bool onThisHost = url.host().isEmpty() || url.host() == QStringLiteral("localhost");
            const QString path = url.path(QUrl::FullyDecoded);
            if (url.isValid() && url.isLocalFile() && onThisHost && path.startsWith(QLatin1Char('/')))
                paths.append(QDir::cleanPath(path));
            continue;
        }
        paths.append(QDir::cleanPath(base.absoluteFilePath(argument)));
    }
    return paths;
}

QByteArray SingleInstanceGuard::encodeMessage(const QStringList& arguments, const LaunchActivationToken& activation)
{
    const bool withTokens = !activation.isEmpty();
    QStringList fields = arguments;
    if (withTokens)
        fields = QStringList{activation.xdgActivationToken, activation.startupId} + arguments;
    QByteArray payload = fields.join(QChar(u'\0')).toUtf8();
    QByteArray message = withTokens ? QByteArray(activationMessageMagic, sizeof activationMessageMagic)
                                    : QByteArray(messageMagic, sizeof messageMagic);
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), length);
    message.append(length, 4);
    message.append(payload);
    return message;
}

std::optional<QStringList> SingleInstanceGuard::decodePayload(const QByteArray& payload) const
{
    if (payload.size() > m_limits.maxMessageBytes)
        return std::nullopt;
    // A launch without files still reaches the primary, which may bring itself forward.
    if (payload.isEmpty())
        return QStringList{};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError())
        return std::nullopt;
    const QStringList arguments = text.split(QChar(u'\0'));
    if (arguments.size() > m_limits.maxArguments)
        return std::nullopt;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('/')))
            return std::nullopt;
    }
    return arguments;
}

std::optional<SingleInstanceGuard::HandOver>
SingleInstanceGuard::decodeActivationPayload(const QByteArray& payload) const
{
    // The two tokens lead; each is empty or well formed, and the paths that follow are read as in the first form.
    qsizetype first = payload.indexOf('\0');
    const qsizetype second = first < 0 ? -1 : payload.indexOf('\0', first + 1);
    if (first < 0 || payload.size() > m_limits.maxMessageBytes)
        return std::nullopt;
    const QString xdg = QString::fromLatin1(payload.left(first));
    const QString startup =
        QString::fromLatin1(second < 0 ? payload.mid(first + 1) : payload.mid(first + 1, second - first - 1));
    for (const QString& token : {xdg, startup}) {
        if (!token.isEmpty() && !LaunchActivationToken::isWellFormed(token))
            return std::nullopt;
    }
    std::optional<QStringList> arguments = second < 0 ? QStringList{} : decodePayload(payload.mid(second + 1));
    if (!arguments || (second >= 0 && arguments->isEmpty()))
        return std::nullopt;
    return HandOver{*arguments, {xdg, startup}};
}

SingleInstanceGuard::Outcome SingleInstanceGuard::start(const QStringList& arguments,
                                                        const LaunchActivationToken& activation)
{
    const std::optional<QString> folder = privateRuntimeFolder(m_runtimeFolder);
    if (!folder) {
        return {Role::failed,
                QStringLiteral("No private runtime folder is available for the instance socket: %1 must be a "
                               "folder of this user that no one else may enter (mode 0700, not a link). Remove it, "
                               "or set XDG_RUNTIME_DIR to such a folder.")
                    .arg(fallbackFolder(QDir::tempPath()))};
    }
    const QString socket = socketPath(*folder, m_name);
    const QDeadlineTimer deadline(m_limits.handOverDeadlineMs);
    m_lock = std::make_unique<QLockFile>(*folder + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
    // Age says nothing about a primary that runs for days; a dead holder is found by its process id.
    m_lock->setStaleLockTime(0);
    for (;;) {
        if (m_lock->tryLock(0)) {
            QString error;
            if (becomePrimary(socket, error))
                return {Role::primary, {}};
            m_lock->unlock();
            return {Role::failed, error};
        }
        Delivery delivery = handOver(socket, encodeMessage(arguments, activation));
        // A primary of an earlier build knows only the form without tokens: the files matter more than the token.
        if (delivery == Delivery::refused && !activation.isEmpty())
            delivery = handOver(socket, encodeMessage(arguments));
        if (delivery == Delivery::accepted)
            return {Role::handedOver, {}};
        if (deadline.hasExpired())
            break;
        // The holder may be starting up, or gone and about to be found stale.
        QThread::msleep(retryPauseMs);
    }
    return {Role::failed, QStringLiteral("Another instance is running but does not answer.")};
}

bool SingleInstanceGuard::becomePrimary(const QString& socket, QString& error)
{
    // Only the lock holder gets here, so a socket left by a killed primary is ours to remove.
    QLocalServer::removeServer(socket);
    if (m_server.listen(socket))
        return true;
    error = QStringLiteral("Cannot listen for other launches: %1").arg(m_server.errorString());
    return false;
}

SingleInstanceGuard::Delivery SingleInstanceGuard::handOver(const QString& socketName, const QByteArray& message) const
{
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(m_limits.receiveTimeoutMs))
        return Delivery::unreachable;
    socket.write(message);
    if (!socket.waitForBytesWritten(m_limits.receiveTimeoutMs))
        return Delivery::unreachable;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(m_limits.receiveTimeoutMs))
            return socket.state() == QLocalSocket::UnconnectedState ? Delivery::refused : Delivery::unreachable;
    }
    return socket.read(1) == QByteArray(1, acknowledgement) ? Delivery::accepted : Delivery::refused;
}

void SingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (m_openConnections >= m_limits.maxPendingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_openConnections;
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            --m_openConnections;
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        timer->start(m_limits.receiveTimeoutMs);
        readFrom(socket);
    }
}

void SingleInstanceGuard::readFrom(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < headerBytes)
        return;
    const QByteArray header = socket->peek(headerBytes);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 4);
    const QByteArray magic = header.left(4);
    const bool withTokens = magic == QByteArray(activationMessageMagic, sizeof activationMessageMagic);
    if ((!withTokens && magic != QByteArray(messageMagic, sizeof messageMagic)) ||
        qint64(length) > m_limits.maxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < headerBytes + qint64(length))
        return;
    socket->read(headerBytes);
    const QByteArray payload = socket->read(length);
    std::optional<HandOver> handOver;
    if (withTokens)
        handOver = decodeActivationPayload(payload);
    else if (std::optional<QStringList> arguments = decodePayload(payload))
        handOver = HandOver{*arguments, {}};
    if (!handOver || socket->bytesAvailable() > 0) {
        socket->abort();
        return;
    }
    socket->write(QByteArray(1, acknowledgement));
    socket->flush();
    socket->disconnectFromServer();
    emit argumentsReceived(handOver->arguments, handOver->activation);
}

} // namespace lumaroo
