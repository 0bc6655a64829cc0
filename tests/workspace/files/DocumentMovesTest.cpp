/*
 * Runs renames and moves of Markdown documents and checks that four things agree afterwards: the
 * files on disk, the URLs held by the tabs, the status or recovery text, and the records in the
 * pending-save journal. Most tests go through renameDocument, which receives only the destination,
 * so the source is chosen beforehand by making its tab active. A clean move that succeeds leaves
 * the journal empty, while a move that stops halfway or carries unsaved edits leaves records
 * behind. The last part starts this test program again as a child, kills it at a chosen stage of a
 * move and examines the files and records from the parent.
 */
#include "document/session/MarkdownFileURL.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <QProcess>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using test::SavingFixture;
using Kind = journal::RecordKind;

// Expected messages are looked up by key, so the assertions do not depend on the wording of a
// translation.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// URLs built from the fixture's root are brought into the same normal form as those in tabs and
// records, since two spellings of one path would otherwise compare as different.
QUrl standard(const QUrl& url)
{
    return standardizedFileURL(url);
}

// Two tabs of A/notes.md (with an image in A/notes.assets), the first one active.
struct MoveFixture : SavingFixture {
    QUuid first;
    QUuid second;

    MoveFixture()
    {
        writeFile("A/notes.assets/pic.png", "png");
        first = openFile(writeFile("A/notes.md", "# Notes\n\n![](notes.assets/pic.png)\n"));
        // Opening the same URL a second time through the fixture gives a second session, so every
        // move here has an inactive tab to carry along as well.
        second = openFile(url("A/notes.md"));
        w.tabs().setActiveSessionID(first);
    }

    // Builds the complete failure message around a reason. With an empty reason only the fixed
    // wording remains, which one test uses as a prefix.
    QString renameStatus(const QString& reason)
    {
        return w.localization.localizedFormat(QStringLiteral("status.renameFailed"), {reason});
    }
};

TEST(DocumentMoves, RenameInPlaceMovesBothTabsOnceCopiesNothingAndLeavesNoRecord)
{
    MoveFixture f;
    test::EnglishTexts english(f.w.localization);
    RecentMarkdownFile old;
    old.url = f.url("A/notes.md");
    RecentMarkdownFile other;
    other.url = f.url("other.md");
    // The document to be renamed starts in second place, so the check at the end can tell that its
    // entry also moves to the front.
    f.w.saving().setRecentFiles({other, old});

    f.w.documentOperations().renameDocument(f.url("A/essay.md"));

    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.renamedFile", {"essay.md"}));
    EXPECT_FALSE(QFile::exists(f.root.filePath("A/notes.md")));
    EXPECT_EQ(f.readFile("A/essay.md"), "# Notes\n\n![](notes.assets/pic.png)\n");
    // The tab's own URL and the URL inside its file snapshot are separate values and both have to
    // change, in the inactive tab too. The rename alone must not make a tab count as unsaved.
    for (const QUuid& id : {f.first, f.second}) {
        const DocumentSession tab = f.tab(id);
        EXPECT_EQ(tab.fileURL, standard(f.url("A/essay.md")));
        EXPECT_EQ(tab.editingState.session.fileSnapshot->url, standard(f.url("A/essay.md")));
        EXPECT_FALSE(tab.editingState.editingStateRequiresSave());
    }
    // Within the folder the asset folder keeps its name and the references keep working.
    EXPECT_TRUE(QFile::exists(f.root.filePath("A/notes.assets/pic.png")));
    EXPECT_FALSE(QFile::exists(f.root.filePath("A/essay.assets")));
    // Both names stay known for each tab: notes.assets, which the text still refers to, and
    // essay.assets, the default name that belongs to the new file name.
    for (const QUuid& id : {f.first, f.second})
        EXPECT_EQ(f.w.saving().historicalAssetDirectoryNames().value(id),
                  (QSet<QString>{"notes.assets", "essay.assets"}));

    // Two entries before and two after: the old URL is replaced, not joined by a new one. The size
    // is asserted because the lines below index into the list.
    ASSERT_EQ(f.w.saving().recentFiles().size(), 2);
    EXPECT_EQ(standard(f.w.saving().recentFiles()[0].url), standard(f.url("A/essay.md")));
    EXPECT_EQ(standard(f.w.saving().recentFiles()[1].url), standard(f.url("other.md")));
    // A finished move takes its records away and clears the running flag; a flag left set would
    // make the next move throw.
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_FALSE(f.w.fileOperations().isFileMoveInProgress());
}

TEST(DocumentMoves, MoveToAnotherFolderCopiesTheAssetFolderAndLeavesTheOriginal)
{
    MoveFixture f;
    QDir().mkpath(f.root.filePath("B"));
    f.w.documentOperations().renameDocument(f.url("B/notes.md"));

    EXPECT_EQ(f.readFile("B/notes.md"), "# Notes\n\n![](notes.assets/pic.png)\n");
    EXPECT_EQ(f.readFile("B/notes.assets/pic.png"), "png");
    EXPECT_EQ(f.readFile("A/notes.assets/pic.png"), "png");
    // The inactive tab is the one checked, because the active one is where the move started.
    EXPECT_EQ(f.tab(f.second).fileURL, standard(f.url("B/notes.md")));
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

TEST(DocumentMoves, DirtyMoveKeepsTheEditsUnsavedAndTheRecordsForRecovery)
{
    MoveFixture f;
    // Both tabs receive the same unsaved text, so there is one version of the edits to carry
    // through the move.
    f.type(f.first, "# Notes\n\nedited\n");
    f.type(f.second, "# Notes\n\nedited\n");
    QDir().mkpath(f.root.filePath("B"));

    f.w.documentOperations().renameDocument(f.url("B/notes.md"));

    EXPECT_EQ(f.readFile("B/notes.md"), "# Notes\n\n![](notes.assets/pic.png)\n") << "a move writes no text";
    EXPECT_EQ(f.tab(f.first).fileURL, standard(f.url("B/notes.md")));
    EXPECT_EQ(f.tab(f.first).text(), "# Notes\n\nedited\n");
    EXPECT_TRUE(f.tab(f.first).editingState.editingStateRequiresSave());
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), text("file.move.dirtySnapshotRetained"));
    // A clean move ends with no records. Here both stay, since the edited text is in the tabs but
    // not yet in any saved file.
    EXPECT_EQ(f.journalRecords(), (QList<Kind>{Kind::moveLocation, Kind::moveAttempt}));
}

TEST(DocumentMoves, FileChangedOnDiskKeepsTheAttemptAndTheTabs)
{
    MoveFixture f;
    test::EnglishTexts english(f.w.localization);
    // The file is rewritten after the tabs loaded it, so its bytes no longer match the snapshot
    // they hold.
    f.writeFile("A/notes.md", "changed by another program\n");
    QDir().mkpath(f.root.filePath("B"));

    f.w.documentOperations().renameDocument(f.url("B/notes.md"));

    EXPECT_EQ(f.w.status().statusMessage(), f.renameStatus(text("file.save.conflict")));
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), text("file.move.recoveryRetained"));
    // The lone attempt record shows that the move stopped before the location was recorded, the
    // same state as the "attempt" stage of the crash test.
    EXPECT_EQ(f.journalRecords(), QList<Kind>{Kind::moveAttempt});
    EXPECT_EQ(f.readFile("A/notes.md"), "changed by another program\n");
    EXPECT_FALSE(QFile::exists(f.root.filePath("B/notes.md")));
    EXPECT_EQ(f.tab(f.first).fileURL, standard(f.url("A/notes.md")));
    EXPECT_FALSE(f.tab(f.first).editingState.session.needsDiskReconciliation);
    EXPECT_FALSE(f.w.fileOperations().isFileMoveInProgress());
}

TEST(DocumentMoves, AnAssetFolderAlreadyAtTheDestinationRenamesNothing)
{
    MoveFixture f;
    test::EnglishTexts english(f.w.localization);
    // The destination already has a folder of the name that would be copied. Merging into it would
    // mix two documents' images, so the whole move has to stop.
    f.writeFile("B/notes.assets/theirs.png", "theirs");

    f.w.documentOperations().renameDocument(f.url("B/notes.md"));

    EXPECT_EQ(f.readFile("A/notes.md"), "# Notes\n\n![](notes.assets/pic.png)\n");
    EXPECT_FALSE(QFile::exists(f.root.filePath("B/notes.md")));
    EXPECT_FALSE(QFile::exists(f.root.filePath("B/notes.assets/pic.png")));
    // Only the beginning is compared because the reason that follows is not fixed here; the full
    // message is printed if the check fails.
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(f.renameStatus({}))) << f.w.status().statusMessage().toStdString();
    // Both records exist although the document never moved, so the location is recorded before the
    // folder collision ends the move.
    EXPECT_EQ(f.journalRecords(), (QList<Kind>{Kind::moveLocation, Kind::moveAttempt}));
    EXPECT_EQ(f.tab(f.first).fileURL, standard(f.url("A/notes.md")));
    EXPECT_FALSE(f.tab(f.first).editingState.session.needsDiskReconciliation) << "nothing moved, nothing in doubt";
}

TEST(DocumentMoves, TheSameFileOpenThroughALinkedFolderRefusesTheMoveWithNothingJournalled)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    f.writeFile("A/notes.md", "# Notes\n");
    // The link makes linked/notes.md and A/notes.md two URLs of one file. Renaming it through one
    // URL would leave the other tab on a name that no longer exists.
    ASSERT_TRUE(QFile::link(f.root.filePath("A"), f.root.filePath("linked")));
    f.openFile(f.url("linked/notes.md"));
    const QUuid real = f.openFile(f.url("A/notes.md"));
    f.w.tabs().setActiveSessionID(real);

    f.w.documentOperations().renameDocument(f.url("A/essay.md"));

    EXPECT_EQ(f.w.status().statusMessage(),
              f.w.localization.localizedFormat("status.renameFailed", {text("file.move.ownerMismatch")}));
    EXPECT_TRUE(QFile::exists(f.root.filePath("A/notes.md")));
    // An empty journal shows that the refusal comes before the attempt is recorded.
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

TEST(DocumentMoves, RenameRefusalsChangeNothing)
{
    MoveFixture f;
    f.writeFile("A/taken.md", "x");
    f.w.documentOperations().renameDocument(f.url("A/taken.md"));
    EXPECT_EQ(f.w.status().statusMessage(), text("status.renameTargetExists"));

    // A move that is already running refuses a second one before anything is journalled.
    f.w.fileOperations().setIsFileMoveInProgress(true);
    // The file operation is called directly because it reports the refusal by throwing, whereas
    // renameDocument turns failures into status text.
    EXPECT_THROW(f.w.fileOperations().moveDocumentFile(f.url("A/notes.md"), f.url("A/other.md")),
                 MarkdownEditingSessionError);
    f.w.fileOperations().setIsFileMoveInProgress(false);
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_TRUE(QFile::exists(f.root.filePath("A/notes.md")));
}

TEST(DocumentMoves, RetargetingWithoutContentOnlyPassesWhenNoTabShowsTheFile)
{
    MoveFixture f;
    // No content is passed in either call. With no tab on A/none.md there is nothing to retarget
    // and the answer is true; A/notes.md has two tabs, so the missing content makes it false.
    EXPECT_TRUE(f.w.fileOperations().retargetSessionsAfterMove(f.url("A/none.md"), f.url("B/none.md"), std::nullopt));
    EXPECT_FALSE(
        f.w.fileOperations().retargetSessionsAfterMove(f.url("A/notes.md"), f.url("B/notes.md"), std::nullopt));
}

TEST(DocumentMoves, AnUnopenedDocumentCarriesItsDefaultAndReferencedFoldersOnly)
{
    SavingFixture f;
    // Three kinds of reference: a folder beside the document ending in .assets, a folder beside it
    // without that ending, and an .assets folder outside the document's folder. Only the first
    // kind is carried.
    f.writeFile("A/notes.md", "![](shared.assets/a.png) ![](plain/b.png) ![](../up.assets/c.png)\n");
    f.writeFile("A/shared.assets/a.png", "a");
    f.writeFile("A/plain/b.png", "b");
    f.writeFile("up.assets/c.png", "c");
    const QList<QUrl> folders = f.w.fileOperations().assetDirectoriesForMove(
        f.url("A/notes.md"), f.url("B/notes.md"), std::nullopt, QString::fromUtf8(f.readFile("A/notes.md")));
    // Sources and destinations alternate in one flat list: entries 0 and 1 are the default folder,
    // 2 and 3 the referenced one. The default pair is listed even though A/notes.assets was never
    // created here.
    EXPECT_EQ(folders, (QList<QUrl>{standard(f.url("A/notes.assets")), standard(f.url("B/notes.assets")),
                                    standard(f.url("A/shared.assets")), standard(f.url("B/shared.assets"))}));

    QDir().mkpath(f.root.filePath("B"));
    const auto moved = f.w.fileOperations().moveDocumentFile(f.url("A/notes.md"), f.url("B/notes.md"));
    EXPECT_EQ(moved.receipt.resultingSnapshot.url, standard(f.url("B/notes.md")));
    EXPECT_EQ(f.readFile("B/shared.assets/a.png"), "a");
    EXPECT_FALSE(QFile::exists(f.root.filePath("B/plain")));
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

// ---- A process killed in the middle of a move ----

const char* const crashStageVariable = "LUMAROO_MOVE_CRASH_STAGE";
// Holds the folder that contains A and B; the child builds its source and destination from it.
const char* const crashFolderVariable = "LUMAROO_MOVE_CRASH_FOLDER";
// Holds the parent's data home, which the child adopts so that the parent can read the records it
// leaves.
const char* const crashDataVariable = "LUMAROO_MOVE_CRASH_DATA_HOME";
const char* const stageMarker = "LUMAROO-MOVE-STAGE-REACHED";

// Tells the parent that the stage is reached and waits to be killed.
[[noreturn]] void awaitKill()
{
    std::fputs(stageMarker, stdout);
    std::fputs("\n", stdout);
    // Standard output is a pipe in the child and therefore buffered. Without the flush the parent
    // would never see the marker, because the process does not exit by itself.
    std::fflush(stdout);
    // pause returns after a handled signal, so the loop is what keeps the promise of never
    // returning.
    for (;;)
        ::pause();
}

// The child: moves A/notes.md (open in a tab) to B/notes.md and stops at the stage it was given.
TEST(DocumentMoveCrashChild, MovesUntilKilled)
{
    const QByteArray stage = qgetenv(crashStageVariable);
    // In an ordinary run of all tests the variable is unset and the test is skipped; otherwise it
    // would wait forever for a kill.
    if (stage.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the crash test";
    // Set before the workspace fixture is built, so that code run by its constructor already sees
    // the parent's directory.
    qputenv("XDG_DATA_HOME", qgetenv(crashDataVariable));
    const QString folder = QString::fromLocal8Bit(qgetenv(crashFolderVariable));
    test::WorkspaceFixture w;
    const QUrl source = QUrl::fromLocalFile(folder + "/A/notes.md");
    const DocumentSession tab =
        DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(source), std::nullopt, std::nullopt, {});
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    if (stage == "attempt")
        w.fileOperations().setFileMoveAttemptRecordedProbe([] { awaitKill(); });
    const bool afterRename = stage == "rename";
    // The replaced move step stops on one side of the real rename or the other. For "location" it
    // waits with the file still in A; for "rename" it moves the file first and then waits. For
    // "attempt" it is not reached, because the probe above has already blocked.
    w.fileOperations().setDocumentMoveStore(
        MarkdownFileStore(&MarkdownFileStore::writeFileAtomically, [afterRename](const QUrl& from, const QUrl& to) {
            if (afterRename)
                MarkdownFileStore::moveFileWithoutReplacing(from, to);
            awaitKill();
        }));
    w.documentOperations().renameDocument(QUrl::fromLocalFile(folder + "/B/notes.md"));
    FAIL() << "the move ended without reaching its stage";
}

TEST(DocumentMoveCrash, AKilledMoveLeavesTheDocumentInOnePlaceAndRecordsThatNameIt)
{
    struct Case {
        const char* stage;
        bool atDestination;
        // Expected kinds in the order in which the inventory returns them, so moveLocation stands
        // before moveAttempt.
        QList<Kind> records;
    };
    const QList<Case> cases{
        {"attempt", false, {Kind::moveAttempt}},
        {"location", false, {Kind::moveLocation, Kind::moveAttempt}},
        {"rename", true, {Kind::moveLocation, Kind::moveAttempt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Each stage gets a new fixture, because the record list is compared exactly and leftovers
        // of an earlier stage would spoil it.
        SavingFixture f;
        f.writeFile("A/notes.md", "# Notes\n");
        f.writeFile("A/notes.assets/pic.png", "png");
        QDir().mkpath(f.root.filePath("B"));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(crashStageVariable, c.stage);
        environment.insert(crashFolderVariable, f.root.path());
        environment.insert(crashDataVariable, qEnvironmentVariable("XDG_DATA_HOME"));
        child.setProcessEnvironment(environment);
        // Runs this same executable, narrowed to the one child test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DocumentMoveCrashChild.MovesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        // The marker can arrive in pieces or after other test output, so everything read is
        // collected and searched as a whole. The loop also ends if the child exits early, and the
        // assertion below then prints what it said.
        while (!output.contains(stageMarker) && child.state() == QProcess::Running) {
            child.waitForReadyRead(60000);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains(stageMarker)) << output.toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL cannot be handled, so no destructor in the child tidies up and the disk stays as
        // it was at that stage. The files are read only once the process is gone.
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const bool atSource = QFile::exists(f.root.filePath("A/notes.md"));
        const bool atDestination = QFile::exists(f.root.filePath("B/notes.md"));
        EXPECT_NE(atSource, atDestination) << "exactly one of its two places";
        EXPECT_EQ(atDestination, c.atDestination);
        EXPECT_EQ(f.readFile(c.atDestination ? "B/notes.md" : "A/notes.md"), "# Notes\n");

        const journal::Inventory inventory = SavingFixture::makeJournal().inventory();
        QList<Kind> kinds;
        for (const journal::RecordSnapshot& record : inventory.records) {
            kinds.append(record.kind);
            // An attempt record holds the move entry directly, while a location record wraps it. A
            // record with neither would make value() throw and fail the test.
            const journal::MoveEntry& entry =
                record.moveEntry ? *record.moveEntry : record.moveLocation.value().attempt;
            // Each record by itself must name both places and the document's bytes, whichever
            // stage was reached.
            EXPECT_EQ(entry.sourceBaseline.url, standard(f.url("A/notes.md")));
            EXPECT_EQ(entry.destinationURL, standard(f.url("B/notes.md")));
            EXPECT_EQ(entry.attemptedData, "# Notes\n");
        }
        EXPECT_EQ(kinds, c.records);
    }
}

} // namespace
} // namespace lumaroo
