/*
 * Moves a file or folder of the project to the trash and then brings the workspace into line with
 * the disk. The user answers first for the deletion and then for the tabs with unsaved changes,
 * and only after that is the disk touched. Tabs, recent files and the tree follow once the trash
 * has taken the item, so a refusal leaves them as they were. A single file and a whole folder take
 * the same path, because the lookups match the item itself as well as what lies below it.
 */
#include "workspace/projects/WorkspaceProjects.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "platform/trash/DesktopTrash.h"
#include "platform/trash/TrashError.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/ProjectItemPaths.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>

#include <cstring>

namespace lumaroo {

namespace {

// Why the trash did not take the item, in the user's language; the item is still where it was.
QString trashRefusal(const TrashError& error, const AppLocalization& localization)
{
    // Each reason that has a text of its own returns here, and a path that is not absolute leaves
    // the switch for the general message.
    switch (error.reason()) {
    case TrashError::Reason::itemMissing:
        return localizedString(QStringLiteral("error.trashItemMissing"));
    case TrashError::Reason::noTrashFolder:
        return localization.localizedFormat(QStringLiteral("error.trashFolderUnavailable"), {error.path()});
    case TrashError::Reason::systemCall:
        // The C library's error text comes in the locale's encoding, not necessarily UTF-8.
        return localization.localizedFormat(QStringLiteral("error.trashMoveFailed"),
                                            {QString::fromLocal8Bit(std::strerror(error.code()))});
    case TrashError::Reason::notAnAbsolutePath:
        break;
    }
    return localizedString(QStringLiteral("error.trashUnavailable"));
}

} // namespace

void WorkspaceProjects::deleteProjectItem(const QUrl& url)
{
    if (!confirmDeleteProjectItem(m_context.dialogs(), url, m_context.localization()))
        return;
    const QUrl item = standardizedFileURL(url);
    if (!m_callbacks.confirmClosingDirtyTabs(sessionsInsideFolder(item)))
        return;
    const bool started = m_selectedProject && m_context.fileAccess().startAccessing(m_selectedProject->url);

    // The alerts may have let tabs open or close meanwhile.
    QList<QUuid> documentIDs;
    // Asked again rather than kept from the confirmation above, since that call returned a copy.
    // The ids are gathered while the tabs are still open.
    for (const DocumentSession& session : sessionsInsideFolder(item))
        documentIDs.append(session.id);

    // The desktop's trash, never a removal: a mistaken delete can be taken back.
    try {
        DesktopTrash::forCurrentUser().moveToTrash(item.toLocalFile(), m_context.clock().now());
    } catch (const TrashError& error) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(
            QStringLiteral("status.deleteFailed"), {trashRefusal(error, m_context.localization())}));
        endProjectFolderAccess(started);
        return;
    }
    if (!m_callbacks.prepareRoutesForDocuments(documentIDs)) {
        endProjectFolderAccess(started);
        return;
    }
    m_callbacks.closeTabsInsideFolder(item);

    const QString path = projectItemPath(item);
    QList<RecentMarkdownFile> recents = m_components.saving.recentFiles();
    // Both sides go through projectItemPath so that they compare in one form.
    recents.removeIf([&path](const RecentMarkdownFile& entry) { return pathIsAtOrUnder(projectItemPath(entry.url), path); });
    m_components.saving.setRecentFiles(recents);
    m_callbacks.persistRecentFiles();

    loadProjectTree();
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.deletedProjectItem"),
                                                                        {lastPathComponent(item)}));
    endProjectFolderAccess(started);
}

// Returns copies of the sessions, so the list does not follow tabs that open or close later.
QList<DocumentSession> WorkspaceProjects::sessionsInsideFolder(const QUrl& folder) const
{
    // Cleaning removes a trailing slash except from the root, which is why the prefix below adds
    // one only where it is absent.
    const QString path = QDir::cleanPath(standardizedFileURL(folder).path());
    // The "/" keeps a folder named Notes from taking in its sibling Notes 2.
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    QList<DocumentSession> inside;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        // A tab without a file lies in no folder.
        if (!session.fileURL)
            continue;
        const QString filePath = QDir::cleanPath(standardizedFileURL(*session.fileURL).path());
        // The equality serves a single file: for "/p/a.md" the prefix "/p/a.md/" would miss its
        // own tab.
        if (filePath == path || filePath.startsWith(prefix))
            inside.append(session);
    }
    return inside;
}

} // namespace lumaroo
