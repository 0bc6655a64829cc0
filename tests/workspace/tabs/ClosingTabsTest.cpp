/*
 * Checks how tabs close: the questions asked first, the history write that a file tab's close
 * waits for, and the tab, status message and records left afterwards. Closing a file tab only
 * starts its write; the tab goes once finishHistory() has let the write end, so what a test does
 * between the two calls happens during the close. Untouched new documents skip the write and close
 * at once. Dialog answers are scripted in advance as button indexes, and status messages show up
 * as bare localization keys unless a test installs a string table.
 */
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/HistoryFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Tabs holding a new document's text, clean and never edited: their close needs no history write.
QList<QUuid> newDocuments(test::HistoryFixture& f, int count)
{
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i) {
        f.w.documentOperations().newDocument();
        // The new document becomes the active tab, which is how its id is found; it has to be read
        // before the next round opens another.
        ids.append(*f.w.tabs().activeSessionID());
    }
    return ids;
}

// Ids in tab order, so that comparing the list checks the order as well as which tabs are left.
QList<QUuid> tabIDs(test::HistoryFixture& f)
{
    QList<QUuid> ids;
    for (const DocumentSession& session : f.w.tabs().sessions())
        ids.append(session.id);
    return ids;
}

TEST(ClosingTabs, AnUntouchedNewDocumentClosesAtOnceWithoutARecord)
{
    test::HistoryFixture f;
    const QUuid id = newDocuments(f, 1).first();
    f.w.documentOperations().closeTab(id);
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    EXPECT_FALSE(f.w.tabs().activeSessionID());
    EXPECT_EQ(f.w.status().statusMessage(), "status.closedTab");
    // The tab is already gone at this point; waiting here makes sure a late history write would be
    // seen by the check for records.
    f.finishHistory();
    EXPECT_TRUE(f.latestRecords().empty());
}

TEST(ClosingTabs, AClosedFileTabLeavesARecordThatIsNotRestoredAtLaunch)
{
    test::HistoryFixture f;
    const QUuid a = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    const QUuid b = f.openFile(f.writeFile(QStringLiteral("b.md"), "b\n"));
    // Taken while the tab is open, because the record has to be looked up after the tab is gone.
    const QUuid persistence = f.persistenceID(a);
    // This call writes the history and leaves removing the tabs to its callback. The callback here
    // does nothing, so both tabs are still open once the write is done.
    f.w->closeSessionsPersistingHistory({a, b}, [] {});
    EXPECT_EQ(f.w.status().statusMessage(), "history.persistence.closingMany");
    EXPECT_EQ(f.w.history().historyClosingDocumentIDs(), (QSet<QUuid>{a, b}));
    // A tab whose close is already under way is not closed a second time; the request only reports
    // that.
    f.w.documentOperations().closeTab(a);
    EXPECT_EQ(f.w.status().statusMessage(), "history.persistence.closeInProgress");
    f.finishHistory();
    EXPECT_TRUE(f.w.history().historyClosingDocumentIDs().isEmpty());

    // The earlier write has ended and the id has left the closing set, so the same request is now
    // accepted and removes the tab.
    f.w.documentOperations().closeTab(a);
    EXPECT_EQ(f.w.status().statusMessage(), "history.persistence.closing");
    f.finishHistory();
    EXPECT_EQ(tabIDs(f), (QList<QUuid>{b}));
    const auto record = f.latestRecord(persistence);
    ASSERT_TRUE(record);
    // The record stays as history, but a tab closed on purpose must not come back at the next
    // launch.
    EXPECT_FALSE(record->context.shouldRestoreOnLaunch);
}

TEST(ClosingTabs, AnEditDuringTheWriteAbandonsTheClose)
{
    test::HistoryFixture f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    f.w.documentOperations().closeTab(id);
    // Typed after the close has started its write and before that write is finished, so the
    // checkpoint being written lacks this text. Removing the tab now would lose it.
    f.type(id, QStringLiteral("a\nb"));
    f.finishHistory();
    EXPECT_EQ(tabIDs(f), (QList<QUuid>{id}));
    EXPECT_EQ(f.w.status().statusMessage(), "history.persistence.changedWhileClosing");
    EXPECT_TRUE(f.w.history().historyClosingDocumentIDs().isEmpty());
    // Written again as a tab to bring back, with the edit.
    const auto record = f.latestRecord(f.persistenceID(id));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->context.shouldRestoreOnLaunch);
    EXPECT_EQ(record->checkpoint.current.data, "a\nb");
}

TEST(ClosingTabs, AFailedWriteAsksToRetryCancelOrCloseAnyway)
{
    test::HistoryFixture f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    bool failWrites = true;
    // Throws just before a record is published, at each attempt as long as failWrites is set; it
    // stays set for the whole test, so the retry and the last close fail as well.
    f.w.history().setHistoryStoreWriteHook([&failWrites](HistoryWriteStage stage) {
        if (failWrites && stage == HistoryWriteStage::beforePublish)
            throw HistoryStoreError::fileSystem(5);
    });

    // Retry runs the close again; that write fails too, and cancel keeps the tab.
    f.w.dialogs.alertAnswers = {1, 0};
    f.w.documentOperations().closeTab(id);
    f.finishHistory();
    ASSERT_EQ(f.w.dialogs.alerts.size(), 2);
    const Dialogs::Alert& alert = f.w.dialogs.alerts.first();
    EXPECT_EQ(alert.message, "history.persistence.failureDecision.title");
    EXPECT_EQ(alert.informativeText,
              "history.persistence.failureDecision.closeMessage\n\nhistory.persistence.failureKind.fileSystem");
    EXPECT_EQ(alert.buttons, (QStringList{"button.cancel", "history.persistence.failureDecision.retry",
                                          "history.persistence.failureDecision.close"}));
    // After cancel the tab is open and no longer marked as closing, which is what lets closeTab()
    // be called on it again below.
    EXPECT_EQ(tabIDs(f), (QList<QUuid>{id}));
    EXPECT_EQ(f.w.status().statusMessage(), "history.persistence.failed");
    EXPECT_TRUE(f.w.history().historyClosingDocumentIDs().isEmpty());

    // Close anyway removes the tab and says it went on without a checkpoint.
    f.w.dialogs.alertAnswers = {2};
    f.w.documentOperations().closeTab(id);
    f.finishHistory();
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    EXPECT_EQ(f.w.history().historyPersistenceNotice(), "history.persistence.continuedWithoutCheckpoint");
    EXPECT_EQ(f.w.status().statusMessage(), "history.persistence.continuedWithoutCheckpoint");
}

TEST(ClosingTabs, TheNextActiveTabFollowsTheClosedOne)
{
    test::HistoryFixture f;
    const QList<QUuid> ids = newDocuments(f, 5);

    // With tabs 0 to 4, closing the active 2 activates 3, its right neighbour. Closing the active
    // 4, now the last, has nothing to its right and falls back to 3. Closing 0, which is not
    // active, leaves 3 active.
    f.w.tabs().setActiveSessionID(ids[2]);
    f.w.documentOperations().closeTab(ids[2]);
    EXPECT_EQ(f.w.tabs().activeSessionID(), ids[3]);

    f.w.tabs().setActiveSessionID(ids[4]);
    f.w.documentOperations().closeTab(ids[4]);
    EXPECT_EQ(f.w.tabs().activeSessionID(), ids[3]);

    f.w.documentOperations().closeTab(ids[0]);
    EXPECT_EQ(f.w.tabs().activeSessionID(), ids[3]);
    EXPECT_EQ(tabIDs(f), (QList<QUuid>{ids[1], ids[3]}));
}

TEST(ClosingTabs, ClosingOthersAndAllConfirmDirtyTabsAndReport)
{
    test::HistoryFixture f;
    // Formats with places for a number or a title make the counts and names visible in the
    // messages. Keys left out of the table still appear as themselves, such as
    // alert.closeDirty.title.
    installLocalizedStringTable({{"alert.closeDirtyMultiple.message", "%ld unsaved"},
                                 {"alert.closeDirty.message", "%@ unsaved"},
                                 {"status.closedOtherTabs", "closed %ld others"},
                                 {"status.closedAllTabs", "closed %ld"}});
    const QUuid kept = f.openFile(f.writeFile(QStringLiteral("kept.md"), "kept\n"));
    const QUuid dirty = f.openUntitled(QStringLiteral("unsaved"));
    newDocuments(f, 1);
    f.w.tabs().setActiveSessionID(kept);
    // Read before the tab closes, since the title is needed afterwards to check the question.
    const QString dirtyTitle = f.w.tabs().tabTitle(f.tab(dirty));

    // One dirty tab among the others: the single-tab question, naming it.
    f.w.dialogs.alertAnswers = {0};
    f.w.documentOperations().closeOtherTabs();
    f.finishHistory();
    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    EXPECT_EQ(f.w.dialogs.alerts[0].message, "alert.closeDirty.title");
    EXPECT_EQ(f.w.dialogs.alerts[0].informativeText, dirtyTitle + " unsaved");
    EXPECT_EQ(tabIDs(f), (QList<QUuid>{kept}));
    EXPECT_EQ(f.w.tabs().activeSessionID(), kept);
    // The two are the unsaved tab and the untouched new document; the count covers clean tabs too,
    // while the question was about the dirty one.
    EXPECT_EQ(f.w.status().statusMessage(), "closed 2 others");
    f.w.documentOperations().closeOtherTabs();
    EXPECT_EQ(f.w.status().statusMessage(), "status.noOtherTabs");

    // Three dirty tabs: one question counting them; cancel closes nothing.
    for (int i = 0; i < 3; ++i)
        f.openUntitled(QStringLiteral("draft %1").arg(i));
    f.w.dialogs.alertAnswers = {1};
    f.w.documentOperations().closeAllTabs();
    ASSERT_EQ(f.w.dialogs.alerts.size(), 2);
    EXPECT_EQ(f.w.dialogs.alerts[1].message, "alert.closeDirtyMultiple.title");
    EXPECT_EQ(f.w.dialogs.alerts[1].informativeText, "3 unsaved");
    // The kept file and the three drafts are still there.
    EXPECT_EQ(f.w.tabs().sessions().size(), 4);

    // Stands for a launch restore that has not finished. Closing all tabs must drop the waiting
    // bookmarks and the preferred path along with the tabs.
    f.w.launchRestore().pendingStartupBookmarks() = {QByteArray("pending")};
    f.w.launchRestore().startupPreferredActivePath() = QStringLiteral("/somewhere.md");
    f.w.dialogs.alertAnswers = {0};
    f.w.documentOperations().closeAllTabs();
    f.finishHistory();
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    EXPECT_FALSE(f.w.tabs().activeSessionID());
    EXPECT_TRUE(f.w.launchRestore().pendingStartupBookmarks().isEmpty());
    EXPECT_FALSE(f.w.launchRestore().startupPreferredActivePath());
    EXPECT_EQ(f.w.status().statusMessage(), "closed 4");
    f.w.documentOperations().closeAllTabs();
    EXPECT_EQ(f.w.status().statusMessage(), "status.noOpenDocument");
    // The string table is shared by the whole process, so it is emptied again for the tests that
    // expect bare keys.
    installLocalizedStringTable({});
}

TEST(ClosingTabs, GuardsKeepTheTabOpen)
{
    test::HistoryFixture f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    // While a file is being moved, a close is refused with a message, even for a clean tab.
    f.w.fileOperations().setIsFileMoveInProgress(true);
    f.w.documentOperations().closeTab(id);
    EXPECT_EQ(f.w.status().statusMessage(), "file.move.pending");
    f.w.fileOperations().setIsFileMoveInProgress(false);

    // A dirty tab whose question is answered cancel stays, without a message.
    f.type(id, QStringLiteral("a\nb"));
    // Clears the message left by the refused close, so that the last check shows the cancelled one
    // set none.
    f.w.status().setStatusMessage(QString());
    f.w.dialogs.alertAnswers = {1};
    f.w.documentOperations().closeTab(id);
    // Gives a close that had started by mistake the chance to finish and remove the tab before the
    // check.
    f.finishHistory();
    EXPECT_EQ(tabIDs(f), (QList<QUuid>{id}));
    EXPECT_EQ(f.w.status().statusMessage(), QString());
}

} // namespace
} // namespace lumaroo
