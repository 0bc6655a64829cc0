/*
 * Reduces a list of project files to one entry per real file, in two passes. The first drops what
 * leads outside the folder and collects the keys of files that are not links themselves; the
 * second keeps one path per key. Two passes are needed because a link may be listed before the
 * file it leads to.
 */
#include "workspace/projects/ProjectSearchFiles.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"

#include <QSet>

namespace lumaroo {

namespace {

bool liesInside(const QString& resolvedPath, const QString& resolvedFolder)
{
    // An empty folder would make the prefix "/", which every absolute path starts with.
    if (resolvedFolder.isEmpty())
        return false;
    const QString prefix = resolvedFolder.endsWith(u'/') ? resolvedFolder : resolvedFolder + u'/';
    return resolvedPath.startsWith(prefix);
}

// What makes two paths one file: device and inode where the file can be looked at, else its resolved path.
QString fileKey(const QUrl& url, const QString& resolvedPath)
{
    // Both an error and a missing identity fall through to the path, so a file that is gone still
    // gets a key.
    try {
        if (const auto identity = MarkdownFileStore::fileSystemIdentity(url))
            return QStringLiteral("%1:%2").arg(identity->device).arg(identity->inode);
    } catch (const std::exception&) {
    }
    return resolvedPath.isEmpty() ? standardizedFileURL(url).path() : resolvedPath;
}

struct Candidate {
    QUrl url;
    bool isLink = false;
    QString key;
};

} // namespace

QString resolvedProjectFolder(const QUrl& projectFolder)
{
    return QFileInfo(projectFolder.toLocalFile()).canonicalFilePath();
}

bool linkLeadsIntoProject(const QFileInfo& link, const QString& resolvedFolder)
{
    const QString target = link.canonicalFilePath();
    return !target.isEmpty() && QFileInfo(target).isFile() && liesInside(target, resolvedFolder);
}

QList<QUrl> projectSearchFiles(const QList<QUrl>& files, const QUrl& projectFolder)
{
    const QString folder = resolvedProjectFolder(projectFolder);
    QList<Candidate> candidates;
    QSet<QString> filesOfTheirOwn;
    for (const QUrl& url : files) {
        const QFileInfo info(url.toLocalFile());
        const bool isLink = info.isSymLink();
        if (isLink && !linkLeadsIntoProject(info, folder))
            continue;
        const QString resolved = info.canonicalFilePath();
        // The path is empty for a file that is gone, which is let through. A plain file is dropped
        // here if a folder on its path is a link out of the project.
        if (!resolved.isEmpty() && !liesInside(resolved, folder))
            continue;
        Candidate candidate{url, isLink, fileKey(url, resolved)};
        if (!isLink)
            filesOfTheirOwn.insert(candidate.key);
        candidates.append(std::move(candidate));
    }
    QList<QUrl> result;
    QSet<QString> listed;
    for (const Candidate& candidate : candidates) {
        // With "link.md" leading to "b.md" and both listed, "link.md" is passed over even if it
        // comes first, and "b.md" stays.
        if (listed.contains(candidate.key) || (candidate.isLink && filesOfTheirOwn.contains(candidate.key)))
            continue;
        listed.insert(candidate.key);
        result.append(candidate.url);
    }
    return result;
}

} // namespace lumaroo
