// A launch of a program guarded by SingleInstanceGuard, for tests that need real processes.
// Arguments: runtime folder, then the files to open. The primary prints "primary", then one line
// "received <path>" per handed-over path, and runs until it is killed; a later launch exits 0
// once the primary has its files, or 2 with the reason on standard error. LUMAROO_HANDOVER_MS
// shortens how long a later launch keeps trying, LUMAROO_RECEIVE_MS how long the primary waits
// for a whole message.

#include "platform/instance/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace lumaroo;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return 64;
    const QString folder = arguments.takeFirst();
    SingleInstanceGuard::Limits limits;
    if (qEnvironmentVariableIsSet("LUMAROO_HANDOVER_MS"))
        limits.handOverDeadlineMs = qEnvironmentVariableIntValue("LUMAROO_HANDOVER_MS");
    if (qEnvironmentVariableIsSet("LUMAROO_RECEIVE_MS"))
        limits.receiveTimeoutMs = qEnvironmentVariableIntValue("LUMAROO_RECEIVE_MS");
    SingleInstanceGuard guard(QStringLiteral("test-instance"), folder, limits);
    QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived, [](const QStringList& paths) {
        for (const QString& path : paths)
            std::printf("received %s\n", qPrintable(path));
        std::fflush(stdout);
    });
    const auto outcome = guard.start(SingleInstanceGuard::normalizedArguments(arguments, QDir::currentPath()));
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
