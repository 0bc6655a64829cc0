// The recent files, which saves and opens add to.

#include "workspace/files/WorkspaceDocumentSaves.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/RecentLists.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

using recentlists::bookmarksToStore;
using recentlists::makeScopedBookmark;
using recentlists::withEntryFirst;

namespace {

// Both the list in memory and the bookmarks stored from it are built with this one limit, so
// change it here and the two stay in step.
constexpr qsizetype recentFilesLimit = 8;

} // namespace

void WorkspaceDocumentSaves::addRecentFile(const QUrl& url)
{
    const QUrl standard = standardizedFileURL(url);
    const QList<DocumentSession>& sessions = m_context.tabs().sessions();
    const auto tab = std::find_if(sessions.cbegin(), sessions.cend(), [&standard](const DocumentSession& session) {
        return session.fileURL && standardizedFileURL(*session.fileURL) == standard;
    });
    // The session is copied out, so it stays usable if a callback below changes the tab list.
    const std::optional<DocumentSession> session = tab != sessions.cend() ? std::optional(*tab) : std::nullopt;
    const auto existing =
        std::find_if(m_components.saving.recentFiles().cbegin(), m_components.saving.recentFiles().cend(),
                     [&standard](const auto& entry) { return standardizedFileURL(entry.url) == standard; });

    // The bookmark comes from the open tab's session if there is one, else from the URL, else from
    // the entry already listed. Each source is tried only when the one before gave nothing. If all
    // of them fail, the file is still listed, with no bookmark.
    std::optional<QByteArray> bookmark;
    if (session)
        bookmark = m_callbacks.makeSessionBookmarkData(*session);
    if (!bookmark)
        bookmark = makeScopedBookmark(url, m_context.fileAccess());
    // Without this step, a file that can't be bookmarked right now would lose the bookmark it
    // already had, because the new entry is built from scratch.
    if (!bookmark && existing != m_components.saving.recentFiles().cend())
        bookmark = existing->bookmarkData;
    if (session && bookmark)
        m_callbacks.shareSessionBookmark(*bookmark, *session);

    // The session's access URL is used only when it standardizes to the same file. One that points
    // elsewhere would list the wrong file.
    QUrl entryURL = url;
    if (session && session->fileAccessURL && standardizedFileURL(*session->fileAccessURL) == standard)
        entryURL = *session->fileAccessURL;
    RecentMarkdownFile entry;
    entry.url = entryURL;
    entry.bookmarkData = bookmark;
    m_components.saving.setRecentFiles(
        withEntryFirst(m_components.saving.recentFiles(), std::move(entry), recentFilesLimit));
    persistRecentFiles();
}

void WorkspaceDocumentSaves::persistRecentFiles()
{
    // A start-up resolution of the stored list still in flight must not overwrite this change.
    m_components.saving.setRecentFilesLoadID(QUuid::createUuid());
    const UserDefaultsValue stored = UserDefaultsValue::dataList(bookmarksToStore(
        m_components.saving.recentFiles(), m_components.saving.recentFilesLaunchMerge(), recentFilesLimit));
    // Adding the file that is already first, with an unchanged bookmark, ends here without a
    // write. The load ID above has been renewed even so.
    if (m_defaults.object(recentBookmarksKey) == stored)
        return;
    m_defaults.set(recentBookmarksKey, stored);
    // A file shown in the list must still be there after a kill a moment later, not only after the
    // store's usual pause.
    m_defaults.writeSoon();
}

} // namespace lumaroo
