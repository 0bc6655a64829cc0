#include "workspace/history/FileViewerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>

namespace lumaroo {

namespace {

// Long enough for a file manager that has to start first, short enough not to hang the window.
constexpr int fileManagerReplyMilliseconds = 3000;

bool showItemsOverSessionBus(const QUrl& item)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, fileManagerReplyMilliseconds);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

void revealInFileViewer(const QUrl& item)
{
    if (!showItemsOverSessionBus(item))
        QDesktopServices::openUrl(item);
}

} // namespace lumaroo
