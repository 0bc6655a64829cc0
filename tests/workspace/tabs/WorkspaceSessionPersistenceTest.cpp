// The open tabs stored for the next launch, by the persistence on its own over a context of the test's making
// rather than a whole workspace: a file tab's bookmark is made, given to the tab and stored with the launch's
// pending ones and the active path; a file no bookmark can be made for keeps its path under its own key and
// tells the history's notice, instead of vanishing from the next launch.

#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "document/session/MarkdownFileURL.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class WorkspaceSessionPersistenceOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    QUrl makeFile(const QString& name)
    {
        QFile file(root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return QUrl::fromLocalFile(root.filePath(name));
    }

    test::TemporaryDirectory root;
    WorkspaceLaunchRestore launchRestore{[] {}};
    QStringList notices;
    QStringList draftWrites;
    WorkspaceSessionPersistence persistence{
        context,
        defaults,
        {launchRestore},
        {
            .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
            .setHistoryPersistenceNotice = [this](QString notice) { notices.append(notice); },
            .persistDraftsNow = [this] { draftWrites.append(QStringLiteral("now")); },
            .scheduleDraftPersist = [this] { draftWrites.append(QStringLiteral("later")); },
        }};
};

TEST_F(WorkspaceSessionPersistenceOverAContext, AFileTabGetsItsBookmarkStoredWithThePendingOnesAndTheActivePath)
{
    const QUrl file = makeFile(QStringLiteral("a.md"));
    const DocumentSession tab(QStringLiteral("x"), file);
    const DocumentSession untitled(QStringLiteral("draft"));
    tabs.storeSessions({untitled, tab});
    tabs.storeActiveSessionID(tab.id);
    launchRestore.pendingStartupBookmarks() = {QByteArray("pending")};

    persistence.persistOpenSessions();

    const std::optional<QByteArray> bookmark = Bookmark::make(file);
    ASSERT_TRUE(bookmark);
    // The tab holds the bookmark made for it, so that the next store does not make it again.
    EXPECT_EQ(tabs.sessions()[1].fileBookmarkData, bookmark);
    EXPECT_EQ(defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey),
              (QList<QByteArray>{*bookmark, "pending"}));
    EXPECT_EQ(defaults.stringList(WorkspaceSessionPersistence::openSessionUnavailablePathsKey),
              std::optional(QStringList()));
    EXPECT_EQ(defaults.string(WorkspaceSessionPersistence::activeSessionPathKey), standardizedFileURL(file).path());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(WorkspaceSessionPersistenceOverAContext, AFileWithoutABookmarkKeepsItsPathAndTellsTheNotice)
{
    const QUrl gone = QUrl::fromLocalFile(root.filePath(QStringLiteral("gone.md"))); // nothing there
    const DocumentSession tab(QStringLiteral("x"), gone);
    const DocumentSession untitled(QStringLiteral("draft"));
    tabs.storeSessions({tab, untitled});
    tabs.storeActiveSessionID(untitled.id);
    launchRestore.startupPreferredActivePath() = QStringLiteral("/remembered.md");

    persistence.persistOpenSessions();

    EXPECT_EQ(defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey),
              std::optional(QList<QByteArray>()));
    EXPECT_EQ(defaults.stringList(WorkspaceSessionPersistence::openSessionUnavailablePathsKey),
              std::optional(QStringList{gone.path()}));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), "Access to a file could not be renewed; its earlier permission was kept.");
    // An untitled active tab keeps the path the last run left active.
    EXPECT_EQ(defaults.string(WorkspaceSessionPersistence::activeSessionPathKey), "/remembered.md");

    launchRestore.startupPreferredActivePath().reset();
    persistence.persistOpenSessions();
    EXPECT_FALSE(defaults.contains(WorkspaceSessionPersistence::activeSessionPathKey));
}

TEST_F(WorkspaceSessionPersistenceOverAContext, SessionStateWritesTheDraftsAtOnceOnlyWhenAskedTo)
{
    persistence.persistSessionState(true);
    persistence.persistSessionState(false);
    EXPECT_EQ(draftWrites, (QStringList{"now", "later"}));
    // Either way the open tabs were stored.
    EXPECT_TRUE(defaults.contains(WorkspaceSessionPersistence::openSessionBookmarksKey));
}

} // namespace
} // namespace lumaroo
