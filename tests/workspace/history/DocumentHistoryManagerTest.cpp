/*
 * Takes the document history of a workspace from records on disk to rows, and from a row to an
 * opened copy or a removed record. Tests write records straight into the history folder, refresh
 * to turn them into rows, act on a row, and let the fixture finish the pending work before they
 * look at tabs, messages and the folder. A row describes the record as it was when listed. Much
 * here depends on that: a record replaced after the refresh must be neither opened nor removed
 * through its old row.
 */
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/DocumentHistoryItem.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/HistoryFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using RecordSnapshot = MarkdownHistoryCheckpointStore::RecordSnapshot;

// Writes a record straight into the workspace's history folder, as an earlier run would have left it.
RecordSnapshot writeRecord(test::HistoryFixture& f, const DocumentSession& tab,
                           const HistoryRecordContext& context = {},
                           const std::optional<RecordSnapshot>& previous = std::nullopt)
{
    // A separate store on the same folder, so the workspace's rows know nothing of the write until
    // the next refresh. The override is used unchecked and has to be set. Passing previous makes
    // the new record the successor of that one.
    MarkdownHistoryCheckpointStore store(*f.w.history().documentHistoryDirectoryOverride());
    return store.saveCheckpoint(makeEditingCheckpoint(tab.editingState.session), context, previous);
}

// Builds the tab from the given bytes alone, so nothing has to exist at path.
DocumentSession fileTab(const QString& path, const QByteArray& bytes)
{
    const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile(path), bytes, std::nullopt, std::nullopt};
    return DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
}

void refresh(test::HistoryFixture& f)
{
    // The listing does not finish within the call: the manager is busy straight afterwards, and
    // the rows are ready once the fixture has run the work to its end.
    f.w.history().refreshDocumentHistory();
    EXPECT_TRUE(f.w.history().isDocumentHistoryBusy());
    f.finishHistory();
    EXPECT_FALSE(f.w.history().isDocumentHistoryBusy());
}

// Looks a row up by its document and not by its place, so tests need not rely on the order of the
// list. The result is a copy and stays usable after the rows change.
std::optional<DocumentHistoryItem> rowOf(test::HistoryFixture& f, const QUuid& persistenceID)
{
    for (const auto& row : f.w.history().documentHistoryItems()) {
        if (row.record.persistenceID == persistenceID)
            return row;
    }
    return std::nullopt;
}

TEST(DocumentHistoryManager, RowTitlesAndSourcesFallBackInOrder)
{
    struct Case {
        const char* name;
        DocumentSession tab;
        HistoryRecordContext context;
        QString title;
        std::optional<QString> sourcePath;
    };
    HistoryRecordContext named;
    named.displayName = QStringLiteral("Shown Name");
    HistoryRecordContext recovered;
    recovered.recoverySourceURL = QUrl::fromLocalFile(QStringLiteral("/old/recovered.md"));
    // Each case lacks the source that decided the one before it: a given name wins over the file's
    // name, that over the name of the recovered file, and the title of an untitled document comes
    // last. The path falls back separately, so the first row still shows the file.
    const std::vector<Case> cases{
        {"display name first", fileTab("/docs/file.md", "x"), named, QStringLiteral("Shown Name"), "/docs/file.md"},
        {"then the file", fileTab("/docs/file.md", "x"), {}, QStringLiteral("file.md"), "/docs/file.md"},
        {"then the recovered file", DocumentSession(QStringLiteral("x")), recovered, QStringLiteral("recovered.md"),
         "/old/recovered.md"},
        // Titled as its tab was, not by the record's identifier.
        {"a draft without any source",
         DocumentSession(QStringLiteral("x")),
         {},
         localizedString(QStringLiteral("document.untitled")),
         std::nullopt},
    };
    test::HistoryFixture f;
    // All records are written before the single refresh, so the four rows also show that the cases
    // do not disturb each other.
    for (const Case& c : cases)
        writeRecord(f, c.tab, c.context);
    refresh(f);
    ASSERT_EQ(f.w.history().documentHistoryItems().size(), qsizetype(cases.size()));
    EXPECT_FALSE(f.w.history().documentHistoryMessage());
    for (const Case& c : cases) {
        const auto row = rowOf(f, c.tab.persistenceKey());
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->title, c.title) << c.name;
        EXPECT_TRUE(row->title.isEmpty() == false) << c.name;
        EXPECT_EQ(row->sourcePath, c.sourcePath) << c.name;
        EXPECT_EQ(row->id(), row->record.id) << c.name;
    }
}

TEST(DocumentHistoryManager, PreviewIsTheFirst8000CharactersWithLineFeeds)
{
    test::HistoryFixture f;
    QByteArray crlf;
    for (int line = 0; line < 1000; ++line)
        crlf += "abcdefghi\r\n"; // 10 characters a line once CR LF reads as LF
    const DocumentSession tab = fileTab("/docs/long.md", crlf);
    // 1000 lines of 11 bytes become 10 characters each, 10000 in all. The text must be longer than
    // the limit, or the cut at 8000 would not be tested.
    ASSERT_EQ(tab.text().size(), 10000);
    writeRecord(f, tab);
    refresh(f);
    const auto row = rowOf(f, tab.persistenceKey());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->preview.size(), 8000);
    EXPECT_FALSE(row->preview.contains(u'\r'));
    // The text is pure ASCII, so cutting by units with left gives the same 8000 characters.
    EXPECT_EQ(row->preview, tab.text().left(8000));
}

TEST(DocumentHistoryManager, PreviewCountsUserPerceivedCharacters)
{
    const QString accented = QStringLiteral("e\u0301");          // two units, one character
    const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5"); // four units, one character
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    // The limit counts characters, so three accented letters keep six units and four flags keep
    // sixteen, with the "x" after them cut off. Text at or below the limit comes back whole, and
    // empty text stays empty.
    const std::vector<Case> cases{
        {accented.repeated(5), 3, accented.repeated(3)},
        {flag.repeated(4) + "x", 4, flag.repeated(4)},
        {QStringLiteral("short"), 8000, QStringLiteral("short")},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QString(), 3, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leadingGraphemes(c.text, c.limit), c.expected) << c.text.toStdString();
}

TEST(DocumentHistoryManager, MessagesTellOfDamagedRecordsAndUnusableFolders)
{
    test::HistoryFixture f;
    const DocumentSession tab = fileTab("/docs/a.md", "a");
    writeRecord(f, tab);
    // The name is built from an identifier, the number 1 and a second identifier, while the
    // content is no usable record. It must show up in the message without giving a row or hiding
    // the good record beside it.
    QFile damaged(QDir(f.w.history().documentHistoryDirectoryOverride()->toLocalFile())
                      .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "-1-" +
                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".history.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{}");
    damaged.close();
    damaged.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    refresh(f);
    EXPECT_EQ(f.w.history().documentHistoryItems().size(), 1);
    EXPECT_EQ(f.w.history().documentHistoryMessage(), "history.persistence.recoveryIssue");

    // A web address cannot serve as a local folder. The row listed before has to go as well, so
    // that nothing from the old folder stays on show.
    f.w.history().setDocumentHistoryDirectoryOverride(QUrl(QStringLiteral("https://example.com/history")));
    refresh(f);
    EXPECT_TRUE(f.w.history().documentHistoryItems().isEmpty());
    EXPECT_EQ(f.w.history().documentHistoryMessage(), "history.persistence.failed");
}

TEST(DocumentHistoryManager, ACopyOpensAtTheEndUnderItsOwnIdentityEachTime)
{
    test::HistoryFixture f;
    DocumentSession closed = fileTab(f.root.filePath(QStringLiteral("gone.md")), "text\n");
    // The edit gives the record something to undo, which the copies must still offer below. The
    // caret at 12 stands behind "text changed", before the line feed.
    ASSERT_TRUE(closed.editingState.replaceMaterializedText(QStringLiteral("text changed\n"), {12, 0},
                                                            DocumentEditOrigin::source));
    writeRecord(f, closed);
    const QUuid active = f.openUntitled(QStringLiteral("the active draft"));
    refresh(f);
    const auto row = rowOf(f, closed.persistenceKey());
    ASSERT_TRUE(row);

    QList<QUuid> copies;
    for (int i = 0; i < 2; ++i) {
        f.w.history().openDocumentHistoryItem(*row);
        EXPECT_TRUE(f.w.history().isDocumentHistoryBusy());
        // If this second call were let through, the round would add two tabs and the count below
        // would be off.
        f.w.history().openDocumentHistoryItem(*row); // refused while the first runs
        f.finishHistory();
        EXPECT_FALSE(f.w.history().isDocumentHistoryBusy());
        EXPECT_EQ(f.w.history().documentHistoryMessage(), "history.manager.copyOpened");
        // The draft is there from the start, so the first round ends with two tabs and the second
        // with three.
        ASSERT_EQ(f.w.tabs().sessions().size(), 2 + i);
        copies.append(f.w.tabs().sessions().last().id);
    }
    // Opening a copy leaves the user in the tab they were in.
    EXPECT_EQ(f.w.tabs().activeSessionID(), active);
    const DocumentSession first = f.tab(copies[0]);
    const DocumentSession second = f.tab(copies[1]);
    // Records are looked up by this key, so the copies need keys that differ from each other and
    // from the closed document's, or their histories would mix.
    EXPECT_NE(first.persistenceKey(), second.persistenceKey());
    for (const DocumentSession& copy : {first, second}) {
        EXPECT_NE(copy.persistenceKey(), closed.persistenceKey());
        EXPECT_EQ(copy.text(), "text changed\n");
        EXPECT_FALSE(copy.fileURL);
        EXPECT_EQ(copy.recoveryDisplayName, "gone.md");
        EXPECT_EQ(copy.recoverySourceURL, closed.fileURL);
        EXPECT_TRUE(copy.editingState.editingStateRequiresSave());
        EXPECT_TRUE(f.w.editing().canUndo(copy.id));
        EXPECT_TRUE(WorkspaceHistory::isRecoveryCopy(copy));
        // Its history is written at once, apart from the record it came from.
        EXPECT_TRUE(f.latestRecord(copy.persistenceKey()));
    }
    // The record the copies came from is still the latest of its document, under the same
    // identifier.
    EXPECT_EQ(f.latestRecord(closed.persistenceKey())->id, row->record.id);
    // Opening copies does not touch the rows.
    EXPECT_EQ(f.w.history().documentHistoryItems().size(), 1);
}

TEST(DocumentHistoryManager, ACopyOfARecordReplacedSinceTheListingIsRefused)
{
    test::HistoryFixture f;
    DocumentSession closed = fileTab("/docs/a.md", "one");
    const RecordSnapshot listed = writeRecord(f, closed);
    refresh(f);
    ASSERT_TRUE(
        closed.editingState.replaceMaterializedText(QStringLiteral("one two"), {7, 0}, DocumentEditOrigin::source));
    // Written as the successor of the listed record, this leaves the row pointing at a state that
    // is no longer the latest.
    writeRecord(f, closed, {}, listed);

    f.w.history().openDocumentHistoryItem(f.w.history().documentHistoryItems().first());
    f.finishHistory();
    // The request is refused outright: the newer text is not opened in place of the one the row
    // showed.
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    EXPECT_EQ(f.w.history().documentHistoryMessage(), "history.persistence.recoveryIssue");
    EXPECT_FALSE(f.w.history().isDocumentHistoryBusy());
}

TEST(DocumentHistoryManager, RecordsInUseCannotBeRemoved)
{
    struct Case {
        const char* name;
        std::function<void(test::HistoryFixture&, const DocumentSession& owner)> arrange;
    };
    // Closing and loading use a random identifier on purpose: any document in that state blocks
    // removal, not just the record's owner. An open tab and a record kept for input recovery are
    // tied to the owner.
    const std::vector<Case> cases{
        {"its tab is open", [](test::HistoryFixture& f, const DocumentSession& owner) { f.addTab(owner); }},
        {"a tab is closing",
         [](test::HistoryFixture& f, const DocumentSession&) {
             f.w.history().setHistoryClosingDocumentIDs({QUuid::createUuid()});
         }},
        {"a lookup is running",
         [](test::HistoryFixture& f, const DocumentSession&) {
             f.w.history().setHistoryLoadingDocumentIDs({QUuid::createUuid()});
         }},
        {"history is being restored",
         [](test::HistoryFixture& f, const DocumentSession&) { f.w.history().setIsRestoringPersistentHistory(true); }},
        {"the manager is busy",
         [](test::HistoryFixture& f, const DocumentSession&) { f.w.history().setIsDocumentHistoryBusy(true); }},
        {"it is retained for input recovery",
         [](test::HistoryFixture& f, const DocumentSession& owner) {
             RecordSnapshot retained;
             retained.persistenceID = owner.persistenceKey();
             f.w.history().sourceRecoveryRecords().insert(QUuid::createUuid(), retained);
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh workspace, so that one obstacle cannot hide that another has no
        // effect.
        test::HistoryFixture f;
        const DocumentSession owner = fileTab("/docs/a.md", "a");
        writeRecord(f, owner);
        refresh(f);
        const auto row = f.w.history().documentHistoryItems().first();
        // Checked before the obstacle is set up, to show that it alone puts the record in use.
        EXPECT_FALSE(f.w.history().isHistoryRecordInUse(row.record)) << c.name;
        c.arrange(f, owner);
        EXPECT_TRUE(f.w.history().isHistoryRecordInUse(row.record)) << c.name;
        // The answer that confirms is laid ready, so a question asked by mistake would really
        // remove the record. That no alert appears shows the refusal comes first.
        f.w.dialogs.alertAnswers = {1};
        f.w.history().removeDocumentHistoryItem(row);
        // Lets any removal that was started run to its end; otherwise the record could still be
        // there merely because the work had not been done yet.
        f.finishHistory();
        EXPECT_TRUE(f.w.dialogs.alerts.isEmpty()) << c.name;
        EXPECT_TRUE(f.latestRecord(owner.persistenceKey())) << c.name;
    }
}

TEST(DocumentHistoryManager, RemovalAsksFirstAndIsFollowedByOneOrdinaryWrite)
{
    test::HistoryFixture f;
    const DocumentSession owner = fileTab("/docs/a.md", "a");
    const DocumentSession before = fileTab("/docs/before.md", "b");
    const DocumentSession after = fileTab("/docs/after.md", "c");
    writeRecord(f, before);
    // Kept for its identifier, which picks the removed row out of the list at the end.
    const RecordSnapshot older = writeRecord(f, owner);
    writeRecord(f, after);
    refresh(f);
    const QList<DocumentHistoryItem> rows = f.w.history().documentHistoryItems();
    ASSERT_EQ(rows.size(), 3);
    const auto row = *rowOf(f, owner.persistenceKey());

    // Refused while its tab is open, without a question.
    f.addTab(owner);
    f.w.history().removeDocumentHistoryItem(row);
    EXPECT_TRUE(f.w.dialogs.alerts.isEmpty());
    // Closes the owner's tab again, so the record is no longer in use and the next request gets as
    // far as the question.
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);

    // Cancelled.
    f.w.dialogs.alertAnswers = {0};
    f.w.history().removeDocumentHistoryItem(row);
    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    // A reference into the list of alerts, so it must not be used after the next removal, which
    // can add an alert and move the entries.
    const Dialogs::Alert& alert = f.w.dialogs.alerts.first();
    EXPECT_EQ(alert.message, "history.manager.remove");
    EXPECT_EQ(alert.buttons, (QStringList{"button.cancel", "history.manager.remove"}));
    EXPECT_FALSE(f.w.history().isDocumentHistoryBusy());
    EXPECT_TRUE(f.latestRecord(owner.persistenceKey()));

    // Confirmed, with one draft open whose history the ordinary write that follows stores.
    f.openUntitled(QStringLiteral("an open draft"));
    int publishes = 0;
    // Counts how often a write reaches the point just before publishing. The expected total of 1
    // is the draft's write, with no second one for the removal.
    f.w.history().setHistoryStoreWriteHook([&publishes](HistoryWriteStage stage) {
        if (stage == HistoryWriteStage::beforePublish)
            ++publishes;
    });
    // Both messages are set beforehand, so that finding them empty later proves the removal
    // cleared them.
    f.w.history().setHistoryPersistenceNotice(QStringLiteral("history.persistence.failed"));
    f.w.history().setDocumentHistoryMessage(QStringLiteral("history.persistence.recoveryIssue"));
    f.w.dialogs.alertAnswers = {1};
    f.w.history().removeDocumentHistoryItem(row);
    EXPECT_TRUE(f.w.history().isDocumentHistoryBusy());
    f.finishHistory();
    EXPECT_FALSE(f.w.history().isDocumentHistoryBusy());
    EXPECT_FALSE(f.latestRecord(owner.persistenceKey()));
    EXPECT_FALSE(f.w.history().historyPersistenceNotice());
    EXPECT_FALSE(f.w.history().documentHistoryMessage());
    EXPECT_EQ(publishes, 1);
    QList<DocumentHistoryItem> remaining = rows;
    // The expected list is the old one without the removed row, order included. The draft's new
    // record gets no row, as nothing has listed the folder again.
    remaining.removeIf([&](const auto& r) { return r.record.id == older.id; });
    EXPECT_EQ(f.w.history().documentHistoryItems(), remaining);
}

TEST(DocumentHistoryManager, RemovingARecordChangedSinceTheListingKeepsTheRows)
{
    test::HistoryFixture f;
    DocumentSession owner = fileTab("/docs/a.md", "one");
    const RecordSnapshot listed = writeRecord(f, owner);
    refresh(f);
    ASSERT_TRUE(
        owner.editingState.replaceMaterializedText(QStringLiteral("one two"), {7, 0}, DocumentEditOrigin::source));
    writeRecord(f, owner, {}, listed);

    f.w.dialogs.alertAnswers = {1};
    // The row still names the first record, while the folder holds its successor. Removal must not
    // take the newer state with it, even though the user confirmed.
    f.w.history().removeDocumentHistoryItem(f.w.history().documentHistoryItems().first());
    f.finishHistory();
    // The outdated row stays, and the message tells the user why nothing was removed.
    EXPECT_EQ(f.w.history().documentHistoryItems().size(), 1);
    EXPECT_EQ(f.w.history().documentHistoryMessage(), "history.persistence.recoveryIssue");
    EXPECT_TRUE(f.latestRecord(owner.persistenceKey()));
}

TEST(DocumentHistoryManager, TheFolderIsShownInTheFileManager)
{
    test::HistoryFixture f;
    QList<QUrl> shown;
    // The revealer is replaced by one that notes the address, so the test opens no file manager
    // window.
    f.w.commands().setFileManagerRevealer([&](const QUrl& url) { shown.append(url); });
    f.w.history().revealDocumentHistoryFolder();
    EXPECT_EQ(shown, QList<QUrl>{*f.w.history().documentHistoryDirectoryOverride()});
}

} // namespace
} // namespace lumaroo
