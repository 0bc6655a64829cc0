// A launch of a program guarded by SingleInstanceGuard, for tests that need real processes.
// Arguments: runtime folder, then the files to open. The primary prints "primary", then one line
// "received <path>" per handed-over path, and after them "activation <xdg token>|<startup id>" when the
// launch passed tokens on; it runs until it is killed. A later launch exits 0 once the primary has its files,
// or 2 with the reason on standard error. LUMAROO_HANDOVER_MS shortens how long a later launch keeps trying,
// LUMAROO_RECEIVE_MS how long the primary waits for a whole message. With LUMAROO_EARLIER_PRIMARY set the
// child stands in for the primary of an earlier build, which knows only the hand-over without tokens: it
// prints "earlier primary", then "received <path>" per path of each message it takes.

#include "platform/instance/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QtEndian>

#include <cstdio>

using namespace lumaroo;

namespace {

int runAsEarlierPrimary(QCoreApplication& application, const QString& folder)
{
    QLockFile lock(folder + QStringLiteral("/test-instance.lock"));
    const QString socketPath = SingleInstanceGuard::socketPath(folder, QStringLiteral("test-instance"));
    QLocalServer server;
    if (!lock.tryLock(0) || !server.listen(socketPath))
        return 3;
    SingleInstanceGuard reader(QStringLiteral("test-instance"), folder);
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &reader] {
            const QByteArray bytes = socket->peek(socket->bytesAvailable());
            if (!bytes.startsWith("LMI1")) {
                socket->abort();
                return;
            }
            if (bytes.size() < 8 || bytes.size() < 8 + qFromBigEndian<quint32>(bytes.constData() + 4))
                return;
            const std::optional<QStringList> paths = reader.decodePayload(bytes.mid(8));
            socket->write("\x06");
            socket->flush();
            for (const QString& path : paths.value_or(QStringList{}))
                std::printf("received %s\n", qPrintable(path));
            std::fflush(stdout);
        });
    });
    std::printf("earlier primary\n");
    std::fflush(stdout);
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const LaunchActivationToken activation = LaunchActivationToken::fromEnvironment();
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return 64;
    const QString folder = arguments.takeFirst();
    if (qEnvironmentVariableIsSet("LUMAROO_EARLIER_PRIMARY"))
        return runAsEarlierPrimary(application, folder);
    SingleInstanceGuard::Limits limits;
    if (qEnvironmentVariableIsSet("LUMAROO_HANDOVER_MS"))
        limits.handOverDeadlineMs = qEnvironmentVariableIntValue("LUMAROO_HANDOVER_MS");
    if (qEnvironmentVariableIsSet("LUMAROO_RECEIVE_MS"))
        limits.receiveTimeoutMs = qEnvironmentVariableIntValue("LUMAROO_RECEIVE_MS");
    SingleInstanceGuard guard(QStringLiteral("test-instance"), folder, limits);
    QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived,
                     [](const QStringList& paths, const LaunchActivationToken& received) {
                         for (const QString& path : paths)
                             std::printf("received %s\n", qPrintable(path));
                         if (!received.isEmpty())
                             std::printf("activation %s|%s\n", qPrintable(received.xdgActivationToken),
                                         qPrintable(received.startupId));
                         std::fflush(stdout);
                     });
    const auto outcome =
        guard.start(SingleInstanceGuard::normalizedArguments(arguments, QDir::currentPath()), activation);
    switch (outcome.role) {
    case SingleInstanceGuard::Role::handedOver:
        return 0;
    case SingleInstanceGuard::Role::failed:
        std::fprintf(stderr, "%s\n", qPrintable(outcome.errorMessage));
        return 2;
    case SingleInstanceGuard::Role::primary:
        break;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    return application.exec();
}
