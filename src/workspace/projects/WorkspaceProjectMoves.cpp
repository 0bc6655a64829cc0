/*
 * Moves and renames project items. A drop on a folder is turned into a destination path, and from
 * there it shares one path with renaming: refuse an unchanged or occupied destination, move the
 * item on disk, then update recent files, saved tabs, drafts and the tree. A Markdown document
 * goes through the document move, while folders and other files are renamed directly and only when
 * no tab shows them or anything below them. The workspace is updated last, so a failed move leaves
 * the recent files and the tree alone.
 */
#include "workspace/projects/WorkspaceProjects.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/ProjectItemPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace lumaroo {

namespace {

// Gives paths one spelling for comparison: "/p/Notes/" becomes "/p/Notes", and "/" stays. A
// trailing slash would also leave the file name taken from the path empty.
QString trimmedPath(const QUrl& url)
{
    QString path = standardizedFileURL(url).path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

void WorkspaceProjects::moveProjectItemIntoFolder(const QUrl& itemURL, const QUrl& folderURL)
{
    if (!QFileInfo(folderURL.toLocalFile()).isDir())
        return;
    const QString source = trimmedPath(itemURL);
    const QString folder = trimmedPath(folderURL);
    // The slash limits this to real descendants: "/p/a" may not go into "/p/a/b" but may go into
    // "/p/ab".
    if (source == folder || folder.startsWith(source + u'/')) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.moveIntoSelfNotAllowed")));
        return;
    }
    // isDir follows links, so a link to a folder counts as a folder here.
    const bool isFolder = QFileInfo(source).isDir();
    // Dropping an item on the folder it is already in yields its own path, which
    // relocateProjectItem answers with the unchanged-name message.
    relocateProjectItem(QUrl::fromLocalFile(source), QUrl::fromLocalFile(folder + u'/' + QFileInfo(source).fileName()),
                        isFolder);
}

void WorkspaceProjects::relocateProjectItem(const QUrl& sourceURL, const QUrl& destinationURL, bool isFolder)
{
    if (!m_callbacks.canBeginDocumentOperation())
        return;
    const QString source = trimmedPath(sourceURL);
    const QString destination = trimmedPath(destinationURL);
    if (source == destination) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.filenameUnchanged")));
        return;
    }
    // A dangling link counts as something in the way.
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.renameTargetExists")));
        return;
    }
    const bool started = m_selectedProject && m_context.fileAccess().startAccessing(m_selectedProject->url);
    // Also ends the folder access, so a caller only has to return after it.
    const auto fail = [&](const std::exception_ptr& error) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.renameFailed"),
                                                                            {m_callbacks.saveFailureMessage(error)}));
        endProjectFolderAccess(started);
    };
    QUrl movedURL = QUrl::fromLocalFile(destination);
    if (!isFolder && hasMarkdownFileExtension(QUrl::fromLocalFile(source))) {
        // Documents move with their tabs and asset folders, journalled.
        try {
            // The returned location replaces the requested one for the recent files and the
            // message below.
            movedURL = m_callbacks.moveDocumentFile(sourceURL, destinationURL);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
    } else {
        if (!sessionsInsideFolder(QUrl::fromLocalFile(source)).isEmpty()) {
            m_context.setStatusMessage(localizedString(QStringLiteral("file.move.closeDescendants")));
            endProjectFolderAccess(started);
            return;
        }
        // The check above is only advisory: a name appearing meanwhile is never replaced, and an item is
        // never copied across file systems in part.
        const QByteArray from = QFile::encodeName(source);
        const QByteArray to = QFile::encodeName(destination);
        // The kernel checks and renames in one step. A taken name (EEXIST) and another file system
        // (EXDEV) both fail here, and errno is read before another call can overwrite it.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            fail(std::make_exception_ptr(FileSystemError(errno, source)));
            return;
        }
        if (!m_callbacks.retargetTabsAfterMove(QUrl::fromLocalFile(source), movedURL)) {
            endProjectFolderAccess(started);
            return;
        }
    }
    QList<RecentMarkdownFile> recents = m_components.saving.recentFiles();
    // Entries for the old path, or below it for a folder, no longer lead to a file.
    recents.removeIf(
        [&source](const RecentMarkdownFile& entry) { return pathIsAtOrUnder(trimmedPath(entry.url), source); });
    m_components.saving.setRecentFiles(recents);
    // A moved file returns to the list under its new location, while the entries dropped for a
    // folder are not added back.
    if (isFolder)
        m_callbacks.persistRecentFiles();
    else
        m_callbacks.addRecentFile(movedURL);
    m_callbacks.persistOpenTabs();
    m_callbacks.scheduleAutosavedDraftPersist();
    loadProjectTree();
    m_components.derivedState.scheduleDerivedStateRefresh(false, false);
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.movedProjectItem"),
                                                                        {lastPathComponent(movedURL)}));
    endProjectFolderAccess(started);
}

} // namespace lumaroo
