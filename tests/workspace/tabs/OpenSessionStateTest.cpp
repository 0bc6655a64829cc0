// What the workspace keeps in user defaults for the next launch (open tabs' bookmarks, unavailable
// paths, the active path, granted asset folders), and the finishing step of closing a project's tabs.

#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Creates a file with one byte in it, so that a bookmark can be made for it, and returns its URL.
// A failed open is reported but does not stop the test.
QUrl makeFile(const test::TemporaryDirectory& root, const QString& name)
{
    QFile file(root.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return QUrl::fromLocalFile(root.filePath(name));
}

// Builds a tab for a file. The bookmark is stored together with the URL it was made for, so that
// one left over from an earlier place can be told from a current one.
DocumentSession fileTab(const QUrl& url, bool bookmarked)
{
    DocumentSession tab(QStringLiteral("x"), url);
    if (bookmarked) {
        tab.fileBookmarkData = Bookmark::make(url);
        tab.fileBookmarkURL = url;
    }
    return tab;
}

TEST(OpenSessionState, KeysWrittenForUntitledDuplicateAndMovedTabs)
{
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    const QUrl a = makeFile(root, "a.md");
    const QUrl moved = QUrl::fromLocalFile(root.filePath("moved.md")); // nothing there: no new bookmark
    DocumentSession movedTab = fileTab(moved, false);
    movedTab.fileBookmarkData = Bookmark::make(a); // made for an earlier place
    movedTab.fileBookmarkURL = QUrl::fromLocalFile(root.filePath("earlier.md"));
    const DocumentSession untitled(QStringLiteral("draft"));
    // The untitled tab leaves no entry, and the two tabs on a.md leave one bookmark each. The
    // moved tab has a bookmark for another URL and no file to make a new one from, so only its
    // path is kept, among the unavailable ones.
    w.tabs().setSessions({untitled, fileTab(a, true), fileTab(a, true), movedTab});
    w.tabs().setActiveSessionID(untitled.id);
    // Stands for a bookmark still waiting from the launch; it must survive the write and comes
    // after those of the open tabs.
    w.launchRestore().pendingStartupBookmarks() = {QByteArray("pending")};
    w.launchRestore().startupPreferredActivePath() = QStringLiteral("/remembered.md");
    // Cleared first, so that the notice checked below can only come from this call.
    w.history().setHistoryPersistenceNotice(std::nullopt);
    w.sessionPersistence().persistOpenSessions();

    EXPECT_EQ(w.defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey),
              (QList<QByteArray>{*Bookmark::make(a), *Bookmark::make(a), "pending"}));
    EXPECT_EQ(w.defaults.stringList(WorkspaceSessionPersistence::openSessionUnavailablePathsKey),
              QStringList{moved.path()});
    EXPECT_EQ(w.history().historyPersistenceNotice(), "file.access.bookmarkRetained");
    // An untitled active tab keeps the path remembered from the last run.
    EXPECT_EQ(w.defaults.string(WorkspaceSessionPersistence::activeSessionPathKey), "/remembered.md");
}

TEST(OpenSessionState, AssetFolderBookmarksAreOrderedByPathAndStoredOnce)
{
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    QDir(root.path()).mkpath("b");
    QDir(root.path()).mkpath("a");
    const QUrl a = QUrl::fromLocalFile(root.filePath("a"));
    const QUrl b = QUrl::fromLocalFile(root.filePath("b"));
    // One entry that leads to no folder, and one for a folder that is registered below as well.
    w.saving().pendingAssetFolderBookmarks() = {QByteArray("unresolved"), *Bookmark::make(a)};
    // Registered in the order b, a, so the stored order a, b cannot come from the order of the
    // calls. Folder a is now both pending and registered, yet it is stored once.
    w.saveAssets().registerAssetFolderAccess(b);
    w.saveAssets().registerAssetFolderAccess(a);
    EXPECT_EQ(w.defaults.dataList(WorkspaceSaveAssets::assetFolderBookmarksKey),
              (QList<QByteArray>{*Bookmark::make(a), *Bookmark::make(b), "unresolved"}));

    // Stored again at the next launch: one grant per folder, and what never resolved stays stored.
    w.defaults.set(WorkspaceSaveAssets::assetFolderBookmarksKey,
                   UserDefaultsValue::dataList(
                       {*Bookmark::make(b), QByteArray("unresolved"), *Bookmark::make(b), *Bookmark::make(a)}));
    // Start works through the four stored entries: the two for b become one grant, a gives the
    // second, and the one that does not resolve goes to the pending list. The stored list is then
    // rewritten, sorted and without the repeat.
    w.start();
    EXPECT_EQ(w.saving().assetFolderAccessURLs().size(), 2);
    EXPECT_EQ(w.saving().pendingAssetFolderBookmarks(), QList<QByteArray>{"unresolved"});
    EXPECT_EQ(w.defaults.dataList(WorkspaceSaveAssets::assetFolderBookmarksKey),
              (QList<QByteArray>{*Bookmark::make(a), *Bookmark::make(b), "unresolved"}));
}

TEST(OpenSessionState, ClosingAProjectsTabsKeepsOrChoosesTheActiveTab)
{
    struct Case {
        const char* name;
        int active; // index of the active tab before, -1 for none
        QList<int> closed;
        int expectedActive; // index among all tabs, -1 for none
    };
    // The third case closes 0 and 2 while 0 is active, so tab 1 is the only one left and becomes
    // active.
    const std::vector<Case> cases{
        {"an outside tab stays active", 2, {0, 1}, 2},
        {"no active tab: the first remaining one", -1, {0}, 1},
        {"the active tab closed: the first remaining one", 0, {0, 2}, 1},
        {"every tab closed", 1, {0, 1, 2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const QList<DocumentSession> tabs{DocumentSession(QStringLiteral("0")), DocumentSession(QStringLiteral("1")),
                                          DocumentSession(QStringLiteral("2"))};
        w.tabs().setSessions(tabs);
        // An empty optional stands for no active tab.
        w.tabs().setActiveSessionID(c.active >= 0 ? std::optional(tabs[c.active].id) : std::nullopt);
        QSet<QUuid> ids;
        for (int index : c.closed)
            ids.insert(tabs[index].id);
        // Starts at -1, which no count can be, so a continuation that did not run is told apart
        // from one that got a number. It must run before finishClosingProjectTabs returns, since
        // nothing here waits for it.
        int continued = -1;
        w->finishClosingProjectTabs(ids, int(ids.size()), [&continued](int count) { continued = count; });
        EXPECT_EQ(continued, ids.size());
        EXPECT_EQ(w.tabs().sessions().size(), tabs.size() - ids.size());
        // The expected index counts in the original list, not in the shortened one: after closing
        // 0, the first remaining tab is still tabs[1].
        EXPECT_EQ(w.tabs().activeSessionID(),
                  c.expectedActive >= 0 ? std::optional(tabs[c.expectedActive].id) : std::nullopt);
        // Closing must also drop the identifiers from the lookup; one left behind would report a
        // closed tab as open.
        for (const DocumentSession& tab : tabs)
            EXPECT_EQ(w.tabs().isOpenDocumentIdentifier(tab.id), !ids.contains(tab.id));
    }
}

} // namespace
} // namespace lumaroo
