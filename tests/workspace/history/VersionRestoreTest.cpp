/*
 * Restores an earlier version of a file into its open tab and checks the outcome of success, of a
 * missing precondition and of a refused edit. Each test builds a fixture, hands a snapshot to
 * restoreVersion and reads back the tab's text, the status message and whether the sheet is still
 * open. Success closes the sheet and edits the tab without writing the file, and text that gets
 * replaced is first kept in the snapshot store. A restore that fails or is refused leaves text and
 * sheet as they were.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// A workspace with the version-history sheet open over one file tab, and a snapshot store of its own.
struct VersionFixture : test::SavingFixture {
    // Built from the base fixture's root and w, which exist before the members of this struct.
    DocumentSnapshotStore snapshots{root.filePath(QStringLiteral("Snapshots")), w.clock};
    QUuid id;
    QUrl file;

    // Saving gets the address of this store, so what a restore keeps lands where storedTexts()
    // looks. The default bytes are the text the failure cases expect to find unchanged.
    explicit VersionFixture(const QByteArray& bytes = "current\n")
    {
        w.saving().setDocumentSnapshotStore(&snapshots);
        file = writeFile(QStringLiteral("a.md"), bytes);
        id = openFile(file);
        w.sheets().setIsVersionHistoryVisible(true);
    }

    // Writes outside the Snapshots folder, so the version being restored does not show up in
    // storedTexts(). The path is fixed: a second call in one fixture overwrites the text of the
    // first. Bytes are written as given, which lets a case supply invalid UTF-8.
    DocumentSnapshot version(const QByteArray& text)
    {
        DocumentSnapshot snapshot;
        snapshot.fileURL = writeFile(QStringLiteral("versions/earlier.md"), text);
        snapshot.date = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        return snapshot;
    }

    QStringList storedTexts()
    {
        QStringList texts;
        for (const DocumentSnapshot& stored : snapshots.snapshots(file).result()) {
            QFile f(stored.fileURL.toLocalFile());
            // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used
            // in a function that returns a list.
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            texts.append(QString::fromUtf8(f.readAll()));
        }
        return texts;
    }
};

TEST(VersionRestore, TheSnapshotReplacesTheTextAsOneUndoableEdit)
{
    VersionFixture f;
    // With the English texts in place the status carries the formatted date; the tests below go
    // without them and see the bare key.
    test::EnglishTexts english(f.w.localization);
    const DocumentSnapshot snapshot = f.version("earlier\ntext\n");
    f.w.history().restoreVersion(snapshot);

    const DocumentSession tab = f.tab(f.id);
    EXPECT_EQ(tab.text(), "earlier\ntext\n");
    EXPECT_EQ(tab.selectedTextRange, (DocumentTextRange{0, 0}));
    ASSERT_TRUE(tab.selectionRequest);
    EXPECT_TRUE(tab.selectionRequest->scrollsToSelection);
    EXPECT_FALSE(f.w.sheets().isVersionHistoryVisible());
    EXPECT_EQ(f.w.status().statusMessage(),
              f.w.localization.localizedFormat("status.versionRestored", {f.w.localization.formatDate(snapshot.date)}));
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "current\n"); // the file waits for a save
    // The replaced text was kept as a version of its own.
    EXPECT_EQ(f.storedTexts(), QStringList{"current\n"});

    // A single undo brings back the whole former text, which proves the replacement was one edit
    // and not one per changed line.
    ASSERT_TRUE(f.w.editing().undoFromEditor(f.id));
    EXPECT_EQ(f.tab(f.id).text(), "current\n");
}

TEST(VersionRestore, RestoringTheSameTextStillReportsTheRestore)
{
    VersionFixture f;
    // The store already holds the current text, so keeping it again during the restore would make
    // a second entry.
    f.snapshots.saveSnapshot(QStringLiteral("current\n"), f.file, DocumentSnapshotStore::Reason::manualSave);
    f.w.history().restoreVersion(f.version("current\n"));
    EXPECT_EQ(f.tab(f.id).text(), "current\n");
    EXPECT_FALSE(f.w.sheets().isVersionHistoryVisible());
    EXPECT_EQ(f.w.status().statusMessage(), "status.versionRestored");
    EXPECT_EQ(f.storedTexts().size(), 1); // the store kept no second copy of the same text
}

TEST(VersionRestore, NothingHappensWithoutADocumentFileOrReadableSnapshot)
{
    struct Case {
        const char* name;
        std::function<DocumentSnapshot(VersionFixture&)> arrange;
        QString status;
    };
    // The untitled tab has the same text as the file's tab, so the shared check below holds for
    // both. In the last case E9 opens a three-byte UTF-8 sequence, but a line feed follows where a
    // continuation byte belongs.
    const std::vector<Case> cases{
        {"no open document",
         [](VersionFixture& f) {
             f.w.tabs().setSessions({});
             f.w.tabs().setActiveSessionID(std::nullopt);
             return f.version("earlier\n");
         },
         "status.noOpenDocument"},
        {"an untitled tab",
         [](VersionFixture& f) {
             f.openUntitled(QStringLiteral("current\n"));
             return f.version("earlier\n");
         },
         "before"},
        {"a snapshot deleted since it was listed",
         [](VersionFixture& f) {
             const DocumentSnapshot snapshot = f.version("earlier\n");
             QFile::remove(snapshot.fileURL.toLocalFile());
             return snapshot;
         },
         "status.versionRestoreFailed"},
        {"a snapshot that is no UTF-8", [](VersionFixture& f) { return f.version("caf\xE9\n"); },
         "status.versionRestoreFailed"},
    };
    for (const Case& c : cases) {
        VersionFixture f;
        const DocumentSnapshot snapshot = c.arrange(f);
        // Set after arrange, which may change the status itself. For the untitled tab "before"
        // must survive, which shows that the restore said nothing at all.
        f.w.status().setStatusMessage("before");
        f.w.history().restoreVersion(snapshot);
        EXPECT_EQ(f.w.status().statusMessage(), c.status) << c.name;
        EXPECT_TRUE(f.w.sheets().isVersionHistoryVisible()) << c.name;
        for (const DocumentSession& tab : f.w.tabs().sessions())
            EXPECT_EQ(tab.text(), "current\n") << c.name;
        EXPECT_TRUE(f.storedTexts().isEmpty()) << c.name;
    }
}

TEST(VersionRestore, ARefusedReplacementKeepsItsStatusAndTheSheetOpen)
{
    struct Case {
        const char* name;
        std::function<void(VersionFixture&, test::FakeSourceEditor&)> arrange;
        QString status;
    };
    const std::vector<Case> cases{
        {"a file move runs",
         [](VersionFixture& f, test::FakeSourceEditor&) { f.w.fileOperations().setIsFileMoveInProgress(true); },
         "editor.content.unconfirmed"},
        {"input is being composed", [](VersionFixture&, test::FakeSourceEditor& e) { e.hasMarkedText = true; },
         "editor.content.inputInProgress"},
    };
    for (const Case& c : cases) {
        // Mixed line endings, which a restore keeps where it leaves the text alone.
        VersionFixture f("a\r\nb\nc\n");
        // The fake editor starts with the tab's own text and is registered under the tab's id, so
        // it takes part when that tab's content is about to be replaced.
        auto editor = std::make_shared<test::FakeSourceEditor>("source", f.id, f.tab(f.id).text());
        f.w.editorContentBoundary().registerParticipant(editor, f.id);
        c.arrange(f, *editor);
        f.w.history().restoreVersion(f.version("a\nb\nc\nd\n"));
        EXPECT_EQ(f.w.status().statusMessage(), c.status) << c.name;
        EXPECT_TRUE(f.w.sheets().isVersionHistoryVisible()) << c.name;
        // text() shows plain line feeds even though the file's first line ends in a carriage
        // return and line feed.
        EXPECT_EQ(f.tab(f.id).text(), "a\nb\nc\n") << c.name;
    }

    // Without a refusal the same restore goes through and keeps the endings it did not replace.
    VersionFixture f("a\r\nb\nc\n");
    f.w.history().restoreVersion(f.version("a\nb\nc\nd\n"));
    EXPECT_FALSE(f.w.sheets().isVersionHistoryVisible());
    // The first 7 raw characters are a, CR, LF, b, LF, c, LF: the restore added "d" after them and
    // left the CR alone. The raw data is compared because text() would hide a lost CR.
    EXPECT_EQ(f.tab(f.id).editingState.session.buffer.snapshot().snapshotRawData().left(7), "a\r\nb\nc\n");
}

} // namespace
} // namespace lumaroo
