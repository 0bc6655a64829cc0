// The recent-files list of MarkdownWorkspace.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/RecentLists.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

using recentlists::bookmarksToStore;
using recentlists::makeScopedBookmark;
using recentlists::withEntryFirst;

namespace {

// Limits both the list in memory and the bookmarks stored from it.
constexpr qsizetype recentFilesLimit = 8;

} // namespace

// Puts the file at the front of the list with the best bookmark to be had: one from its open tab,
// else a new one for the URL, else the one its old entry carried. A file without any is still
// listed. The tab must already be in the list for its bookmark to be used.
void MarkdownWorkspace::addRecentFile(const QUrl& url)
{
    const QUrl standard = standardizedFileURL(url);
    const auto tab = std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(), [&standard](const DocumentSession& session) {
        return session.fileURL && standardizedFileURL(*session.fileURL) == standard;
    });
    const std::optional<DocumentSession> session = tab != m_tabs->sessions().cend() ? std::optional(*tab) : std::nullopt;
    // Points into the current recent list, so it must not be used after setRecentFiles below.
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
    // The tab's access URL is preferred only if it names this same file; it could also stand for
    // another location.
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
    // An unchanged list is not written again, though the load ID above has been renewed by then.
    if (m_services.defaults.object(recentBookmarksKey) == stored)
        return;
    m_services.defaults.set(recentBookmarksKey, stored);
    // A file shown in the list must still be there after a kill a moment later, not only after the
    // store's usual pause.
    m_services.defaults.writeSoon();
}

} // namespace lumaroo
