// The launch restore from fabricated folders under the test's private data folder: what the last
// run left (history records, drafts, interrupted saves and moves, open-tab bookmarks) and what the
// next launch makes of it.

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/KilledChild.h"
#include "workspace/support/LaunchFixture.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumaroo {
namespace {

using RecordSnapshot = MarkdownHistoryCheckpointStore::RecordSnapshot;
using test::LaunchFixture;

// Both the workspace under test and the helpers below use this default directory, so a test can
// read or damage the very records that the next launch will find.
QUrl historyFolder()
{
    return historyRecord::defaultDocumentHistoryDirectory();
}

// Opens a new store on each call, so the result reflects the folder as it is now rather than
// anything the workspace holds in memory. The inventory is reduced to the latest record of each
// persistence ID, so older records of a document do not show up.
std::vector<RecordSnapshot> latestRecords()
{
    MarkdownHistoryCheckpointStore store(historyFolder());
    return MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory());
}

// Looks the document up among the latest records on disk. A missing record fails the test through
// ADD_FAILURE; without that, the false returned at the end would satisfy an EXPECT_FALSE although
// no flag had been cleared.
bool restoreFlag(const QUuid& persistenceID)
{
    for (const RecordSnapshot& record : latestRecords()) {
        if (record.persistenceID == persistenceID)
            return record.context.shouldRestoreOnLaunch;
    }
    ADD_FAILURE() << "no record";
    return false;
}

// Each row fabricates a last run, relaunches and compares the whole visible result: tabs, active
// index, status and notice. A dirty record has text the file lacks, so it must come back in some
// form; a clean one only matters while its file can still be read.
TEST(HistoryLaunchRestore, RecordsComeBackAsTabs)
{
    // The tab names use the fixture's notation: "sample" is the welcome sample, "a.md" a tab on
    // that file and "copy:a.md" a recovery copy named after it.
    struct Outcome {
        QStringList tabs;
        qsizetype active;
        QString status;
        std::optional<QString> notice;
    };
    struct Case {
        const char* name;
        // Writes the last run's records; returns the persistence IDs whose flag is expected cleared.
        std::function<QList<QUuid>(LaunchFixture&)> lastRun;
        Outcome expected;
        // Optional. It runs after the relaunch and after the common expectations, for what names
        // and indexes cannot show, such as text, selection or undo.
        std::function<void(LaunchFixture&)> check = {};
    };
    // Statuses and notices are compared by their text keys, which does not tie these tests to any
    // wording.
    const QString restored = QStringLiteral("history.persistence.restored");
    const QString issue = QStringLiteral("history.persistence.recoveryIssue");
    const std::vector<Case> cases{
        // The restored tab is what the writer was working in: it takes the untouched welcome sample's place.
        {"clean record of a readable file: the tab with its history",
         [](LaunchFixture& f) {
             // fileTab without typed gives a tab whose text equals the file, so the record written
             // from it is clean.
             f.writeHistory({LaunchFixture::fileTab(f.writeFile("a.md", "# A\n"))});
             return QList<QUuid>{};
         },
         {{"a.md"}, 0, restored, std::nullopt}},
        {"dirty record: the file's tab with the unsaved text, selection and undo",
         [](LaunchFixture& f) {
             f.writeHistory({f.typed(LaunchFixture::fileTab(f.writeFile("a.md", "# A\n")), "more")});
             return QList<QUuid>{};
         },
         {{"a.md"}, 0, restored, std::nullopt},
         [](LaunchFixture& f) {
             const DocumentSession tab = f.w.tabs().sessions()[0];
             EXPECT_EQ(tab.text(), "# A\nmore");
             // "# A\n" has 4 characters and "more" adds 4, so the caret after typing is at 8 with
             // nothing selected.
             EXPECT_EQ(tab.selectedTextRange, (DocumentTextRange{8, 0}));
             EXPECT_TRUE(tab.editingState.session.sessionHasUnsavedChanges());
             EXPECT_TRUE(f.w.editing().canUndo(tab.id));
         }},
        {"dirty record of a file moved away: a recovery copy named after it",
         [](LaunchFixture& f) {
             const DocumentSession tab = f.typed(LaunchFixture::fileTab(f.writeFile("a.md", "# A\n")), "x");
             f.writeHistory({tab});
             // Renamed only after the record is written, so the record still names a.md, where no
             // file exists any more. The typed "x" then lives in the record alone, which is why it
             // must return as a copy rather than be dropped.
             QFile::rename(f.root.filePath("a.md"), f.root.filePath("b.md"));
             return QList<QUuid>{};
         },
         {{"copy:a.md"}, 0, restored, std::nullopt},
         [](LaunchFixture& f) {
             EXPECT_EQ(f.w.tabs().sessions()[0].text(), "# A\nx");
             // The copy has to count as unsaved from the start, without a further edit, because no
             // file holds its text.
             EXPECT_TRUE(f.w.tabs().sessions()[0].editingState.initiallyRequiresSave);
         }},
        {"clean record of a file moved away: no tab, the flag is cleared",
         [](LaunchFixture& f) {
             const DocumentSession tab = LaunchFixture::fileTab(f.writeFile("a.md", "# A\n"));
             f.writeHistory({tab});
             QFile::rename(f.root.filePath("a.md"), f.root.filePath("b.md"));
             // Nothing would be lost here, so the launch gives up on the document. The returned ID
             // makes the loop below check that the record's restore flag was cleared, which keeps
             // later launches from trying it again.
             return QList<QUuid>{tab.persistenceKey()};
         },
         {{"sample"}, 0, QStringLiteral("status.ready"), std::nullopt}},
        {"two dirty records of one path: two recovery copies, neither takes the file",
         [](LaunchFixture& f) {
             const QUrl url = f.writeFile("a.md", "# A\n");
             // Two separate tabs on one URL, with the texts "# A\n1" and "# A\n2". Neither can
             // claim a.md without passing over the other's edits, so both are expected as copies.
             const DocumentSession one = f.typed(LaunchFixture::fileTab(url), "1");
             const DocumentSession two = f.typed(LaunchFixture::fileTab(url), "2");
             f.writeHistory({one, two});
             return QList<QUuid>{};
         },
         {{"copy:a.md", "copy:a.md"}, 0, restored, std::nullopt}},
        {"a damaged record: its document stays away, the others come back, with a notice",
         [](LaunchFixture& f) {
             const DocumentSession bad = f.typed(LaunchFixture::fileTab(f.writeFile("a.md", "# A\n")), "1");
             const DocumentSession good = f.typed(LaunchFixture::fileTab(f.writeFile("b.md", "# B\n")), "2");
             f.writeHistory({bad, good});
             // The record's file name is taken from the store's own listing and matched by
             // persistence ID, so the test does not depend on how the store names its files.
             for (const RecordSnapshot& record : latestRecords()) {
                 if (record.persistenceID != bad.persistenceKey())
                     continue;
                 QFile file(QDir(historyFolder().toLocalFile()).filePath(record.fileName));
                 // ReadWrite does not truncate, so the write below replaces bytes from offset 20
                 // on and leaves the others in place. The file closes at the end of the loop body,
                 // which flushes the damage before the relaunch.
                 EXPECT_TRUE(file.open(QIODevice::ReadWrite));
                 file.seek(20);
                 file.write("garbage");
             }
             return QList<QUuid>{};
         },
         {{"b.md"}, 0, restored, issue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps the records and files of one case out of the next.
        LaunchFixture f;
        const QList<QUuid> cleared = c.lastRun(f);
        f.relaunch();
        EXPECT_EQ(f.tabNames(), c.expected.tabs);
        EXPECT_EQ(f.activeIndex(), c.expected.active);
        EXPECT_EQ(f.w.status().statusMessage(), c.expected.status);
        EXPECT_EQ(f.w.history().historyPersistenceNotice(), c.expected.notice);
        // The restoring state has to end in every case, also when no tab came back or a record was
        // unreadable.
        EXPECT_FALSE(f.w.history().isRestoringPersistentHistory());
        // Read back from disk after the launch, since the cleared flag has to be in the stored
        // record to count for the next launch.
        for (const QUuid& id : cleared)
            EXPECT_FALSE(restoreFlag(id));
        if (c.check)
            c.check(f);
    }
}

// The history read first lists the records and then reads them. A record file that was swapped in
// between is not accepted, even when its name and bytes are the same: its tab stays away and the
// writer gets a notice.
TEST(HistoryLaunchRestore, ARecordReplacedAfterTheInventoryIsSkippedWithANotice)
{
    LaunchFixture f;
    const DocumentSession tab = f.typed(LaunchFixture::fileTab(f.writeFile("a.md", "# A\n")), "1");
    f.writeHistory({tab});
    f.relaunch();
    // This first, ordinary launch shows that the record can be restored, so the empty result
    // further down must come from the rewrite.
    ASSERT_EQ(f.tabNames(), (QStringList{"a.md"}));

    // A second read of the same store, whose record is rewritten once the inventory has listed it.
    f.w.tabs().setActiveSessionID(std::nullopt);
    // The active ID is cleared before the list is emptied, so it does not point to a tab that is
    // gone. With no tabs at all, not even the sample, any tab seen later comes from the second
    // read.
    f.w.tabs().setSessions({});
    // beginHistoryLaunchRead is called directly below instead of through a launch, so the test
    // puts the restoring state in place itself. The notice is reset too, which makes the one
    // expected at the end the work of this second read.
    f.w.history().setIsRestoringPersistentHistory(true);
    f.w.history().setHistoryPersistenceNotice(std::nullopt);
    f.w.history().setHistoryFreshReadObserver([](const QUrl& folder) {
        for (const QString& name : QDir(folder.toLocalFile()).entryList(QDir::Files)) {
            QFile file(QDir(folder.toLocalFile()).filePath(name));
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            file.close();
            // Removing the file and creating it anew, rather than writing into it, gives a
            // different file with equal content. The bytes had to be read before this point.
            QFile::remove(file.fileName());
            QFile rewritten(file.fileName());
            rewritten.open(QIODevice::WriteOnly);
            rewritten.write(bytes);
            // Set explicitly, because the mode of a newly created file otherwise depends on the
            // process's umask.
            rewritten.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    });
    f.w->beginHistoryLaunchRead();
    f.w.settle();
    EXPECT_EQ(f.tabNames(), QStringList{});
    EXPECT_EQ(f.w.history().historyPersistenceNotice(), "history.persistence.recoveryIssue");
    EXPECT_FALSE(f.w.history().isRestoringPersistentHistory());
}

// A clean record whose file is gone only needs its restore flag cleared. When that write keeps
// failing, the launch gives up after three attempts, leaves the record as it was and reports the
// failure unless another notice is already showing.
TEST(HistoryLaunchRestore, AFailingFlagClearIsTriedThreeTimesThenReported)
{
    for (const bool otherNotice : {false, true}) {
        LaunchFixture f;
        const DocumentSession tab = LaunchFixture::fileTab(f.writeFile("a.md", "# A\n"));
        f.writeHistory({tab});
        QFile::rename(f.root.filePath("a.md"), f.root.filePath("b.md")); // clean and unreadable: flag only
        // Keeps start() from settling the launch, so the hook and the other notice can be put in
        // place before the flag is written; settle() then lets the work finish.
        f.w.settlesLaunch = false;
        f.w.start();
        int writes = 0;
        // Throwing just before publication makes each attempt fail without changing the stored
        // record. Other stages pass through and are not counted, so the counter gives the number
        // of attempts.
        f.w.history().setHistoryStoreWriteHook([&writes](HistoryWriteStage stage) {
            if (stage == HistoryWriteStage::beforePublish) {
                ++writes;
                throw HistoryStoreError::fileSystem(EIO);
            }
        });
        if (otherNotice)
            f.w.history().setHistoryPersistenceNotice(QStringLiteral("other"));
        f.w.settle();
        EXPECT_EQ(writes, 3);
        // The flag on disk is still set, so a later launch will find the record again and can
        // repeat the attempt.
        EXPECT_TRUE(restoreFlag(tab.persistenceKey()));
        EXPECT_EQ(f.w.history().historyPersistenceNotice(), otherNotice ? "other" : "history.persistence.failed");
    }
}

// Once the termination history is confirmed, a launch read that is still under way must not change
// anything: its tabs are not added and its flags are not written.
TEST(HistoryLaunchRestore, ATerminationBeforeTheApplyAddsNothingAndClearsNoFlag)
{
    LaunchFixture f;
    const DocumentSession dirty = f.typed(LaunchFixture::fileTab(f.writeFile("a.md", "# A\n")), "1");
    const DocumentSession clean = LaunchFixture::fileTab(f.writeFile("b.md", "# B\n"));
    f.writeHistory({dirty, clean});
    // With its file gone, the clean record would normally have its flag cleared, as in the table
    // above. That gives the last expectation its meaning: a flag still set shows that the clearing
    // was skipped.
    QFile::remove(f.root.filePath("b.md"));
    f.w.settlesLaunch = false;
    f.w.start();
    // Set between start() and settle(), while the result of the history read has yet to be
    // applied.
    f.w.history().setHasConfirmedTerminationHistory(true);
    f.w.settle();
    // The dirty record of a.md would otherwise have produced a tab with the text "# A\n1"; here
    // the sample stays alone.
    EXPECT_EQ(f.tabNames(), QStringList{"sample"});
    EXPECT_FALSE(f.w.history().isRestoringPersistentHistory());
    EXPECT_TRUE(restoreFlag(clean.persistenceKey()));
}

// Three sources describe the same two documents after this shutdown: drafts, open-tab bookmarks
// and history. The launch has to merge them into one tab per document, and the tab from the
// history wins because it carries the persistence key.
TEST(HistoryLaunchRestore, ARestoredTabTakesThePlaceOfItsDraftAndOfAnUntouchedReopenedTab)
{
    LaunchFixture f;
    const QUrl url = f.writeFile("a.md", "# A\n");
    const DocumentSession dirty = f.typed(LaunchFixture::fileTab(url), "draft");
    const DocumentSession clean = LaunchFixture::fileTab(f.writeFile("b.md", "# B\n"));
    f.w.tabs().setSessions({dirty, clean});
    f.w.tabs().setActiveSessionID(dirty.id);
    f.w.sessionPersistence().persistSessionState(true); // drafts, open-tab bookmarks, and the history
    f.w.settle();
    f.w.settlesLaunch = false;
    f.w.start();
    // The draft's tab is what the synchronous launch made.
    ASSERT_EQ(f.tabNames(), QStringList{"copy:a.md"});
    // The bookmarks and the history read come back in either order; a reopened tab the history
    // read finds untouched is replaced in place, the draft's tab is closed as redundant.
    QThreadPool::globalInstance()->waitForDone();
    // Jobs in the thread pool hand their results back as posted events. Waiting for the pool is
    // therefore not enough; the events must be delivered on this thread before the tabs change.
    QCoreApplication::sendPostedEvents();
    f.w.settle();
    // A second round, since applying the first results may have started further work.
    QThreadPool::globalInstance()->waitForDone();
    f.w.settle();
    QStringList names = f.tabNames();
    // Sorted because the tab order depends on which result arrived first, and the test accepts
    // either.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.md", "b.md"}));
    // Returns a copy, and an empty session when no tab has that name, so a missing tab shows up as
    // a failed comparison.
    const auto byName = [&](const QString& name) {
        for (const DocumentSession& tab : f.w.tabs().sessions()) {
            if (tab.fileURL && tab.fileURL->fileName() == name)
                return tab;
        }
        return DocumentSession(QString());
    };
    EXPECT_EQ(byName("a.md").text(), "# A\ndraft");
    // The same key as before the shutdown: the tab continues its document's history instead of
    // starting a new one.
    EXPECT_EQ(byName("a.md").persistenceKey(), dirty.persistenceKey());
    EXPECT_EQ(byName("b.md").persistenceKey(), clean.persistenceKey());
    // The history's tab replaced the reopened one, yet the file bookmark has to be there, or the
    // tab could not be bookmarked for the next launch from this data.
    EXPECT_TRUE(byName("b.md").fileBookmarkData.has_value());
    // The active tab was the draft's copy, which is closed as redundant, so the activation has to
    // pass to the tab that replaced it.
    EXPECT_EQ(f.w.tabs().activeSessionID(), byName("a.md").id);
}

// The drafts are written right after the history is handed to its queue, so a kill can leave the draft of
// a file's tab ahead of its history record (a later revision, or a caret the record does not have). With
// the file on disk still as the record found it, the launch gives one tab, the file's, holding the draft's
// unsaved text; the file's reopened tab, untouched but for its caret, makes way for it.
TEST(HistoryLaunchRestore, UnsavedEditsOfAnUnchangedFileComeBackInTheFilesOwnTab)
{
    // What the draft has that the record lacks, or, for `history`, the other way round.
    enum class Ahead { revision, caret, history };
    // Which of the two asynchronous results reaches the tabs first, the history read or the file
    // reopened from its bookmark.
    enum class First { historyRead, reopenedFile };
    struct Case {
        const char* name;
        Ahead ahead;
        First first;
    };
    // The full product of the two enums, three kinds of lead times two orders of arrival.
    const QList<Case> cases = {
        {"a later revision, the history read first", Ahead::revision, First::historyRead},
        {"a later revision, the reopened file first", Ahead::revision, First::reopenedFile},
        {"another caret, the history read first", Ahead::caret, First::historyRead},
        {"another caret, the reopened file first", Ahead::caret, First::reopenedFile},
        {"the history a revision ahead, the history read first", Ahead::history, First::historyRead},
        {"the history a revision ahead, the reopened file first", Ahead::history, First::reopenedFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture f;
        const QUrl url = f.writeFile("a.md", "# A\n");
        DocumentSession tab = f.typed(LaunchFixture::fileTab(url), "one");
        // The common starting point: drafts and history both hold "# A\none". The edit below is
        // then written to only one of them, which is the state a kill between the two writes
        // leaves.
        f.w.sessionPersistence().persistSessionState(true); // drafts, open-tab bookmarks and the history
        f.w.settle();
        if (c.ahead == Ahead::caret) {
            // Only the caret moves, to location 1, which is column 2 of the first line. The text
            // stays "# A\none", so draft and record differ in nothing but the selection.
            f.w.editing().updateCursorPosition(1, 2, {1, 0}, tab.id);
        } else {
            // Typing " two" gives "# A\none two", 4 + 3 + 4 = 11 characters, with the caret at its
            // end, 11.
            const QString full = tab.text() + QStringLiteral(" two");
            ASSERT_TRUE(f.w.editing().updateSessionCursor(full, {full.size(), 0}, tab.id));
        }
        // tab is a copy taken before the edit, so it is fetched again; the history write and the
        // final text comparison both need the current state.
        tab = f.w.tabs().sessions().first();
        if (c.ahead == Ahead::history) {
            f.writeHistory({tab}); // killed before the drafts followed
        } else {
            f.w.drafts().writeAutosavedSessionDrafts(); // killed before the history followed
        }
        // Without the stored bookmarks no file is reopened at this launch, so the history read is
        // sure to be the first, and only, source of a tab on a.md.
        if (c.first == First::historyRead)
            f.w.defaults.remove(WorkspaceSessionPersistence::openSessionBookmarksKey);

        f.w.settlesLaunch = false;
        if (c.first == First::reopenedFile) {
            // The history read waits for the folder's lock while the reopened tab arrives and its caret moves.
            MarkdownHistoryCheckpointStore store(historyFolder());
            store.withLockedDirectory([&](int) {
                f.w.start();
                // Finds the tab that has a file URL, which tells it apart from the draft's copy.
                // It searches afresh on each call because the list changes while events are
                // delivered, and an iterator kept from before could be invalid.
                const auto reopened = [&] {
                    return std::find_if(f.w.tabs().sessions().cbegin(), f.w.tabs().sessions().cend(),
                                        [](const DocumentSession& session) { return session.fileURL.has_value(); });
                };
                // Bounded, so a tab that does not arrive ends in the failed assertion below
                // instead of an endless loop.
                for (int round = 0; round < 50 && reopened() == f.w.tabs().sessions().cend(); ++round) {
                    QThreadPool::globalInstance()->waitForDone();
                    QCoreApplication::sendPostedEvents();
                }
                // A failed assertion here leaves only this lambda, not the test, so the lock is
                // given back and the steps after it still run.
                ASSERT_NE(reopened(), f.w.tabs().sessions().cend());
                EXPECT_TRUE(f.w.history().isRestoringPersistentHistory());
                // Moves the reopened tab's caret to location 2. A moved caret alone must not count
                // as an edit, or the launch would keep this tab beside the restored one.
                f.w.editing().updateCursorPosition(1, 3, {2, 0}, reopened()->id);
            });
        } else {
            f.w.start();
        }
        f.w.settle();
        QThreadPool::globalInstance()->waitForDone();
        f.w.settle();

        EXPECT_EQ(f.tabNames(), QStringList{"a.md"});
        ASSERT_EQ(f.w.tabs().sessions().size(), 1);
        const DocumentSession& restored = f.w.tabs().sessions().first();
        // The longer text "# A\none two" in the revision and history cases, and "# A\none" in the
        // caret cases.
        EXPECT_EQ(restored.text(), tab.text());
        EXPECT_TRUE(restored.editingState.editingStateRequiresSave());
        EXPECT_EQ(f.activeIndex(), 0);
        // The unsaved text belongs in the tab only; the launch must not have written it into the
        // file.
        QFile onDisk(url.toLocalFile());
        ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
        EXPECT_EQ(onDisk.readAll(), "# A\n");
    }
}

// Drafts and interrupted operations: the tabs the synchronous launch makes, in order, and the active one.
TEST(HistoryLaunchRestore, DraftsAndInterruptedOperationsBecomeTabs)
{
    LaunchFixture f;
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1'000'000'000, Qt::UTC);
    const QDateTime t2 = t1.addSecs(60);
    QByteArray drafts = "[";
    // An untitled draft: it has no filePath, so its tab will be named "copy:?". The selection of 3
    // characters from 2 covers "tit" and is expected back unchanged.
    drafts +=
        R"({"text":"untitled","cursorLine":1,"cursorColumn":1,"selectedLocation":2,"selectedLength":3,"updatedAt":0},)";
    drafts += R"({"cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":0},)"; // no text
    // Two drafts of n.md follow. Their updatedAt values are 21692800 and 21692860, 60 seconds
    // apart, and the later one, "new", is the one that becomes a tab.
    drafts +=
        QStringLiteral(
            R"({"filePath":"%1","text":"old","cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":%2},)")
            .arg(f.root.filePath("n.md"))
            .arg(t1.toSecsSinceEpoch() - 978307200)
            .toUtf8();
    drafts +=
        QStringLiteral(
            R"({"filePath":"%1","text":"new","cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":%2},)")
            .arg(f.root.filePath("n.md"))
            .arg(t2.toSecsSinceEpoch() - 978307200)
            .toUtf8();
    // A draft of a file that is not Markdown; no tab is expected for it.
    drafts +=
        QStringLiteral(
            R"({"filePath":"%1","text":"rtf","cursorLine":1,"cursorColumn":1,"selectedLocation":0,"selectedLength":0,"updatedAt":0},)")
            .arg(f.root.filePath("n.rtf"))
            .toUtf8();
    // This draft carries its original bytes next to the text. The literal is split after \xBF
    // because the following "a" is a hexadecimal digit and would be read as part of the escape.
    // Its selectedLocation 4 lies past the end of "a\nb", which has 3 characters.
    drafts += R"({"text":"a\nb","rawData":")" +
              QByteArray("\xEF\xBB\xBF"
                         "a\r\nb")
                  .toBase64() +
              R"(","cursorLine":1,"cursorColumn":1,"selectedLocation":4,"selectedLength":0,"updatedAt":0})";
    drafts += "]";
    f.w.defaults.set(WorkspaceDrafts::autosavedSessionDraftsKey, drafts);

    // Opened on the default directory, so the workspace's launch looks into the same journal.
    const MarkdownPendingSaveJournal journal(
        MarkdownPendingSaveJournal::defaultDirectory(), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
    MarkdownEditingSession saving = MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("saved?"));
    const MarkdownSaveRequest request =
        saving.makeSaveRequest(QUrl::fromLocalFile(f.root.filePath("s.md")), MarkdownSavePurpose::save, std::nullopt);
    // Records the attempt and nothing after it, and s.md is not written: this is what a save cut
    // off halfway leaves behind.
    journal.recordAttempt(request);

    f.relaunch();
    // Six stored drafts give three tabs, in stored order: the one without text and the .rtf one
    // are left out, and the two for n.md become one. The interrupted save follows after the
    // drafts.
    EXPECT_EQ(f.tabNames(), (QStringList{"copy:?", "copy:n.md", "copy:?", "copy:s.md"}));
    EXPECT_EQ(f.activeIndex(), 0);
    const QList<DocumentSession>& tabs = f.w.tabs().sessions();
    EXPECT_EQ(tabs[0].selectedTextRange, (DocumentTextRange{2, 3}));
    EXPECT_EQ(tabs[1].text(), "new");
    // The editor's text uses plain line feeds, but the buffer has to keep the byte order mark and
    // the CRLF, or the next save would change the file's encoding and line endings.
    const MarkdownDocumentBuffer& bytes = tabs[2].editingState.session.buffer;
    EXPECT_EQ(bytes.snapshot().snapshotRawData(), QByteArray("\xEF\xBB\xBF"
                                                             "a\r\nb"));
    // The stored location 4 was brought back to 3, the end of the text.
    EXPECT_EQ(tabs[2].selectedTextRange, (DocumentTextRange{3, 0}));
    EXPECT_EQ(tabs[3].text(), "saved?");
    // Links the recovered tab to the journal's request it came from.
    EXPECT_EQ(tabs[3].recoveryRequestID, request.id);
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), "file.recovery.restored");
    for (const DocumentSession& tab : tabs)
        EXPECT_TRUE(tab.editingState.initiallyRequiresSave);
}

// Open-tab bookmarks applied in the order they arrive.
TEST(HistoryLaunchRestore, BookmarkedTabsArriveInAnyOrder)
{
    // Builds a bookmark's result directly, without the thread pool, so the test alone decides when
    // and in which order results are applied.
    const auto result = [](const QUrl& url) -> MarkdownWorkspace::ExternalOpenResult {
        return DocumentSession::loadFromBookmark(url, std::nullopt, Bookmark::make(url), MarkdownFileStore());
    };
    // preferred is the stored active file, given as a name and joined to the fixture's folder
    // below. meanwhile runs when the bookmarks are already pending but no result has been applied
    // yet.
    struct Case {
        const char* name;
        std::optional<QString> preferred;
        std::function<void(LaunchFixture&)> meanwhile;
        QStringList tabs;
        QString active;
        std::optional<QString> preferredAfter;
    };
    const QString cPath = QStringLiteral("c.md");
    const std::vector<Case> cases{
        {"stored active path arriving third: it takes the untouched sample's place",
         cPath,
         {},
         {"c.md", "a.md", "b.md"},
         "c.md",
         std::nullopt},
        {"no stored path: the first replaces the untouched sample",
         std::nullopt,
         {},
         {"a.md", "b.md", "c.md"},
         "a.md",
         std::nullopt},
        {"a touched sample stays and nothing is activated",
         std::nullopt,
         [](LaunchFixture& g) {
             // Adding "!" to the sample's text makes it touched, so it may no longer be replaced
             // by an arriving file.
             const QUuid id = *g.w.tabs().activeSessionID();
             g.w.editing().updateSessionCursor(g.w.tabs().activeSession().text() + "!", {0, 0}, id);
         },
         {"sample", "a.md", "b.md", "c.md"},
         "sample",
         std::nullopt},
        {"a file handed over meanwhile: nothing is activated",
         cPath,
         [](LaunchFixture& g) { g.w.fileOperations().setHasPendingExternalOpen(true); },
         {"sample", "a.md", "b.md", "c.md"},
         "sample",
         std::nullopt},
        {"all tabs closed meanwhile: later results are ignored",
         cPath,
         [](LaunchFixture& g) {
             // Stands for closing all tabs by emptying the two fields directly. The results
             // applied afterwards are for bookmarks that are no longer pending.
             g.w.launchRestore().pendingStartupBookmarks().clear();
             g.w.launchRestore().startupPreferredActivePath().reset();
         },
         {"sample"},
         "sample",
         std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LaunchFixture f;
        const QUrl a = f.writeFile("a.md", "A"), b = f.writeFile("b.md", "B"), c = f.writeFile("c.md", "C");
        const QList<QByteArray> bookmarks{*Bookmark::make(a), *Bookmark::make(b), *Bookmark::make(c)};
        // Must be filled before the results are applied, because a result counts only while its
        // bookmark is pending, as the last case shows.
        f.w.launchRestore().pendingStartupBookmarks() = bookmarks;
        if (k.preferred)
            f.w.launchRestore().startupPreferredActivePath() = f.root.filePath(*k.preferred);
        if (k.meanwhile)
            k.meanwhile(f);
        // The order is a, b, c in each case. With c.md preferred, the first two are placed behind
        // the sample, and c.md then takes the sample's place at the front: c, a, b.
        f.w->applyStartupBookmarkResult(bookmarks[0], result(a));
        f.w->applyStartupBookmarkResult(bookmarks[1], result(b));
        f.w->applyStartupBookmarkResult(bookmarks[2], result(c));
        EXPECT_EQ(f.tabNames(), k.tabs);
        const DocumentSession active = f.w.tabs().activeSession();
        // The sample has no file URL, so the name "sample" stands in for it here.
        EXPECT_EQ(active.fileURL ? active.fileURL->fileName() : QStringLiteral("sample"), k.active);
        EXPECT_EQ(f.w.launchRestore().startupPreferredActivePath(), k.preferredAfter);
    }
}

// A deleted file in a folder that still exists is taken as gone: its bookmark is removed and the
// status names it. If the file may come back or cannot be opened as Markdown, the bookmark stays
// stored and a notice says so.
TEST(HistoryLaunchRestore, ADeletedFilesBookmarkIsDroppedNamingTheFileAndAnUnreachableOneStaysWithANotice)
{
    struct Case {
        const char* name;
        QString file;
        std::function<void(const QString& path)> makeUnreachable;
        bool dropped;
    };
    const Case cases[] = {
        {"the file was deleted", "gone.md", [](const QString& path) { QFile::remove(path); }, true},
        // A folder that is missing may be a disk not mounted now; its files may come back with it.
        {"its folder is missing", "drive/away.md",
         [](const QString& path) { QDir(QFileInfo(path).path()).removeRecursively(); }, false},
        {"not a Markdown file", "notes.rtf", [](const QString&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture f;
        const QUrl a = f.writeFile("a.md", "A");
        QDir(f.root.path()).mkpath(QStringLiteral("drive"));
        const QUrl other = f.writeFile(c.file, "G");
        // Made while the file still exists; the next line then takes the file away, or leaves it
        // in the .rtf case.
        const QByteArray otherBookmark = *Bookmark::make(other);
        c.makeUnreachable(other.toLocalFile());
        f.w.defaults.set(WorkspaceSessionPersistence::openSessionBookmarksKey,
                         UserDefaultsValue::dataList({*Bookmark::make(a), otherBookmark}));
        f.w.defaults.set(WorkspaceSessionPersistence::activeSessionPathKey, a.path());
        f.relaunch();
        EXPECT_EQ(f.tabNames(), QStringList{"a.md"});
        // Names are reported without their folder, so "drive/away.md" would be "away.md".
        const QString fileName = QFileInfo(c.file).fileName();
        if (c.dropped) {
            EXPECT_EQ(f.w.status().statusMessage(), QStringLiteral("status.bookmarkFileGone"));
            EXPECT_EQ(f.w.launchRestore().droppedStartupFileNames(), QStringList{fileName});
            EXPECT_FALSE(f.w.history().historyPersistenceNotice());
            // The stored list was rewritten without the deleted file, and a.md's bookmark is kept
            // as it was.
            EXPECT_EQ(f.w.defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey),
                      QList<QByteArray>{*Bookmark::make(a)});
            // Told once: the next launch has nothing left to say about it.
            f.relaunch();
            EXPECT_TRUE(f.w.launchRestore().droppedStartupFileNames().isEmpty());
            EXPECT_FALSE(f.w.history().historyPersistenceNotice());
        } else {
            EXPECT_EQ(f.w.history().historyPersistenceNotice(), "file.access.bookmarkRetained");
            EXPECT_TRUE(f.w.launchRestore().droppedStartupFileNames().isEmpty());
            // Both bookmarks remain, in their old order, although only a.md has a tab; otherwise
            // the next save of the open tabs would forget the unreachable file.
            EXPECT_EQ(f.w.defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey),
                      (QList<QByteArray>{*Bookmark::make(a), otherBookmark}));
        }
    }
}

TEST(HistoryLaunchRestore, TheStatusAboutDeletedFilesNamesThemInTheUsersLanguage)
{
    LaunchFixture f;
    const QUrl a = f.writeFile("a.md", "A");
    const QUrl gone = f.writeFile("Plans.md", "G");
    const QByteArray goneBookmark = *Bookmark::make(gone);
    QFile::remove(gone.toLocalFile());
    f.w.defaults.set(WorkspaceSessionPersistence::openSessionBookmarksKey,
                     UserDefaultsValue::dataList({*Bookmark::make(a), goneBookmark}));
    // Installed before the relaunch, because the status text is composed during the launch. It has
    // to outlive the expectation below, so it is a named local.
    const test::EnglishTexts english(f.w.localization);
    f.relaunch();
    EXPECT_EQ(f.w.status().statusMessage(),
              QString::fromUtf8("\u201CPlans.md\u201D is no longer there and will not be reopened."));
}

// Recent lists survive a launch that opens a file, whichever comes first.
TEST(HistoryLaunchRestore, RecentFilesSurviveALaunchThatOpensAFile)
{
    // Stored bookmarks are resolved in the background, so a file can be opened before or after
    // their result is delivered. Both orders must end in the same list.
    for (const bool resolutionFirst : {false, true}) {
        SCOPED_TRACE(resolutionFirst ? "resolution first" : "opened file first");
        LaunchFixture f;
        QList<QByteArray> stored;
        for (const char* name : {"r1.md", "r2.md", "r3.md"})
            stored.append(*Bookmark::make(f.writeFile(name, "r")));
        const QUrl opened = f.writeFile("new.md", "n");
        f.w.defaults.set(WorkspaceDocumentSaves::recentBookmarksKey, UserDefaultsValue::dataList(stored));
        f.w.settlesLaunch = false;
        f.w.start();
        // Delivers the stored list's resolution before the new file is added; in the other round
        // it is still outstanding at that point.
        if (resolutionFirst) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
        // If the list were written from the resolved files alone, the three stored bookmarks would
        // be lost in the second order, when nothing has been resolved yet.
        f.w.documentSaves().addRecentFile(opened);
        // Written before the stored list came back: the stored bookmarks stay behind the new one.
        EXPECT_EQ(f.w.defaults.dataList(WorkspaceDocumentSaves::recentBookmarksKey)->size(), 4);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QStringList names;
        // The newly opened file leads and the stored ones keep their order behind it.
        for (const RecentMarkdownFile& recent : f.w.saving().recentFiles())
            names.append(recent.url.fileName());
        EXPECT_EQ(names, (QStringList{"new.md", "r1.md", "r2.md", "r3.md"}));
        // Still four: merging the resolved files must neither drop a bookmark nor store one twice.
        EXPECT_EQ(f.w.defaults.dataList(WorkspaceDocumentSaves::recentBookmarksKey)->size(), 4);
    }
}

// Removing a project while the stored list is still being resolved makes the late result obsolete.
// It must not be applied, or it would refill a list that the removal has left empty.
TEST(HistoryLaunchRestore, ARecentProjectRemovedBeforeTheResolutionVoidsIt)
{
    LaunchFixture f;
    QDir(f.root.path()).mkpath("p1");
    QDir(f.root.path()).mkpath("p2");
    const QUrl p1 = QUrl::fromLocalFile(f.root.filePath("p1"));
    const QUrl p2 = QUrl::fromLocalFile(f.root.filePath("p2"));
    f.w.defaults.set(WorkspaceProjects::recentProjectBookmarksKey, UserDefaultsValue::dataList({*Bookmark::make(p1)}));
    f.w.settlesLaunch = false;
    f.w.start();
    // Added and removed before any events are delivered, so the resolution of p1 arrives after
    // both changes.
    f.w.projects().addRecentProject(p2);
    f.w.projects().removeRecentProject(p2);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(f.w.projects().recentProjects().isEmpty());
    // The key must still exist with an empty list, since the arrow reads the optional's value;
    // p1's bookmark is gone from storage as well.
    EXPECT_TRUE(f.w.defaults.dataList(WorkspaceProjects::recentProjectBookmarksKey)->isEmpty());
}

// A real process types into a file and is killed after its ordinary history write; the next
// process on the same folders brings the tab back.
TEST(HistoryLaunchRestore, ATabComesBackAfterTheProcessWasKilled)
{
    LaunchFixture f; // the stores start empty before the child writes into them
    // The CRLF ending matters: it lets the checks below tell the editor's text from the bytes kept
    // for the file.
    const QUrl file = f.writeFile("crash.md", "Line one\r\n");
    // The last two arguments are the selection expected back, location 9 and length 5. "Line
    // one\n" fills positions 0 to 8, so the selection covers the word "typed".
    const test::KilledChild child = test::runUntilReadyThenKill(
        LUMAROO_LAUNCH_RESTORE_CHILD, {QFile::encodeName(file.toLocalFile()), "typed ü", "9", "5"});
    // The output shows that the child got as far as its ready signal, and the next check that a
    // signal ended it rather than an ordinary exit, which could have saved more.
    ASSERT_EQ(child.output, "ready\n");
    ASSERT_TRUE(child.killedBySignal);

    f.relaunch();
    // The restored tab is what the writer was working in: it takes the untouched welcome sample's place.
    ASSERT_EQ(f.tabNames(), (QStringList{"crash.md"}));
    EXPECT_EQ(f.activeIndex(), 0);
    // A copy, because the undo steps below change the session in the list.
    const DocumentSession tab = f.w.tabs().sessions()[0];
    EXPECT_EQ(tab.text(), "Line one\ntyped ü");
    EXPECT_EQ(tab.selectedTextRange, (DocumentTextRange{9, 5}));
    // The raw bytes keep the file's CRLF where the text has a single line feed, and the "ü"
    // appears as its two UTF-8 bytes.
    EXPECT_EQ(tab.editingState.session.buffer.snapshot().snapshotRawData(), QByteArray("Line one\r\ntyped \xC3\xBC"));
    QFile onDisk(file.toLocalFile());
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    // The typed text did not reach the file, so the tab can only have got it from what the child
    // stored.
    EXPECT_EQ(onDisk.readAll(), "Line one\r\n");
    f.w.tabs().setActiveSessionID(tab.id);
    // The undo steps came back with the tab. The first takes away all but the first typed letter,
    // leaving "t", the second removes that letter, and no step remains beyond the file's own text.
    ASSERT_TRUE(f.w.editing().undoFromEditor(tab.id));
    EXPECT_EQ(f.w.tabs().activeSession().text(), "Line one\nt");
    ASSERT_TRUE(f.w.editing().undoFromEditor(tab.id));
    EXPECT_EQ(f.w.tabs().activeSession().text(), "Line one\n");
    EXPECT_FALSE(f.w.editing().canUndo(tab.id));
}

} // namespace
} // namespace lumaroo
