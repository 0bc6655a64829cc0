// History on its own, over a context and a tab list of the test's making rather than a whole workspace: which
// tabs an ordinary write leaves out, that no write starts while the launch restore runs, that requests made while
// a write runs become one more write after it, and that a write whose component is gone reports failure.

#include "workspace/history/WorkspaceHistory.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {
namespace {

// The isUntouchedSampleText callback below compares a tab's text with this exactly, so one changed
// character makes it the writer's own.
const QString sampleText = QStringLiteral("# The welcome sample\n");

// Member order matters: makeHistory() uses root, sheets and saving and captures this, so history
// is declared last. It is then also destroyed first, while everything its callbacks touch still
// exists.
class WorkspaceHistoryOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    test::TemporaryDirectory root;

    WorkspaceSheets sheets{{[] {}, [] {}, [] {}}};
    WorkspaceSaving saving{runner, [] {}, [] {}};
    int writesAnnounced = 0;
    std::unique_ptr<WorkspaceHistory> history = makeHistory();

    // The two setters write into the context's tab list, so changes made by history show up in
    // tabs. The callbacks that ask for permission all agree, so no refusal comes from them.
    std::unique_ptr<WorkspaceHistory> makeHistory()
    {
        auto made = std::make_unique<WorkspaceHistory>(
            context, WorkspaceHistory::Components{sheets, saving},
            WorkspaceHistory::Callbacks{
                .requireOpenDocument = [] { return true; },
                .confirmEditorContent = [](QUuid) { return true; },
                .prepareRoutes = [](QUuid) { return true; },
                .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
                .setActiveSessionID = [this](QUuid id) { tabs.storeActiveSessionID(id); },
                .persistSessionState = [] {},
                .reattachedTabApplied = [] {},
                .makeSessionBookmarkData = [](const DocumentSession&) { return std::optional<QByteArray>(); },
                .shareSessionBookmark = [](const QByteArray&, const DocumentSession&) {},
                .isUntouchedSampleText = [](const DocumentSession&, const QString& text) { return text == sampleText; },
                .tabTitle = [](const DocumentSession&) { return QStringLiteral("Untitled"); },
                .replaceActiveText = [](DocumentTextRange, const QString&) { return true; },
                .revealFolder = [](const QUrl&) {},
                .historyWritten = [this] { ++writesAnnounced; },
            },
            [] {}, [] {}, [] {});
        // The same folder that records() opens; the two paths must stay equal or the tests would
        // read an empty store.
        made->setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(root.filePath(QStringLiteral("History"))));
        // While this flag is set, requests are answered with false and no write starts.
        made->setIsRestoringPersistentHistory(false);
        return made;
    }

    // The returned tab is a copy with the same identity as the listed one, so its persistenceKey()
    // can be compared with a stored record.
    DocumentSession open(const QString& text)
    {
        DocumentSession tab(text);
        tabs.storeSessions(tabs.sessions() + QList<DocumentSession>{tab});
        return tab;
    }

    // Waiting lets the background write end, and the posted events then bring its answer to this
    // thread, where a follow-up write can start. That one needs a round of its own, hence the
    // loop; two writes in a row fit within the four rounds.
    void finishWrites()
    {
        for (int round = 0; round < 4; ++round) {
            if (history)
                history->historyPersistenceQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Reads the folder through a store of its own, so it sees what reached the disk. Several
    // writes of one tab count as one record.
    std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> records()
    {
        MarkdownHistoryCheckpointStore store(QUrl::fromLocalFile(root.filePath(QStringLiteral("History"))));
        return MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory());
    }
};

TEST_F(WorkspaceHistoryOverAContext, TabsWithNothingOfTheWritersAreLeftOutAndAWriteOfNoneEndsAtOnce)
{
    struct Case {
        const char* name;
        QString text;
    };
    const std::vector<Case> cases{
        {"an empty new tab", QString()},
        {"the untouched welcome sample", sampleText},
        {"a new tab's empty heading", QStringLiteral("# \n\n")},
    };
    for (const Case& c : cases) {
        tabs.storeSessions({});
        const DocumentSession tab = open(c.text);
        // Stays empty until the callback runs, so the check tells "not answered yet" from
        // "answered with false". No events are handled before it, so the answer must come within
        // the call.
        std::optional<bool> result;
        history->persistHistoryCheckpoints(tabs.sessions(), true, [&](bool ok) { result = ok; });
        EXPECT_EQ(result, true) << c.name;
        EXPECT_EQ(history->historyWritesRunning(), 0) << c.name;
    }
    // Gives a write that was started by mistake time to land before the folder is found empty.
    finishWrites();
    EXPECT_TRUE(records().empty());
}

TEST_F(WorkspaceHistoryOverAContext, NoWriteStartsWhileTheLaunchRestoreRuns)
{
    open(QStringLiteral("Typed before the restore ended\n"));
    history->setIsRestoringPersistentHistory(true);
    std::optional<bool> result;
    history->persistHistoryCheckpoints(tabs.sessions(), true, [&](bool ok) { result = ok; });
    EXPECT_EQ(result, false);
    // The same request without a callback must be turned down as well, and leave no write pending.
    history->persistHistoryCheckpoints(tabs.sessions(), true);
    EXPECT_EQ(history->historyWritesRunning(), 0);
    EXPECT_FALSE(history->ordinaryHistoryWriteInProgress());
}

TEST_F(WorkspaceHistoryOverAContext, RequestsWhileAnOrdinaryWriteRunsBecomeOneMoreWrite)
{
    const DocumentSession tab = open(QStringLiteral("First words\n"));
    history->persistHistoryCheckpoints(tabs.sessions(), true);
    history->persistHistoryCheckpoints(tabs.sessions(), true);
    history->persistHistoryCheckpoints(tabs.sessions(), true);
    // The first request started a write; the second and third only left a mark that another is
    // due. No events were handled in between, so the first still counts as running.
    EXPECT_EQ(history->historyWritesRunning(), 1);
    EXPECT_TRUE(history->ordinaryHistoryWriteAgain());
    finishWrites();
    // Three requests make two writes: the first, and one that stands for both later ones.
    EXPECT_EQ(writesAnnounced, 2);
    EXPECT_FALSE(history->ordinaryHistoryWriteInProgress());
    // Both writes were of the same tab, so one record is left; ASSERT guards the front() below.
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records().front().persistenceID, tab.persistenceKey());
    EXPECT_FALSE(history->historyPersistenceNotice());
}

TEST_F(WorkspaceHistoryOverAContext, AWriteWhoseComponentIsGoneReportsFailure)
{
    open(QStringLiteral("Written while the window closes\n"));
    std::optional<bool> result;
    history->persistHistoryCheckpoints(tabs.sessions(), false, [&](bool ok) { result = ok; });
    history.reset(); // waits for the write; its answer is still on its way to the main thread
    // Delivers the answer while result, which the callback holds by reference, is still in scope.
    // The record did reach the disk, yet the answer is false and historyWritten is not called,
    // because the component is gone.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(result, false);
    EXPECT_EQ(writesAnnounced, 0);
    EXPECT_EQ(records().size(), 1u);
}

} // namespace
} // namespace lumaroo
