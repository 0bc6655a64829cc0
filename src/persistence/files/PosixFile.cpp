/*
 * Wraps POSIX calls for owning descriptors, renaming, creating folders and resolving paths. The
 * rename and folder functions return an errno and leave the reporting to the caller, while path
 * resolution falls back to a textual cleanup when nothing resolves. The free functions share no
 * state.
 */
#include "persistence/files/PosixFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace lumaroo {

void FileDescriptor::reset(int descriptor)
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}

int renameWithoutReplacing(int fromDirectory, const QByteArray& from, int toDirectory, const QByteArray& to)
{
    if (::renameat2(fromDirectory, from.constData(), toDirectory, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors are taken to mean the flag is unsupported; any other, such as EEXIST,
    // is final and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(fromDirectory, from.constData(), toDirectory, to.constData(), 0) != 0)
        return errno;
    ::unlinkat(fromDirectory, from.constData(), 0);
    return 0;
}

int makeDirectories(const QByteArray& path, unsigned mode)
{
    // For "/a/b" this creates "/a", then "/a/b"; searching from 1 skips the root.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        if (!prefix.isEmpty() && ::mkdir(prefix.constData(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            return 0;
    }
}

QString pathWithLinksResolved(const QString& path)
{
    const auto resolved = [](const QString& candidate) -> std::optional<QString> {
        char buffer[PATH_MAX];
        if (!::realpath(QFile::encodeName(candidate).constData(), buffer))
            return std::nullopt;
        return QFile::decodeName(buffer);
    };
    // Resolved whole first, so that a ".." after a link leads where the system would go.
    if (const auto whole = resolved(path))
        return *whole;
    QString existing = QDir::cleanPath(path);
    QString missing;
    // If /link leads to /data, which has no "new", "/link/new/a.md" is cut to "/link/new", then
    // "/link", giving "/data/new/a.md".
    while (existing.size() > 1) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        missing.prepend(existing.mid(slash));
        existing.truncate(std::max<qsizetype>(slash, 1));
        // The root becomes empty because the missing part brings its own leading slash.
        if (const auto prefix = resolved(existing))
            return (*prefix == QLatin1String("/") ? QString() : *prefix) + missing;
    }
    return QDir::cleanPath(path);
}

} // namespace lumaroo
