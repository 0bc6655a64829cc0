/*
 * Moves or renames a project item on disk, then updates recent files, open sessions and the tree
 * to match. Moving into a folder works out the target path and hands over to the relocation step,
 * which checks for conflicts before touching the disk. A Markdown document goes through
 * moveDocumentFile; a folder or other file is renamed in one system call, and is refused while
 * tabs inside it are open. Project access starts after the first checks and is ended on each path
 * that returns after it.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace lumaroo {

namespace {

bool pathIsAtOrUnder(const QString& path, const QString& item)
{
    return path == item || path.startsWith(item + u'/');
}

// Trailing slashes are cut so that paths compare equal and a "/" can be appended: "/p/Notes/"
// becomes "/p/Notes". The length test keeps the root as "/".
QString trimmedPath(const QUrl& url)
{
    QString path = standardizedFileURL(url).path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

void MarkdownWorkspace::moveProjectItemIntoFolder(const QUrl& itemURL, const QUrl& folderURL)
{
    if (!QFileInfo(folderURL.toLocalFile()).isDir())
        return;
    const QString source = trimmedPath(itemURL);
    const QString folder = trimmedPath(folderURL);
    // A folder cannot go into itself or its own contents: "/p/a" into "/p/a/b" is refused, "/p/a"
    // into "/p/ab" is not.
    if (source == folder || folder.startsWith(source + u'/')) {
        setStatusMessage(localizedString(QStringLiteral("status.moveIntoSelfNotAllowed")));
        return;
    }
    const bool isFolder = QFileInfo(source).isDir();
    // The item keeps its name: "/p/a.md" into "/p/sub" gives "/p/sub/a.md". Moved to the folder it
    // is already in, its target equals the source and relocateProjectItem reports the name as
    // unchanged.
    relocateProjectItem(QUrl::fromLocalFile(source), QUrl::fromLocalFile(folder + u'/' + QFileInfo(source).fileName()),
                        isFolder);
}

void MarkdownWorkspace::relocateProjectItem(const QUrl& sourceURL, const QUrl& destinationURL, bool isFolder)
{
    if (!canBeginDocumentOperation(true))
        return;
    const QString source = trimmedPath(sourceURL);
    const QString destination = trimmedPath(destinationURL);
    if (source == destination) {
        setStatusMessage(localizedString(QStringLiteral("status.filenameUnchanged")));
        return;
    }
    // A dangling link counts as something in the way.
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()) {
        setStatusMessage(localizedString(QStringLiteral("status.renameTargetExists")));
        return;
    }
    const bool started =
        m_projects->selectedProject() && m_services.fileAccess.startAccessing(m_projects->selectedProject()->url);
    // Reports the error and ends the access, but cannot leave the method, so each caller returns
    // right after it.
    const auto fail = [&](const std::exception_ptr& error) {
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.renameFailed"),
                                                                 {saveFailureMessage(error)}));
        endProjectFolderAccess(started);
    };
    // The destination as asked for; a document move replaces it with the URL its receipt reports.
    QUrl movedURL = QUrl::fromLocalFile(destination);
    if (!isFolder && hasMarkdownFileExtension(QUrl::fromLocalFile(source))) {
        // Documents move with their tabs and asset folders, journalled.
        try {
            movedURL = moveDocumentFile(sourceURL, destinationURL).receipt.resultingSnapshot.url;
        } catch (...) {
            fail(std::current_exception());
            return;
        }
    } else {
        if (!sessionsInsideFolder(QUrl::fromLocalFile(source)).isEmpty()) {
            setStatusMessage(localizedString(QStringLiteral("file.move.closeDescendants")));
            endProjectFolderAccess(started);
            return;
        }
        // The check above is only advisory: a name appearing meanwhile is never replaced, and an item is
        // never copied across file systems in part.
        const QByteArray from = QFile::encodeName(source);
        const QByteArray to = QFile::encodeName(destination);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            // errno is read straight after the failed call: EEXIST if the name was taken, EXDEV if
            // the target is on another file system.
            fail(std::make_exception_ptr(FileSystemError(errno, source)));
            return;
        }
        if (!retargetSessionsAfterMove(QUrl::fromLocalFile(source), movedURL, std::nullopt)) {
            endProjectFolderAccess(started);
            return;
        }
    }
    QList<RecentMarkdownFile> recents = saving().recentFiles();
    // Entries at or below the old path are dropped, not rewritten; a single file is entered again
    // under its new URL, the files of a moved folder are not.
    recents.removeIf(
        [&source](const RecentMarkdownFile& entry) { return pathIsAtOrUnder(trimmedPath(entry.url), source); });
    saving().setRecentFiles(recents);
    if (isFolder)
        persistRecentFiles();
    else
        addRecentFile(movedURL);
    persistOpenSessionsTimed();
    scheduleAutosavedDraftPersist();
    loadProjectTree();
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.movedProjectItem"),
                                                             {lastPathComponent(movedURL)}));
    endProjectFolderAccess(started);
}

} // namespace lumaroo
