/*
 * Stores a local path as bytes, a fixed header followed by the path in the file system's encoding,
 * and reads it back. rememberedPath() checks only the bytes; resolve() builds on it and, like
 * make(), also needs something to exist at the path.
 */
#include "platform/bookmarks/Bookmark.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace lumaroo::Bookmark {

namespace {

const QByteArray header = QByteArrayLiteral("lumaroo-bookmark/1\n");

bool somethingIsAt(const QString& path)
{
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // something there.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

std::optional<QByteArray> make(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(QDir(url.toLocalFile()).absolutePath());
    if (!somethingIsAt(path))
        return std::nullopt;
    return header + QFile::encodeName(path);
}

std::optional<Resolution> resolve(const QByteArray& bookmark)
{
    const std::optional<QString> path = rememberedPath(bookmark);
    if (!path || !somethingIsAt(*path))
        return std::nullopt;
    return Resolution{QUrl::fromLocalFile(*path), false};
}

std::optional<QString> rememberedPath(const QByteArray& bookmark)
{
    // A NUL is refused because it would end the path early in a system call.
    if (!bookmark.startsWith(header) || bookmark.size() == header.size() || bookmark.contains('\0'))
        return std::nullopt;
    const QString path = QFile::decodeName(bookmark.mid(header.size()));
    if (!path.startsWith(u'/'))
        return std::nullopt;
    return path;
}

} // namespace lumaroo::Bookmark
