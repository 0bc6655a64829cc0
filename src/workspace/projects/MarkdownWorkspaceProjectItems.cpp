/*
 * Sends a project item to the desktop trash and brings tabs, recent files and the project tree in
 * line with it. The user confirms first, then unsaved tabs are settled, then the item is moved;
 * its tabs are closed only after the trash has taken it. Tabs and recent entries are matched by a
 * path at or under the item, so a single file and a folder with its contents take the same route.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "platform/trash/DesktopTrash.h"
#include "platform/trash/TrashError.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>
#include <cstring>

namespace lumaroo {

namespace {

QString itemPath(const QUrl& url)
{
    return standardizedFileURL(url).path();
}

// The "/" keeps a folder named Notes from taking in its sibling Notes 2.
bool pathIsAtOrUnder(const QString& path, const QString& item)
{
    // An item that already ends in "/" is its own prefix; for "/" a second slash would give "//",
    // which no path below it starts with.
    const QString prefix = item.endsWith(u'/') ? item : item + u'/';
    return path == item || path.startsWith(prefix);
}

// Why the trash did not take the item, in the user's language; the item is still where it was.
QString trashRefusal(const TrashError& error, const AppLocalization& localization)
{
    switch (error.reason()) {
    case TrashError::Reason::itemMissing:
        return localizedString(QStringLiteral("error.trashItemMissing"));
    case TrashError::Reason::noTrashFolder:
        return localization.localizedFormat(QStringLiteral("error.trashFolderUnavailable"), {error.path()});
    case TrashError::Reason::systemCall:
        return localization.localizedFormat(QStringLiteral("error.trashMoveFailed"),
                                            {QString::fromLocal8Bit(std::strerror(error.code()))});
    case TrashError::Reason::notAnAbsolutePath:
        break;
    }
    return localizedString(QStringLiteral("error.trashUnavailable"));
}

} // namespace

void MarkdownWorkspace::deleteProjectItem(const QUrl& url)
{
    // Both questions come before any change to the item, so answering no to either leaves it where
    // it is.
    if (!confirmDeleteProjectItem(m_services.dialogs, url, m_services.localization))
        return;
    const QUrl item = standardizedFileURL(url);
    if (!confirmClosingDirtySessions(sessionsInsideFolder(item)))
        return;
    // With no project selected nothing is started. Each exit below hands this flag to
    // endProjectFolderAccess.
    const bool started =
        m_projects->selectedProject() && m_services.fileAccess.startAccessing(m_projects->selectedProject()->url);

    // The alerts may have let tabs open or close meanwhile.
    QList<QUuid> documentIDs;
    for (const DocumentSession& session : sessionsInsideFolder(item))
        documentIDs.append(session.id);

    // The desktop's trash, never a removal: a mistaken delete can be taken back.
    try {
        DesktopTrash::forCurrentUser().moveToTrash(item.toLocalFile(), m_services.clock.now());
    } catch (const TrashError& error) {
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.deleteFailed"),
                                                                 {trashRefusal(error, m_services.localization)}));
        endProjectFolderAccess(started);
        return;
    }
    if (!prepareExperimentalRoutesForDocument(documentIDs)) {
        endProjectFolderAccess(started);
        return;
    }
    closeSessionsInsideFolder(item);

    const QString path = itemPath(item);
    QList<RecentMarkdownFile> recents = saving().recentFiles();
    // A deleted folder takes out the recent entries of the files below it too, not only one equal
    // to its own path.
    recents.removeIf([&path](const RecentMarkdownFile& entry) { return pathIsAtOrUnder(itemPath(entry.url), path); });
    saving().setRecentFiles(recents);
    persistRecentFiles();

    loadProjectTree();
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.deletedProjectItem"),
                                                             {lastPathComponent(item)}));
    endProjectFolderAccess(started);
}

void MarkdownWorkspace::closeSessionsInsideFolder(const QUrl& url)
{
    const QString path = itemPath(url);
    // Noted before setSessions runs, since the choice below needs to know which tab was in front
    // beforehand.
    const std::optional<QUuid> previous = m_tabs->activeSessionID();
    QList<DocumentSession> remaining = m_tabs->sessions();
    // A session without a file URL has no path to match, so it stays open.
    remaining.removeIf([&path](const DocumentSession& session) {
        return session.fileURL && pathIsAtOrUnder(itemPath(*session.fileURL), path);
    });
    setSessions(remaining);

    std::optional<QUuid> chosen;
    // The tab that was active stays active if it survives, otherwise the first remaining one takes
    // over; with none left, chosen stays empty. With tabs A, B and C, closing the active B makes A
    // the choice.
    const bool previousRemains = previous && std::any_of(remaining.cbegin(), remaining.cend(),
                                                         [&](const DocumentSession& s) { return s.id == *previous; });
    if (previousRemains)
        chosen = previous;
    else if (!remaining.isEmpty())
        chosen = remaining.first().id;
    // Skipped only when the earlier tab survived and is still the active one after setSessions.
    if (!previousRemains || m_tabs->activeSessionID() != previous)
        setActiveSessionID(chosen);

    persistOpenSessionsTimed();
    scheduleAutosavedDraftPersist();
    m_derivedState->scheduleDerivedStateRefresh(false, false);
}

} // namespace lumaroo
