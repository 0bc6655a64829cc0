/*
 * Asks the session bus's file manager to show an item, and falls back to an xdg-open process on
 * the containing folder when there is no bus or the call returns an error. The result travels
 * through Qt signals, with the caller's context as receiver, so its destruction silences the
 * report. The watcher and the process are instead tied to their own finished signals for clean-up.
 * In the fallback several signals and a timer compete to report, and the first one wins.
 */
#include "workspace/commands/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace lumaroo {

namespace {

// An opener still running after this long has shown something: some desktops' "xdg-open" waits for the file
// manager it started to close.
constexpr int openerPatienceMilliseconds = 5000;

void openContainingFolder(const QUrl& item, QObject* context, const QString& managerFailure,
                          FileManagerRevealCompletion completion)
{
    // Shared because the finished, error and timer handlers each hold a way to report, while the
    // completion may be called once.
    auto pending = std::make_shared<FileManagerRevealCompletion>(std::move(completion));
    const auto report = [pending](const std::optional<QString>& failure) {
        // The stored function is emptied before it is called, so a later report, such as the timer
        // firing after a normal exit, finds nothing to call.
        if (const FileManagerRevealCompletion done = std::exchange(*pending, nullptr))
            done(failure);
    };
    const auto failed = [report, managerFailure](const QString& openerFailure) {
        report(managerFailure + QStringLiteral("; xdg-open: ") + openerFailure);
    };
    // Not owned by the window: a file manager the opener started stays open when the window goes.
    auto* opener = new QProcess();
    // The opener is its own receiver here, so it is deleted after finishing even when the context
    // is already gone.
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    QObject::connect(opener, &QProcess::finished, context, [report, failed](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0)
            report(std::nullopt);
        else if (status == QProcess::NormalExit)
            failed(QStringLiteral("exit code %1").arg(code));
        else
            failed(QStringLiteral("crashed"));
    });
    // Other errors are passed over: a crash also emits finished, which reports it. A process that
    // failed to start never emits finished, so this handler must both report and delete.
    QObject::connect(opener, &QProcess::errorOccurred, context, [opener, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed(opener->errorString());
        opener->deleteLater();
    });
    // Running out of patience counts as success and does not stop the process; an exit code that
    // comes later is ignored.
    QTimer::singleShot(openerPatienceMilliseconds, context, [report] { report(std::nullopt); });
    // Started last, so that every handler is connected before a failure can be signalled. For
    // "/home/a/notes.md" the argument is "/home/a".
    opener->start(QStringLiteral("xdg-open"), {QFileInfo(item.toLocalFile()).absolutePath()});
}

} // namespace

void revealInFileManager(const QUrl& item, QObject* context, FileManagerRevealCompletion completion)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(item, context, QStringLiteral("no session bus"), std::move(completion));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a file manager that is slow to start must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // deleteLater waits for the event loop, so the handler connected next can still read the
    // watcher.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [item, context, completion = std::move(completion)](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<> reply(*finished);
                         if (!reply.isError()) {
                             completion(std::nullopt);
                             return;
                         }
                         // The bus error's name surfaces only if the opener fails as well, joined
                         // as in "no session bus; xdg-open: exit code 3".
                         openContainingFolder(item, context, reply.error().name(), completion);
                     });
}

} // namespace lumaroo
