// The recent-files and recent-projects lists of MarkdownWorkspace.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

namespace {

constexpr qsizetype recentFilesLimit = 8;
constexpr qsizetype recentProjectsLimit = 6;

QString standardizedPath(const QUrl& url)
{
    // A folder's URL may end in "/"; the folder is the same.
    return QDir::cleanPath(standardizedFileURL(url).path());
}

// Puts the entry first, drops every other entry for its path, and keeps the list within `limit`.
template <typename Entry> QList<Entry> withEntryFirst(QList<Entry> list, Entry entry, qsizetype limit)
{
    const QString path = standardizedPath(entry.url);
    list.removeIf([&path](const Entry& existing) { return standardizedPath(existing.url) == path; });
    list.prepend(std::move(entry));
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

template <typename Entry> QList<QByteArray> storedBookmarks(const QList<Entry>& list)
{
    QList<QByteArray> bookmarks;
    for (const Entry& entry : list) {
        if (entry.bookmarkData)
            bookmarks.append(*entry.bookmarkData);
    }
    return bookmarks;
}

// The list's bookmarks, then, while the launch's resolution of the stored list has not arrived, the
// stored bookmarks it has still to resolve, each once, within the limit. A write that drops an entry
// (a removal or a clear) gives them up, and the late resolution with them.
template <typename Entry>
QList<QByteArray> bookmarksToStore(const QList<Entry>& list, RecentListLaunchMerge& merge, qsizetype limit)
{
    QSet<QString> paths;
    for (const Entry& entry : list)
        paths.insert(standardizedPath(entry.url));
    if (!paths.contains(merge.writtenPaths)) {
        merge.loadID.reset();
        merge.unresolvedBookmarks.clear();
    }
    merge.writtenPaths = paths;
    QList<QByteArray> bookmarks = storedBookmarks(list);
    for (const QByteArray& bookmark : std::as_const(merge.unresolvedBookmarks)) {
        if (bookmarks.size() >= limit)
            break;
        if (!bookmarks.contains(bookmark))
            bookmarks.append(bookmark);
    }
    return bookmarks;
}

// A bookmark of the item made inside one span of access to it; nothing when none can be made.
std::optional<QByteArray> makeScopedBookmark(const QUrl& url, const FileAccessServices& access)
{
    const bool granted = access.startAccessing(url);
    std::optional<QByteArray> bookmark = access.makeBookmark(url);
    if (granted)
        access.stopAccessing(url);
    return bookmark;
}

} // namespace

void MarkdownWorkspace::addRecentFile(const QUrl& url)
{
    const QUrl standard = standardizedFileURL(url);
    const auto tab = std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(), [&standard](const DocumentSession& session) {
        return session.fileURL && standardizedFileURL(*session.fileURL) == standard;
    });
    const std::optional<DocumentSession> session = tab != m_tabs->sessions().cend() ? std::optional(*tab) : std::nullopt;
    const auto existing =
        std::find_if(saving().recentFiles().cbegin(), saving().recentFiles().cend(),
                     [&standard](const auto& entry) { return standardizedFileURL(entry.url) == standard; });

    std::optional<QByteArray> bookmark;
    if (session)
        bookmark = makeSessionBookmarkData(*session);
    if (!bookmark)
        bookmark = makeScopedBookmark(url, m_services.fileAccess);
    if (!bookmark && existing != saving().recentFiles().cend())
        bookmark = existing->bookmarkData;
    if (session && bookmark)
        shareSessionBookmark(*bookmark, *session);

    QUrl entryURL = url;
    if (session && session->fileAccessURL && standardizedFileURL(*session->fileAccessURL) == standard)
        entryURL = *session->fileAccessURL;
    RecentMarkdownFile entry;
    entry.url = entryURL;
    entry.bookmarkData = bookmark;
    saving().setRecentFiles(withEntryFirst(saving().recentFiles(), std::move(entry), recentFilesLimit));
    persistRecentFiles();
}

void MarkdownWorkspace::persistRecentFiles()
{
    // A start-up resolution of the stored list still in flight must not overwrite this change.
    saving().setRecentFilesLoadID(QUuid::createUuid());
    const UserDefaultsValue stored = UserDefaultsValue::dataList(
        bookmarksToStore(saving().recentFiles(), saving().recentFilesLaunchMerge(), recentFilesLimit));
    if (m_services.defaults.object(recentBookmarksKey) == stored)
        return;
    m_services.defaults.set(recentBookmarksKey, stored);
    // A file shown in the list must still be there after a kill a moment later, not only after the
    // store's usual pause.
    m_services.defaults.writeSoon();
}

void MarkdownWorkspace::addRecentProject(const QUrl& url)
{
    const QString path = standardizedPath(url);
    const auto existing = std::find_if(m_projects->recentProjects().cbegin(), m_projects->recentProjects().cend(),
                                       [&path](const auto& entry) { return standardizedPath(entry.url) == path; });
    RecentProjectFolder entry;
    entry.url = url;
    entry.bookmarkData = makeScopedBookmark(url, m_services.fileAccess);
    if (!entry.bookmarkData && existing != m_projects->recentProjects().cend()) {
        entry.url = existing->url;
        entry.bookmarkData = existing->bookmarkData;
    }
    m_projects->setRecentProjects(withEntryFirst(m_projects->recentProjects(), std::move(entry), recentProjectsLimit));
    persistRecentProjects();
}

void MarkdownWorkspace::removeRecentProject(const QUrl& url)
{
    const QString path = standardizedPath(url);
    QList<RecentProjectFolder> projects = m_projects->recentProjects();
    projects.removeIf([&path](const RecentProjectFolder& entry) { return standardizedPath(entry.url) == path; });
    m_projects->setRecentProjects(std::move(projects));
    m_projects->recentProjectsLaunchMerge() = {};
    persistRecentProjects();
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.removedRecentProject"),
                                                             {QFileInfo(QDir::cleanPath(url.path())).fileName()}));
}

void MarkdownWorkspace::clearRecentProjects()
{
    m_projects->setRecentProjects({});
    m_projects->recentProjectsLaunchMerge() = {};
    persistRecentProjects();
    setStatusMessage(localizedString(QStringLiteral("status.clearedRecentProjects")));
}

void MarkdownWorkspace::persistRecentProjects()
{
    m_projects->setRecentProjectsLoadID(QUuid::createUuid());
    m_services.defaults.set(
        recentProjectBookmarksKey,
        UserDefaultsValue::dataList(bookmarksToStore(m_projects->recentProjects(),
                                                     m_projects->recentProjectsLaunchMerge(), recentProjectsLimit)));
}

} // namespace lumaroo
