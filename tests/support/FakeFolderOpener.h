#pragma once

#include "support/TemporaryDirectory.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo::test {

// An "xdg-open" of the test's own, found first on PATH while it lives: it notes the folder it is asked to open
// and ends with the exit code it was given. Without an exit code there is no opener on PATH at all.
class FakeFolderOpener final {
public:
    explicit FakeFolderOpener(std::optional<int> exitCode) : m_previousPath(qgetenv("PATH"))
    {
        if (exitCode) {
            QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
            script.open(QIODevice::WriteOnly);
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                             .arg(m_bin.filePath(QStringLiteral("opened")))
                             .arg(*exitCode)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Only the opener's folder and the shell's: a real opener elsewhere on PATH must not answer instead.
        qputenv("PATH", (m_bin.path() + QStringLiteral(":/bin:/usr/bin")).toLocal8Bit());
        if (!exitCode)
            qputenv("PATH", m_bin.path().toLocal8Bit());
    }
    ~FakeFolderOpener() { qputenv("PATH", m_previousPath); }
    FakeFolderOpener(const FakeFolderOpener&) = delete;
    FakeFolderOpener& operator=(const FakeFolderOpener&) = delete;

    // Whether a file manager on the session bus could answer before any opener is asked, which leaves a test
    // of the opener nothing to decide. The tests' own environment names no bus.
    static bool aFileManagerMayAnswer()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        const QString name = QStringLiteral("org.freedesktop.FileManager1");
        if (bus.interface()->isServiceRegistered(name))
            return true;
        const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
        return !activatable.isValid() || activatable.value().contains(name);
    }

    // The folders it was asked to open, in order.
    QStringList opened() const
    {
        QFile log(m_bin.filePath(QStringLiteral("opened")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    TemporaryDirectory m_bin;
    QByteArray m_previousPath;
};

} // namespace lumaroo::test
