#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/HistoryFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using RecordSnapshot = MarkdownHistoryCheckpointStore::RecordSnapshot;

// Opens the file through the workspace, as the user does: the lookup of its history starts.
QUuid openDocument(test::HistoryFixture& f, const QUrl& url)
{
    EXPECT_TRUE(f.w.documentOperations().openDocument(url));
    return *f.w.tabs().activeSessionID();
}

// Edits the file in a tab, saves it and closes the tab, which leaves the history record of a clean
// document that is not reopened at launch.
QUuid editSaveAndClose(test::HistoryFixture& f, const QUrl& url, const QString& typed)
{
    const QUuid id = openDocument(f, url);
    f.finishHistory();
    const QUuid persistence = f.persistenceID(id);
    f.type(id, typed);
    f.w.documentSaves().saveCommand();
    f.finishWrites();
    EXPECT_FALSE(f.tab(id).editingState.editingStateRequiresSave());
    f.w.documentOperations().closeTab(id);
    f.finishHistory();
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    return persistence;
}

// Writes a record of the tab's state as it is, then drops the tab without closing it.
void recordAndDrop(test::HistoryFixture& f, const QUuid& id, bool restoreOnLaunch)
{
    std::optional<bool> written;
    f.w.history().persistHistoryCheckpoints({f.tab(id)}, restoreOnLaunch, [&](bool ok) { written = ok; });
    f.finishHistory();
    ASSERT_EQ(written, true);
    QList<DocumentSession> sessions = f.w.tabs().sessions();
    sessions.removeIf([&](const DocumentSession& s) { return s.id == id; });
    f.w.tabs().setSessions(sessions);
    f.w.tabs().setActiveSessionID(std::nullopt);
}

TEST(HistoryReattach, AFileEditedSavedAndClosedGetsItsUndoHistoryBack)
{
    test::HistoryFixture f;
    const QUrl url = f.writeFile(QStringLiteral("a.md"), "one\r\n");
    const QUuid persistence = editSaveAndClose(f, url, QStringLiteral("one two\n"));
    ASSERT_EQ(f.readFile(QStringLiteral("a.md")), "one two\r\n");

    const QUuid opened = openDocument(f, url);
    EXPECT_TRUE(f.w.history().historyLoadingDocumentIDs().contains(opened));
    EXPECT_FALSE(f.w.editing().canUndo(opened));
    f.finishHistory();

    // The tab was replaced by one rebuilt from the record: a new id, still active, same persistence.
    ASSERT_EQ(f.w.tabs().sessions().size(), 1);
    const DocumentSession reattached = f.w.tabs().sessions().first();
    EXPECT_NE(reattached.id, opened);
    EXPECT_EQ(f.w.tabs().activeSessionID(), reattached.id);
    EXPECT_EQ(reattached.persistenceKey(), persistence);
    EXPECT_EQ(reattached.fileURL, url);
    EXPECT_FALSE(reattached.editingState.editingStateRequiresSave());
    EXPECT_TRUE(f.w.history().historyLoadingDocumentIDs().isEmpty());
    EXPECT_FALSE(f.w.history().historyPersistenceNotice());

    ASSERT_TRUE(f.w.editing().canUndo(reattached.id));
    f.w.editing().undoFromEditor(reattached.id);
    EXPECT_EQ(f.tab(reattached.id).text(), "one\n");
    EXPECT_EQ(f.tab(reattached.id).editingState.session.buffer.snapshot().snapshotRawData(), "one\r\n");

    // The ordinary write that follows flags the document's record for the next launch again.
    const auto record = f.latestRecord(persistence);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->context.shouldRestoreOnLaunch);
}

TEST(HistoryReattach, TypingBeforeTheLookupEndsKeepsTheTypedText)
{
    test::HistoryFixture f;
    const QUrl url = f.writeFile(QStringLiteral("a.md"), "one\n");
    editSaveAndClose(f, url, QStringLiteral("one two\n"));

    const QUuid opened = openDocument(f, url);
    f.type(opened, QStringLiteral("one two three\n"));
    f.finishHistory();

    ASSERT_EQ(f.w.tabs().sessions().size(), 1);
    EXPECT_EQ(f.w.tabs().sessions().first().id, opened);
    EXPECT_EQ(f.tab(opened).text(), "one two three\n");
    EXPECT_TRUE(f.w.history().historyLoadingDocumentIDs().isEmpty());
}

TEST(HistoryReattach, RecordsThatDoNotFitTheOpenedFileAreLeftAlone)
{
    struct Case {
        const char* name;
        // Leaves records of a.md in the store; a.md reads "saved\n" afterwards unless it changes it.
        std::function<void(test::HistoryFixture&, const QUrl&)> arrange;
    };
    const auto savedTab = [](test::HistoryFixture& f, const QUrl& url) {
        const QUuid id = f.openFile(url);
        f.type(id, QStringLiteral("saved\n"));
        f.w.documentSaves().saveCommand();
        f.finishWrites();
        return id;
    };
    const std::vector<Case> cases{
        {"unsaved text",
         [](test::HistoryFixture& f, const QUrl& url) {
             const QUuid id = f.openFile(url);
             f.type(id, QStringLiteral("unsaved\n"));
             recordAndDrop(f, id, false);
             f.writeFile(QStringLiteral("a.md"), "saved\n");
         }},
        {"flagged for launch",
         [&](test::HistoryFixture& f, const QUrl& url) { recordAndDrop(f, savedTab(f, url), true); }},
        {"file changed since",
         [&](test::HistoryFixture& f, const QUrl& url) {
             recordAndDrop(f, savedTab(f, url), false);
             f.writeFile(QStringLiteral("a.md"), "changed elsewhere\n");
         }},
        {"two records of the file",
         [&](test::HistoryFixture& f, const QUrl& url) {
             const QUuid first = savedTab(f, url);
             const QUuid second = f.openFile(url);
             recordAndDrop(f, first, false);
             recordAndDrop(f, second, false);
         }},
    };
    for (const Case& c : cases) {
        test::HistoryFixture f;
        const QUrl url = f.writeFile(QStringLiteral("a.md"), "first\n");
        c.arrange(f, url);
        const size_t recordsBefore = f.latestRecords().size();
        ASSERT_GE(recordsBefore, 1u) << c.name;

        const QUuid opened = openDocument(f, url);
        const QString text = f.tab(opened).text();
        f.finishHistory();
        ASSERT_EQ(f.w.tabs().sessions().size(), 1) << c.name;
        EXPECT_EQ(f.w.tabs().sessions().first().id, opened) << c.name;
        EXPECT_EQ(f.tab(opened).text(), text) << c.name;
        EXPECT_FALSE(f.w.editing().canUndo(opened)) << c.name;
        EXPECT_FALSE(f.w.history().historyPersistenceNotice()) << c.name;
        // The records stay for the history manager; the ordinary write added the new tab's own.
        EXPECT_EQ(f.latestRecords().size(), recordsBefore + 1) << c.name;
    }
}

TEST(HistoryReattach, ADamagedRecordElsewhereStillLetsTheLookupSucceedWithANotice)
{
    test::HistoryFixture f;
    const QUrl url = f.writeFile(QStringLiteral("a.md"), "one\n");
    editSaveAndClose(f, url, QStringLiteral("one two\n"));
    const QString damaged = QStringLiteral("%1-1-%2.history.json")
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                     QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QFile file(QDir(f.w.history().documentHistoryDirectoryOverride()->toLocalFile()).filePath(damaged));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    const QUuid opened = openDocument(f, url);
    f.finishHistory();
    ASSERT_EQ(f.w.tabs().sessions().size(), 1);
    EXPECT_NE(f.w.tabs().sessions().first().id, opened);
    EXPECT_TRUE(f.w.editing().canUndo(f.w.tabs().sessions().first().id));
    EXPECT_EQ(f.w.history().historyPersistenceNotice(), "history.persistence.recoveryIssue");
}

TEST(HistoryReattach, LookupsStartOncePerTabAndWaitForTheLaunchRestore)
{
    test::HistoryFixture f;
    const QUrl url = f.writeFile(QStringLiteral("a.md"), "one\n");
    const QUuid file = f.openFile(url);
    const QUuid untitled = f.openUntitled(QStringLiteral("draft"));

    // Without a file snapshot there is nothing to look up.
    f.w.history().restorePersistedHistoryForDocument(untitled);
    EXPECT_TRUE(f.w.history().historyLoadingDocumentIDs().isEmpty());

    // While the launch restore runs, the lookup waits and the file is protected from eviction.
    f.w.history().setIsRestoringPersistentHistory(true);
    f.w.history().restorePersistedHistoryForDocument(file);
    EXPECT_EQ(f.w.history().deferredHistoryReopens(), QSet<QUuid>{file});
    EXPECT_TRUE(f.w.history().historyLoadingDocumentIDs().isEmpty());
    EXPECT_EQ(f.w.history().currentHistoryEvictionProtection().sourceURLs, (QList<QUrl>{url, url}));
    f.w.history().setIsRestoringPersistentHistory(false);
    f.w.history().deferredHistoryReopens().clear();

    // A second start while the first runs does nothing.
    QSignalSpy history(&f.w.announcements(), &WorkspaceAnnouncements::historyChanged);
    f.w.history().restorePersistedHistoryForDocument(file);
    EXPECT_EQ(history.count(), 1);
    f.w.history().restorePersistedHistoryForDocument(file);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(f.w.history().historyLoadingDocumentIDs(), QSet<QUuid>{file});
    f.finishHistory();
    EXPECT_TRUE(f.w.history().historyLoadingDocumentIDs().isEmpty());
}

// Fills the store to its limit of records with clean documents' histories written after `first`'s,
// so that the first is the oldest that a write making room would evict.
void fillStoreAfter(test::HistoryFixture& f, const DocumentSession& first)
{
    MarkdownHistoryCheckpointStore store(*f.w.history().documentHistoryDirectoryOverride());
    HistoryRecordContext context;
    store.saveCheckpoint(makeEditingCheckpoint(first.editingState.session), context, std::nullopt);
    for (int i = 1; i < historyRecord::maximumEntries; ++i) {
        const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile(QStringLiteral("/nowhere/%1.md").arg(i)),
                                            QByteArray::number(i), std::nullopt, std::nullopt};
        const DocumentSession other = DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
        store.saveCheckpoint(makeEditingCheckpoint(other.editingState.session), context, std::nullopt);
    }
    ASSERT_EQ(store.inventory().records.size(), size_t(historyRecord::maximumEntries));
}

TEST(HistoryReattach, AFileWhoseLookupIsRunningIsNotEvictedByAWriteThatMakesRoom)
{
    for (const bool lookupRunning : {false, true}) {
        test::HistoryFixture f;
        const QUrl url = f.writeFile(QStringLiteral("a.md"), "one\n");
        const QUuid first = f.openFile(url);
        const QUuid persistence = f.persistenceID(first);
        fillStoreAfter(f, f.tab(first));
        f.w.tabs().setSessions({});

        if (lookupRunning)
            openDocument(f, url);
        f.openUntitled(QStringLiteral("a new draft"));
        // The lookup runs first on the queue, but its result is applied only after this write, which
        // makes room by evicting the oldest clean history it may evict.
        f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true);
        f.w.history().historyPersistenceQueue().waitForIdle();
        EXPECT_EQ(f.latestRecord(persistence).has_value(), lookupRunning) << lookupRunning;
        EXPECT_EQ(f.latestRecords().size(), size_t(historyRecord::maximumEntries)) << lookupRunning;

        f.finishHistory();
        EXPECT_FALSE(f.w.history().lastHistoryPersistenceFailure()) << lookupRunning;
        // The file's tab took the protected record's history.
        if (lookupRunning) {
            EXPECT_EQ(f.w.tabs().sessions().first().persistenceKey(), persistence);
        }
    }
}

} // namespace
} // namespace lumaroo
