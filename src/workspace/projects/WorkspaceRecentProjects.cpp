// The recent projects: the newest first, at most six, stored as their bookmarks after every change.

#include "workspace/projects/WorkspaceProjects.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/RecentLists.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

using recentlists::bookmarksToStore;
using recentlists::makeScopedBookmark;
using recentlists::standardizedPath;
using recentlists::withEntryFirst;

namespace {

constexpr qsizetype recentProjectsLimit = 6;

} // namespace

// Puts the project first in the list and stores the result. The entry found under the same
// standardized path is used only as a fallback for the bookmark; placing the new entry and
// applying the limit of six is left to withEntryFirst.
void WorkspaceProjects::addRecentProject(const QUrl& url)
{
    const QString path = standardizedPath(url);
    const auto existing = std::find_if(recentProjects().cbegin(), recentProjects().cend(),
                                       [&path](const auto& entry) { return standardizedPath(entry.url) == path; });
    RecentProjectFolder entry;
    entry.url = url;
    entry.bookmarkData = makeScopedBookmark(url, m_context.fileAccess());
    // When no bookmark can be made now, the earlier entry's URL and bookmark are taken over as a
    // pair, so a bookmark is not stored beside a different URL. Without an earlier entry the
    // project goes in with no bookmark. This must come before setRecentProjects, because existing
    // points into the current list.
    if (!entry.bookmarkData && existing != recentProjects().cend()) {
        entry.url = existing->url;
        entry.bookmarkData = existing->bookmarkData;
    }
    setRecentProjects(withEntryFirst(recentProjects(), std::move(entry), recentProjectsLimit));
    persistRecentProjects();
}

void WorkspaceProjects::removeRecentProject(const QUrl& url)
{
    const QString path = standardizedPath(url);
    QList<RecentProjectFolder> projects = recentProjects();
    projects.removeIf([&path](const RecentProjectFolder& entry) { return standardizedPath(entry.url) == path; });
    setRecentProjects(std::move(projects));
    // bookmarksToStore receives the launch merge along with the list, so it is emptied before
    // persisting; otherwise the removed project could still take part in what is stored.
    recentProjectsLaunchMerge() = {};
    persistRecentProjects();
    // cleanPath drops a trailing slash, which would leave fileName empty: "/home/me/notes/"
    // becomes "/home/me/notes" and the message names "notes".
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.removedRecentProject"), {QFileInfo(QDir::cleanPath(url.path())).fileName()}));
}

void WorkspaceProjects::clearRecentProjects()
{
    setRecentProjects({});
    recentProjectsLaunchMerge() = {};
    persistRecentProjects();
    m_context.setStatusMessage(localizedString(QStringLiteral("status.clearedRecentProjects")));
}

void WorkspaceProjects::persistRecentProjects()
{
    setRecentProjectsLoadID(QUuid::createUuid());
    m_defaults.set(recentProjectBookmarksKey, UserDefaultsValue::dataList(bookmarksToStore(
                                                  recentProjects(), recentProjectsLaunchMerge(), recentProjectsLimit)));
}

} // namespace lumaroo
