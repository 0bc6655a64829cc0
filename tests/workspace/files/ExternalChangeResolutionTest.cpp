/*
 * Exercises the three answers to the prompt that appears when another program rewrites a file
 * whose tab has unsaved edits. The fixture brings the prompt up, a test gives one answer at a
 * fixed time, and the checks cover the tab, the file, the copy beside it, the prompt and the
 * status text. Load external and save mine both preserve the tab's bytes and then load the disk
 * version, while keep mine preserves the disk version and keeps the tab. They part ways when no
 * copy can be written: load external falls back to a journal record, save mine asks for another
 * place, and keep mine stops.
 */
#include "persistence/history/DocumentSnapshotStore.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/ExternalChangeFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// A fixed answer time makes file names predictable. For 14:07:30, copy names stop at the minute
// and contain 1407, while version names run to the second and contain 140730.
const QDateTime moment(QDate(2026, 12, 10), QTime(14, 7, 30));
const QString date = QStringLiteral("2026-12-10 1407");
const QString stamp = QStringLiteral("20261210-140730");

// "Notes.md" held with a byte-order mark and CR LF, typed in and not saved, then rewritten by another program
// in the same byte form: the prompt is up. Copies go through a store the fixture can make refuse, and the
// versions of the local text are kept in a store of the fixture's folder.
struct Resolution : test::ExternalChangeFixture {
    static constexpr const char* held = "\xEF\xBB\xBF"
                                        "line\r\n";
    static constexpr const char* theirs = "\xEF\xBB\xBF"
                                          "theirs\r\nmore\r\n";
    QString name = QStringLiteral("Notes.md");
    // Uses the root and clock of the base fixture, which are already constructed when this member
    // is initialised.
    DocumentSnapshotStore versions{root.filePath(QStringLiteral("Snapshots")), w.clock};
    QUuid id;

    Resolution()
    {
        w.saving().setDocumentSnapshotStore(&versions);
        w.preservedCopies().setExternalChangeCopyStore(
            MarkdownFileStore(countingWrite(), &MarkdownFileStore::moveFileWithoutReplacing));
        id = unsavedFile(name, held, QStringLiteral("line\nmine\n"));
        promptFor(theirs);
    }
    // The workspace holds a plain pointer to the version store. The store is a member of this
    // struct and is destroyed before the base that owns the workspace, so the pointer has to be
    // cleared first.
    ~Resolution() { w.saving().setDocumentSnapshotStore(nullptr); }

    // Needs a tab with unsaved edits, because a clean tab would take the disk version without
    // asking. The expectation inside makes a missing prompt fail here and not later in the calling
    // test.
    void promptFor(const QByteArray& onDisk)
    {
        writeFile(name, onDisk);
        activateAndSettle();
        EXPECT_EQ(promptDocument(), id);
    }
    QUrl file() const { return url(name); }
    // The two labels mean "my version" for the tab's bytes and "external version" for the disk's.
    // The label and minute stand inside full-width brackets, and a counter would follow the
    // closing bracket, before .md.
    QString copyName(bool local, const QString& counter = {}) const
    {
        return QStringLiteral("Notes（") + (local ? QStringLiteral("我的版本 ") : QStringLiteral("外部版本 ")) + date +
               QStringLiteral("）") + counter + QStringLiteral(".md");
    }
    // Lists only plain files directly in the root, sorted by name, so the version folder and other
    // subfolders do not disturb comparisons.
    QStringList files() const { return QDir(root.path()).entryList(QDir::Files, QDir::Name); }
    // Returns the stored text of each version. One that cannot be opened becomes "?", so it fails
    // a comparison instead of silently dropping out.
    QStringList keptVersions()
    {
        QStringList texts;
        for (const DocumentSnapshot& version : versions.snapshots(file()).result()) {
            QFile stored(version.fileURL.toLocalFile());
            texts.append(stored.open(QIODevice::ReadOnly) ? QString::fromUtf8(stored.readAll()) : QStringLiteral("?"));
        }
        return texts;
    }
};

using Answer = void (WorkspaceExternalChanges::*)(const QDateTime&);

TEST(ExternalChangeResolution, LoadExternalKeepsTheTabsBytesBesideTheFileThenLoadsTheDiskVersionUndoably)
{
    Resolution f;
    // The editor text uses LF alone, but the raw bytes keep the form of the file: the typed second
    // line comes out with CR LF and the byte-order mark stays in front.
    const QByteArray local = f.rawBytes(f.id);
    ASSERT_EQ(local, "\xEF\xBB\xBF"
                     "line\r\nmine\r\n");
    f.w.externalChanges().chooseLoadExternal(moment);

    EXPECT_EQ(f.readFile(f.copyName(true)), local);
    EXPECT_EQ(f.rawBytes(f.id), Resolution::theirs);
    // Text and baseline now both equal the disk version, which is why the tab counts as saved.
    EXPECT_EQ(f.baseline(f.id), Resolution::theirs);
    EXPECT_FALSE(f.unsaved(f.id));
    EXPECT_FALSE(f.promptDocument());
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loaded");
    EXPECT_EQ(f.readFile(f.name), Resolution::theirs);
    // The local text is a version of the file too.
    EXPECT_EQ(f.keptVersions(), QStringList{QStringLiteral("line\nmine\n")});

    // The load is a single undo step. Undoing it restores the typed text, which differs from the
    // file, so the tab is unsaved again.
    ASSERT_TRUE(f.w.editing().undoFromEditor(f.id));
    EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
    EXPECT_TRUE(f.unsaved(f.id));
}

TEST(ExternalChangeResolution, KeepMineKeepsTheDiskVersionBesideTheFileAndTheAutosaveWritesTheTab)
{
    Resolution f;
    const QByteArray local = f.rawBytes(f.id);
    f.w.status().setStatusMessage(QStringLiteral("before"));
    f.w.externalChanges().chooseKeepMine(moment);

    EXPECT_EQ(f.readFile(f.copyName(false)), Resolution::theirs);
    EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
    EXPECT_TRUE(f.unsaved(f.id));
    // Only the baseline moves to the disk version; the tab's text does not. Without this step the
    // later save would run into the same conflict.
    EXPECT_EQ(f.baseline(f.id), Resolution::theirs);
    EXPECT_FALSE(f.promptDocument());
    EXPECT_EQ(f.w.status().statusMessage(), "before");
    // The answer itself leaves the document file alone. The write comes from the automatic save.
    EXPECT_EQ(f.readFile(f.name), Resolution::theirs);

    // The next automatic save is no conflict: the tab now stands on the version it replaces.
    f.w.runner.advance(WorkspaceDocumentSaves::autoSaveDelay);
    f.finishWrites();
    EXPECT_EQ(f.readFile(f.name), local);
    EXPECT_FALSE(f.unsaved(f.id));
    // Once the save has replaced the file, the copy is where the other program's version survives.
    EXPECT_EQ(f.readFile(f.copyName(false)), Resolution::theirs);
}

// When the folder accepts writing, this answer ends like load external. The two differ only once
// the copy cannot be made, as the following tests show.
TEST(ExternalChangeResolution, SaveMineKeepsTheTabsBytesBesideTheFileThenLoadsTheDiskVersion)
{
    Resolution f;
    const QByteArray local = f.rawBytes(f.id);
    f.w.externalChanges().chooseSaveMine(moment);

    EXPECT_EQ(f.readFile(f.copyName(true)), local);
    EXPECT_EQ(f.rawBytes(f.id), Resolution::theirs);
    EXPECT_FALSE(f.unsaved(f.id));
    EXPECT_FALSE(f.promptDocument());
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loaded");
    ASSERT_TRUE(f.w.editing().undoFromEditor(f.id));
    EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
}

TEST(ExternalChangeResolution, SaveMineInAFolderThatRefusesWritingAsksWhereAndCancellingChangesNothing)
{
    Resolution f;
    const DocumentSession before = f.tab(f.id);
    const std::optional<QUuid> token = f.promptToken();
    const QString elsewhere = f.root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    int asked = 0;
    // Left empty, it stands for a cancelled panel. The picker captures it by reference, so the
    // second round can supply a destination without installing a new picker.
    std::optional<QUrl> answer;
    // The picker lifts the write refusal before it returns, so a copy to the chosen place can
    // succeed. That is why the flag is set again before each round.
    f.w.preservedCopies().setExternalChangeCopyDestinationPicker([&](const Dialogs::SaveLocationChoice& panel) {
        ++asked;
        EXPECT_EQ(panel.proposedName, f.copyName(true));
        *f.refuseWrites = false;
        return answer;
    });
    f.w.status().setStatusMessage(QStringLiteral("before"));

    *f.refuseWrites = true;
    f.w.externalChanges().chooseSaveMine(moment);
    EXPECT_EQ(asked, 1);
    // After cancelling, the editing state is equal, the token is the same and no file was added,
    // so the same prompt can still be answered.
    EXPECT_TRUE(MarkdownWorkspaceEditingState::editingStatesEqual(f.tab(f.id).editingState, before.editingState));
    EXPECT_EQ(f.promptToken(), token);
    EXPECT_EQ(f.files(), QStringList{f.name});
    EXPECT_EQ(f.w.status().statusMessage(), "before");

    // The second round answers the same prompt again, this time with a destination in a folder
    // other than the document's.
    answer = QUrl::fromLocalFile(elsewhere + QStringLiteral("/kept.md"));
    *f.refuseWrites = true;
    f.w.externalChanges().chooseSaveMine(moment);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(f.readFile(QStringLiteral("elsewhere/kept.md")),
              before.editingState.session.buffer.snapshot().snapshotRawData());
    EXPECT_EQ(f.rawBytes(f.id), Resolution::theirs);
    EXPECT_FALSE(f.promptDocument());
}

// Occupies every candidate name for both labels, so neither kind of copy finds a free one. It has
// to use the same time as the answers, because the names contain the minute.
void takeEveryCopyName(Resolution& f)
{
    for (const bool local : {true, false}) {
        for (const QUrl& taken : externalChangeCopyCandidates(f.file(), local, moment))
            f.writeFile(taken.fileName(), "older copy\n");
    }
}

// Load external never fails for the folder: when no copy can be written beside the file, the local text
// becomes an unfinished save in the pending-save journal that the recovery manager lists.
TEST(ExternalChangeResolution, LoadExternalWithoutACopyLeavesAJournalRecordAndStillLoads)
{
    struct Case {
        const char* name;
        std::function<void(Resolution&)> blockCopies;
    };
    const QList<Case> cases = {
        {"twenty copies of the same minute", takeEveryCopyName},
        {"a folder that refuses writing", [](Resolution& f) { *f.refuseWrites = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resolution f;
        const QByteArray local = f.rawBytes(f.id);
        c.blockCopies(f);
        // Taken after the blocking step, so the comparison below shows that the answer itself
        // added no file.
        const QStringList blocked = f.files();
        f.w.externalChanges().chooseLoadExternal(moment);
        *f.refuseWrites = false;
        EXPECT_EQ(f.files(), blocked);
        EXPECT_EQ(f.rawBytes(f.id), Resolution::theirs);
        EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loaded");
        // The unfinished save exists only in the journal. The tab must not carry it as pending,
        // having moved on to the disk version.
        EXPECT_FALSE(f.tab(f.id).editingState.session.pendingSave);
        const QList<journal::RecordSnapshot> records = f.makeJournal().inventory().records;
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].kind, journal::RecordKind::attempt);
        ASSERT_TRUE(records[0].entry);
        EXPECT_EQ(records[0].entry->attemptedData, local);
        // The record names the first choice without a counter, even in the case where a file of
        // that name already exists.
        EXPECT_EQ(records[0].entry->destinationURL, f.url(f.copyName(true)));
    }
}

// Keep mine would overwrite the other program's version, so without its copy it stops and says so.
TEST(ExternalChangeResolution, KeepMineWithEveryCopyNameTakenSaysSoAndChangesNothing)
{
    Resolution f;
    takeEveryCopyName(f);
    const QStringList blocked = f.files();
    f.w.externalChanges().chooseKeepMine(moment);
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.copyFailed");
    EXPECT_EQ(f.files(), blocked);
    EXPECT_EQ(f.promptDocument(), f.id);
    EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
    // The baseline stays at the version from before the other program wrote. Moving it without a
    // copy would let the next automatic save overwrite the only instance of that version.
    EXPECT_EQ(f.baseline(f.id), Resolution::held);
}

TEST(ExternalChangeResolution, AnAnswerToAPromptThatNoLongerHoldsWritesNoCopyAndKeepsTheTab)
{
    // Member pointers let all three answers run through the same three situations, each block with
    // a fixture of its own.
    const QList<std::pair<const char*, Answer>> answers = {
        {"load external", &WorkspaceExternalChanges::chooseLoadExternal},
        {"keep mine", &WorkspaceExternalChanges::chooseKeepMine},
        {"save mine", &WorkspaceExternalChanges::chooseSaveMine}};
    for (const auto& [answerName, answer] : answers) {
        SCOPED_TRACE(answerName);
        {
            // Another program wrote yet another version after the prompt appeared.
            Resolution f;
            const std::optional<QUuid> token = f.promptToken();
            f.writeFile(f.name, "newest\n");
            (f.w.externalChanges().*answer)(moment);
            EXPECT_EQ(f.files(), QStringList{f.name});
            EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
            EXPECT_EQ(f.promptDocument(), f.id);
            EXPECT_EQ(f.promptBytes(), "newest\n");
            // The prompt now shows the newest bytes under a new token, so the user decides again
            // about what is really on disk.
            EXPECT_NE(f.promptToken(), token);
        }
        {
            // It put back the version the tab knows.
            Resolution f;
            f.writeFile(f.name, Resolution::held);
            (f.w.externalChanges().*answer)(moment);
            // The disk matches the tab's baseline again, so there is nothing left to decide: the
            // prompt goes and the typing simply stays unsaved.
            EXPECT_EQ(f.files(), QStringList{f.name});
            EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
            EXPECT_TRUE(f.unsaved(f.id));
            EXPECT_FALSE(f.promptDocument());
        }
        {
            // The prompt's tab is no longer the active one.
            Resolution f;
            // Opening the draft makes it the active tab, so the answer arrives while the prompt's
            // own tab is in the background.
            f.openUntitled(QStringLiteral("other"));
            (f.w.externalChanges().*answer)(moment);
            EXPECT_EQ(f.files(), QStringList{f.name});
            EXPECT_EQ(f.tab(f.id).text(), "line\nmine\n");
        }
    }
}

// The answer is taken at the press, so typing before it goes into the copy; typing once the answer is under
// way (here, while the panel asks where the copy goes) voids it.
TEST(ExternalChangeResolution, TypingBeforeThePressIsKeptAndTypingDuringTheAnswerVoidsIt)
{
    {
        Resolution f;
        // This typing happens while the prompt is up but before the answer, so it belongs to the
        // local bytes that are copied.
        f.type(f.id, QStringLiteral("line\nmine\nand more\n"));
        f.w.externalChanges().chooseSaveMine(moment);
        EXPECT_EQ(f.readFile(f.copyName(true)), "\xEF\xBB\xBF"
                                                "line\r\nmine\r\nand more\r\n");
        EXPECT_EQ(f.rawBytes(f.id), Resolution::theirs);
    }
    {
        Resolution f;
        f.w.preservedCopies().setExternalChangeCopyDestinationPicker([&](const Dialogs::SaveLocationChoice&) {
            *f.refuseWrites = false;
            f.type(f.id, QStringLiteral("line\nmine\ntyped meanwhile\n"));
            // A usable destination is returned and writing is allowed again, so the typing is the
            // only reason why kept.md does not appear.
            return std::optional<QUrl>(f.url(QStringLiteral("kept.md")));
        });
        *f.refuseWrites = true;
        f.w.externalChanges().chooseSaveMine(moment);
        EXPECT_EQ(f.files(), QStringList{f.name});
        EXPECT_EQ(f.tab(f.id).text(), "line\nmine\ntyped meanwhile\n");
        EXPECT_EQ(f.promptDocument(), f.id);
    }
}

TEST(ExternalChangeResolution, EachLoadKeepsTheLocalTextAsAVersionOnceUnderTheNextFreeNameOfItsSecond)
{
    Resolution f;
    f.w.externalChanges().chooseLoadExternal(moment);
    ASSERT_EQ(f.w.status().statusMessage(), "externalChange.loaded");
    // After the load the tab is clean. New typing is needed, or the next disk version would load
    // without a prompt.
    f.type(f.id, QStringLiteral("second local text\n"));
    f.promptFor("\xEF\xBB\xBF"
                "third\r\n");
    // 200 ms later is still within the same second, so both versions ask for the same stamp and
    // the second has to take the name ending in -2.
    f.w.externalChanges().chooseLoadExternal(moment.addMSecs(200));
    ASSERT_EQ(f.w.status().statusMessage(), "externalChange.loaded");

    const QString folder = QFileInfo(f.versions.snapshots(f.file()).result().value(0).fileURL.toLocalFile()).path();
    // The name with -2 is listed first because a hyphen sorts before a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{stamp + QStringLiteral("-2.md"), stamp + QStringLiteral(".md")}));
    EXPECT_EQ(f.keptVersions().size(), 2);
    EXPECT_TRUE(f.keptVersions().contains(QStringLiteral("line\nmine\n")));
    EXPECT_TRUE(f.keptVersions().contains(QStringLiteral("second local text\n")));

    // The same text kept again writes nothing.
    f.w.externalChanges().writeLocalVersionSnapshot(QStringLiteral("line\nmine\n"), f.file(), moment);
    EXPECT_EQ(f.keptVersions().size(), 2);
}

TEST(ExternalChangeResolution, AVersionThatCannotBeKeptStopsTheLoad)
{
    Resolution f;
    // The versions' folder cannot be made: a file stands where it would go.
    f.writeFile(QStringLiteral("blocked"), "a file\n");
    // The path runs through a plain file, so creating the folder fails whatever permissions the
    // test runs with.
    DocumentSnapshotStore blocked(f.root.filePath(QStringLiteral("blocked/Snapshots")), f.w.clock);
    f.w.saving().setDocumentSnapshotStore(&blocked);
    const DocumentSession before = f.tab(f.id);
    f.w.externalChanges().chooseLoadExternal(moment);
    // The order is copy, version, load. A failure at the second step is reported and the tab is
    // left exactly as it was, with its prompt still up.
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.snapshotFailed");
    EXPECT_TRUE(MarkdownWorkspaceEditingState::editingStatesEqual(f.tab(f.id).editingState, before.editingState));
    EXPECT_EQ(f.promptDocument(), f.id);
    // The copy written first stays.
    EXPECT_EQ(f.readFile(f.copyName(true)), before.editingState.session.buffer.snapshot().snapshotRawData());
    // This store is declared after the fixture and so destroyed before it; the workspace has to
    // let go of it first.
    f.w.saving().setDocumentSnapshotStore(nullptr);
}

} // namespace
} // namespace lumaroo
