#include "workspace/commands/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace lumaroo {

namespace {

void openContainingFolder(const QUrl& item)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(item.toLocalFile()).absolutePath()));
}

} // namespace

void revealInFileManager(const QUrl& item)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(item);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a file manager that is slow to start must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [item](QDBusPendingCallWatcher* finished) {
        if (QDBusPendingReply<>(*finished).isError())
            openContainingFolder(item);
        finished->deleteLater();
    });
}

} // namespace lumaroo
