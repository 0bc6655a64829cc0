// The asset folders that follow a document when it moves to another folder: chosen before the move
// (they go into its journal record), copied beside the new place inside the coordinated move. The
// folders beside the old place stay.

#include "workspace/files/WorkspaceFileOperations.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileSystemError.h"
#include "workspace/files/WorkspaceSaving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>

namespace lumaroo {

namespace {

QString folderPath(const QUrl& url)
{
    return QFileInfo(QDir::cleanPath(standardizedFileURL(url).toLocalFile())).path();
}

QString defaultAssetFolderName(const QUrl& url)
{
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).completeBaseName() + QStringLiteral(".assets");
}

std::filesystem::file_type typeWithoutFollowing(const QString& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(std::filesystem::path(QFile::encodeName(path).toStdString()), error).type();
}

// A dangling link counts as something in the way.
bool somethingExists(const QString& path)
{
    const auto type = typeWithoutFollowing(path);
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// The path with its links resolved as far as it exists.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    if (const QString folder = QFileInfo(info.path()).canonicalFilePath(); !folder.isEmpty())
        return folder + u'/' + info.fileName();
    return QDir::cleanPath(path);
}

QStringList sortedNames(const QSet<QString>& names)
{
    QStringList ordered(names.cbegin(), names.cend());
    ordered.removeAll(QString());
    std::sort(ordered.begin(), ordered.end());
    return ordered;
}

} // namespace

QList<QUrl> WorkspaceFileOperations::assetDirectoriesForMove(const QUrl& sourceURL, const QUrl& destinationURL,
                                                             std::optional<QUuid> documentID, const QString& text) const
{
    QSet<QString> names =
        documentID ? m_components.saving.historicalAssetDirectoryNames().value(*documentID) : QSet<QString>();
    names.insert(defaultAssetFolderName(sourceURL));
    const QString prefix = folderPath(sourceURL) + u'/';
    for (const QString& path : m_callbacks.referencedAssetFilePaths(text, sourceURL)) {
        if (!path.startsWith(prefix))
            continue;
        const QStringList pieces = path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            names.insert(pieces.first());
    }
    const QString sourceFolder = folderPath(sourceURL);
    const QString destinationFolder = folderPath(destinationURL);
    QList<QUrl> folders;
    for (const QString& name : sortedNames(names)) {
        folders.append(standardizedFileURL(QUrl::fromLocalFile(sourceFolder + u'/' + name)));
        folders.append(standardizedFileURL(QUrl::fromLocalFile(destinationFolder + u'/' + name)));
    }
    return folders;
}

void WorkspaceFileOperations::copyAssetDirectoriesForMove(const QUrl& actualSource, const QUrl& actualDestination,
                                                          const QList<QUuid>& ownerIDs, const QSet<QString>& names)
{
    const QString sourceFolder = folderPath(actualSource);
    const QString destinationFolder = folderPath(actualDestination);
    const QStringList ordered = sortedNames(names);

    // Every name is checked before the first copy, so a folder already at the destination copies nothing.
    QList<std::pair<QString, QString>> planned;
    for (const QString& name : ordered) {
        const QString source = sourceFolder + u'/' + name;
        const QString target = destinationFolder + u'/' + name;
        // A link is not followed: its folder is not the document's to carry.
        if (typeWithoutFollowing(source) != std::filesystem::file_type::directory)
            continue;
        if (resolvedPath(source) == resolvedPath(target))
            continue;
        if (const auto sourceIdentity = MarkdownFileStore::fileSystemIdentity(QUrl::fromLocalFile(source))) {
            if (MarkdownFileStore::fileSystemIdentity(QUrl::fromLocalFile(target)) == sourceIdentity)
                continue;
        }
        if (somethingExists(target))
            throw FileSystemError(EEXIST, target);
        planned.append({source, target});
    }
    for (const auto& [source, target] : planned)
        ExclusiveCopy::copyFolder(source, target);

    for (const QUuid& ownerID : ownerIDs) {
        QSet<QString>& remembered = m_components.saving.historicalAssetDirectoryNames()[ownerID];
        remembered.unite(names);
        remembered.insert(defaultAssetFolderName(actualDestination));
    }
}

} // namespace lumaroo
