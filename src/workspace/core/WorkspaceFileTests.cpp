/*
 * Compares and classifies file URLs and makes folders, partly by path work alone and partly by
 * asking the system. Identity is tested by resolved path first and by file system identity second,
 * while the ancestor test compares standardized path components. No state is kept between calls,
 * so an answer read from the disk holds only for that moment.
 */
#include "workspace/core/WorkspaceFileTests.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/files/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace lumaroo {

namespace {

// The path with links resolved as far as it exists, then cleaned.
QString pathWithLinksResolved(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    // Qt gives an empty canonical path for something that does not exist, so the last component
    // moves to rest and the parent is tried. With /a/link pointing to /b and no new.md there,
    // /a/link/new.md fails, rest becomes /new.md, /a/link resolves to /b, and the result is
    // /b/new.md.
    while (!existing.isEmpty() && existing != QLatin1String("/")) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash < 0)
            break;
        rest = existing.mid(slash) + rest;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    return QDir::cleanPath(existing + rest);
}

QUrl resolvedURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return standardizedFileURL(url);
    return standardizedFileURL(QUrl::fromLocalFile(pathWithLinksResolved(url.toLocalFile())));
}

QStringList components(const QUrl& url)
{
    return standardizedFileURL(url).path().split(u'/', Qt::SkipEmptyParts);
}

} // namespace

bool fileURLMatchesAnyIdentity(const QString& path, const QList<QUrl>& candidates)
{
    const QUrl file = QUrl::fromLocalFile(path);
    const QUrl resolvedFile = resolvedURL(file);
    for (const QUrl& candidate : candidates) {
        if (resolvedFile == resolvedURL(candidate))
            return true;
        // Different resolved paths can still be one file, as with two hard links, so the
        // identities are compared too. A missing identity on either side is no match.
        try {
            const auto fileIdentity = MarkdownFileStore::fileSystemIdentity(file);
            const auto candidateIdentity = MarkdownFileStore::fileSystemIdentity(candidate);
            if (fileIdentity && candidateIdentity && *fileIdentity == *candidateIdentity)
                return true;
        } catch (const FileSystemError& error) {
            // Either lookup can throw, so a name too long in the path itself also ends up here,
            // once for each candidate.
            if (error.reason() == FileSystemError::Reason::systemCall && error.code() == ENAMETOOLONG)
                continue;
            return true;
        }
    }
    return false;
}

bool urlIsDirectory(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    struct stat status {};
    return ::stat(QFile::encodeName(url.toLocalFile()).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool fileURLIsAncestor(const QUrl& ancestor, const QUrl& descendant, bool allowEqual)
{
    const QStringList ancestorParts = components(ancestor);
    const QStringList descendantParts = components(descendant);
    if (ancestorParts.isEmpty())
        return false;
    if (allowEqual ? descendantParts.size() < ancestorParts.size() : descendantParts.size() <= ancestorParts.size())
        return false;
    // Comparing whole components keeps /a/b from counting as an ancestor of /a/bc, which a plain
    // text prefix would allow.
    for (qsizetype i = 0; i < ancestorParts.size(); ++i) {
        if (ancestorParts[i] != descendantParts[i])
            return false;
    }
    return true;
}

bool isAccessDeniedFileError(const std::exception& error, const std::optional<QUrl>& url)
{
    if (!url)
        return false;
    return MarkdownFileStore::isAccessDeniedError(error);
}

void createDirectoryWithIntermediates(const QUrl& url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        throw FileSystemError::invalidFileName(url.toString());
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        // Tries each level from the top down, so /a/b/c makes /a, then /a/b, then /a/b/c. EEXIST
        // lets levels already there pass, also when another process made one in the meantime.
        if (::mkdir(QFile::encodeName(current).constData(), 0777) == 0 || errno == EEXIST)
            continue;
        throw FileSystemError(errno, current);
    }
    // EEXIST is also reported when a plain file has the name, so the last level must be shown to
    // be a folder.
    if (!urlIsDirectory(QUrl::fromLocalFile(current)))
        throw FileSystemError(ENOTDIR, current);
}

} // namespace lumaroo
