#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::test {

// Runs this thread's file access as an unprivileged user for as long as it lives, so that permission checks
// bite even when the tests run as root. The file system identity is per thread, and the capabilities that
// override permissions come back when it returns to root.
class UnprivilegedFileAccess final {
public:
    UnprivilegedFileAccess()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(65534);
        ::setfsuid(65534);
        m_switched = true;
    }
    ~UnprivilegedFileAccess()
    {
        if (m_switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
    UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

    // Lets the unprivileged user reach the folder: every folder down to it becomes searchable by others,
    // the folder itself readable too. Call it before switching.
    static bool reach(const QString& folder)
    {
        const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        for (QString step = path; step != QStringLiteral("/"); step = QFileInfo(step).path()) {
            struct stat status {};
            const QByteArray native = QFile::encodeName(step);
            if (::stat(native.constData(), &status) != 0)
                return false;
            const mode_t wanted = status.st_mode | S_IXOTH | (step == path ? S_IROTH : 0);
            if (wanted != status.st_mode && ::chmod(native.constData(), wanted & 07777) != 0)
                return false;
        }
        return true;
    }

    // Whether this thread really cannot read the file now (root without CAP_SETUID still can).
    static bool cannotRead(const QString& path)
    {
        QFile file(path);
        return !file.open(QIODevice::ReadOnly);
    }

    // Whether the unprivileged identity is refused the file by its permissions (EACCES). access() would ask
    // about the real user, not the file system identity.
    static bool isDenied(const QString& path)
    {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0)
            ::close(descriptor);
        return descriptor < 0 && errno == EACCES;
    }

private:
    bool m_switched = false;
};

} // namespace lumaroo::test
