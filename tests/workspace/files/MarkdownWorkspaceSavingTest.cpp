/*
 * Follows saves from the command to the finished write and checks the places that have to agree
 * afterwards: the file, the tab's editing state, the journal and the status message. A save is
 * first recorded in the journal and marked as pending in its tab, then written in the background;
 * finishWrites lets that work end, so results are read after it. A successful save clears the
 * pending mark and the record, and so does a failure that replaced nothing, though the text then
 * stays unsaved. When the tab cannot take the receipt of a save, an attempt record remains for
 * recovery.
 */
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileIO.h"
#include "persistence/journal/JournalError.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SavingFixture;
using Kind = journal::RecordKind;

// Takes the expected text from the same table as the workspace does, so a reworded message does
// not break the tests.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// A failed save shows its reason inside a surrounding sentence; this builds the whole status
// message from the reason.
QString saveFailed(test::WorkspaceFixture& w, const QString& message)
{
    return w.localization.localizedFormat(QStringLiteral("status.saveFailed"), {message});
}

// The file begins with a byte-order mark and uses CRLF, while the typed text has neither. Writing
// the tab's text as it stands would lose both.
TEST(Saving, SavingItsOwnFileWritesTheTextAndLeavesNoJournalRecord)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("note.md", "\xEF\xBB\xBF# Note\r\nold\r\n"));
    f.type(id, "# Note\nnew\n");

    f.w.documentSaves().saveCommand();
    // Nothing has ended yet: the command returns with the save under way, which the status and the
    // tab's pending mark both show.
    EXPECT_EQ(f.w.status().statusMessage(), text("file.save.pending"));
    EXPECT_TRUE(f.tab(id).editingState.session.pendingSave);

    // The file, the journal and the final status are settled only after this.
    f.finishWrites();
    // The byte-order mark and the file's line endings are kept.
    EXPECT_EQ(f.readFile("note.md"), "\xEF\xBB\xBF# Note\r\nnew\r\n");
    const DocumentSession saved = f.tab(id);
    EXPECT_FALSE(saved.editingState.editingStateRequiresSave());
    EXPECT_FALSE(saved.editingState.session.pendingSave);
    EXPECT_TRUE(f.journalRecords().isEmpty());
    // The message goes on with the time of the save, so just its beginning is compared.
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Saved note.md at ")))
        << f.w.status().statusMessage().toStdString();
    ASSERT_FALSE(f.w.saving().recentFiles().isEmpty());
    EXPECT_EQ(standardizedFileURL(f.w.saving().recentFiles().first().url), standardizedFileURL(f.url("note.md")));
}

// A tab without a file cannot be saved until a place has been chosen. After the write the tab
// keeps its id but gains the file's URL, title and bookmark.
TEST(Saving, SaveOfAnUntitledTabAsksWhereAndMovesTheTabToTheNewFile)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openUntitled("# Plan\n\nsteps\n");
    // Queued before the command, because the panel is asked for its answer while the command runs.
    f.w.dialogs.saveLocationAnswers.push_back(f.url("folder/plan.md"));
    QDir().mkpath(f.root.filePath("folder"));

    f.w.documentSaves().saveCommand();
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 1);
    const Dialogs::SaveLocationChoice& panel = f.w.dialogs.saveLocationChoices.first();
    EXPECT_EQ(panel.proposedName, QStringLiteral("Untitled.md"));
    // No file and no project: the home folder, not wherever the program was started from.
    EXPECT_EQ(panel.startingFolder, QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_EQ(panel.allowedSuffixes, (QStringList{"md", "markdown", "txt"}));

    f.finishWrites();
    EXPECT_EQ(f.readFile("folder/plan.md"), "# Plan\n\nsteps\n");
    const DocumentSession saved = f.tab(id);
    // The tab holds the standardized form of the URL, so the expected value is standardized too.
    EXPECT_EQ(saved.fileURL, standardizedFileURL(f.url("folder/plan.md")));
    EXPECT_EQ(f.w.tabs().tabTitle(saved), QStringLiteral("plan"));
    EXPECT_FALSE(saved.editingState.editingStateRequiresSave());
    EXPECT_TRUE(saved.fileBookmarkData);
    ASSERT_FALSE(f.w.saving().recentFiles().isEmpty());
    EXPECT_EQ(standardizedFileURL(f.w.saving().recentFiles().first().url),
              standardizedFileURL(f.url("folder/plan.md")));
    EXPECT_TRUE(f.journalRecords().isEmpty());

    // Once it has a file, Save As proposes its folder and name.
    f.w.documentSaves().saveAsCommand();
    // No second answer is queued, as the test looks only at what the panel was offered.
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 2);
    EXPECT_EQ(f.w.dialogs.saveLocationChoices[1].proposedName, QStringLiteral("plan.md"));
    EXPECT_EQ(f.w.dialogs.saveLocationChoices[1].startingFolder, f.url("folder"));
}

// Covers a change that comes too late for the save's first look at the destination. The other
// program's text must survive, and the tab must not move to a file that does not hold its text.
TEST(Saving, SaveAsOntoAFileChangedAfterItWasReadFailsAndKeepsTheTabOnItsFile)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "mine\n");
    f.writeFile("b.md", "b\n");
    // Another program writes b.md between the save's read of it and the rename into place.
    const QString other = f.root.filePath("b.md");
    MarkdownFileStore::Probe probe;
    // The path is captured by value, since the probe is called later, from within the write.
    probe.afterWrite = [other] {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs\n");
    };
    // Has to be in place before the save starts, so that its write goes through the probe.
    f.useWrite(MarkdownFileStore::probedWriteAtomically(probe));

    f.w.documentSaves().saveDocument(f.url("b.md"), std::nullopt, true);
    f.finishWrites();

    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, text("file.save.conflict")));
    EXPECT_EQ(f.readFile("b.md"), "theirs\n");
    const DocumentSession after = f.tab(id);
    EXPECT_EQ(after.fileURL, standardizedFileURL(f.url("a.md")));
    EXPECT_TRUE(after.editingState.editingStateRequiresSave());
    EXPECT_FALSE(after.editingState.session.pendingSave);
    // Refused at the last look, the save wrote nothing: the tab holds all of it, and no record is kept.
    EXPECT_FALSE(f.w.status().fileRecoveryNotice());
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

// The second command comes before finishWrites, while the first save is still pending.
TEST(Saving, ASecondSaveWhileTheFirstRunsIsRefusedAndTheFirstCompletes)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "b\n");
    f.w.documentSaves().saveCommand();
    f.w.documentSaves().saveCommand();
    // The same text as the plain notice of a running save, but inside the sentence for a failed
    // one: this is the second save being refused, not the first being announced.
    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, text("file.save.pending")));

    f.finishWrites();
    EXPECT_EQ(f.readFile("a.md"), "b\n");
    // The end of the first save replaces the refusal in the status message.
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Saved a.md")));
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

// A recovery and a move each block saving on their own, for the command as well as for background
// saves.
TEST(Saving, NoSaveStartsWhileARecoveryOrAMoveRuns)
{
    SavingFixture f;
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "b\n");
    for (const bool recovery : {true, false}) {
        // One flag is on and the other off in each round: with recovery true the move flag is
        // false, and the second round swaps them. A check that needed both flags would fail here.
        f.w.fileOperations().setIsFileRecoveryBusy(recovery);
        f.w.fileOperations().setIsFileMoveInProgress(!recovery);
        f.w.documentSaves().saveCommand();
        EXPECT_EQ(f.w.status().statusMessage(), "file.recovery.error.busy");
        // Nor does a background save: it is refused before it reaches the journal.
        f.w.documentSaves().saveDocumentInBackground(id, false, false);
        // Gives a write that was wrongly started the chance to reach the file, so that the checks
        // below would notice it.
        f.finishWrites();
    }
    EXPECT_FALSE(f.tab(id).editingState.session.pendingSave);
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_EQ(f.readFile("a.md"), "a\n");
}

// Closing the tab does not call back a write that has begun. The file gets the new text, but no
// tab is left to take the receipt, so the save is reported as failed and its record stays.
TEST(Saving, ATabClosedDuringItsWriteLeavesTheAttemptRecord)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "b\n");
    f.w.documentSaves().saveCommand();
    f.w.tabs().setSessions({});

    f.finishWrites();
    EXPECT_EQ(f.readFile("a.md"), "b\n");
    const MarkdownEditingSessionError invalid(MarkdownEditingSessionError::Case::invalidSaveReceipt);
    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, QString::fromUtf8(invalid.what())));
    EXPECT_EQ(f.journalRecords(), QList<Kind>{Kind::attempt});
}

// A refusal that replaced nothing must leave the tab as it was before the command: unsaved, not
// pending and free to be saved again.
TEST(Saving, AWriteTheFolderRefusesKeepsTheTextUnsavedAndNoRecordOfWhatItNeverWrote)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "b\n");
    *f.refuseWrites = true;

    f.w.documentSaves().saveCommand();
    f.finishWrites();

    EXPECT_EQ(f.readFile("a.md"), "a\n");
    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, text("file.save.accessDeniedMac")));
    const DocumentSession after = f.tab(id);
    EXPECT_TRUE(after.editingState.editingStateRequiresSave());
    EXPECT_FALSE(after.editingState.session.pendingSave);
    // The refused write replaced nothing: the file is as the tab read it, and nothing needs review.
    EXPECT_FALSE(after.editingState.session.needsDiskReconciliation);
    // Nor is anything kept for recovery: the tab holds every byte of it.
    EXPECT_FALSE(f.w.status().fileRecoveryNotice());
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

// A conflict found while saving blocks later saves too, until the difference between the file and
// the tab has been reviewed.
TEST(Saving, AFailedSaveThatLeftTheFileChangedWaitsForReview)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "b\n");
    // Changed after the tab read it, so the file no longer matches what the tab's edits are based
    // on.
    f.writeFile("a.md", "theirs\n");

    f.w.documentSaves().saveCommand();
    f.finishWrites();
    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, text("file.save.conflict")));
    EXPECT_TRUE(f.tab(id).editingState.session.needsDiskReconciliation);
    f.w.documentSaves().saveCommand();
    // Read before finishWrites: the second save is refused at once for want of a review, without
    // another comparison with the file. The text in the file is checked after the wait, to show
    // that neither save wrote.
    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, text("file.save.reviewRequired")));
    f.finishWrites();
    EXPECT_EQ(f.readFile("a.md"), "theirs\n");
}

// The record has to exist before the file is touched, since recovery depends on it. If the journal
// cannot take it, the save ends there.
TEST(Saving, AJournalThatRefusesTheRecordStartsNoWrite)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    f.type(id, "b\n");
    const QString journalFolder = MarkdownPendingSaveJournal::defaultDirectory().toLocalFile();
    // Made by hand, so that its mode can be set before the save uses it.
    QDir().mkpath(journalFolder);
    ::chmod(QFile::encodeName(journalFolder).constData(), 0755); // not private: the journal refuses it

    f.w.documentSaves().saveCommand();
    f.finishWrites();
    ::chmod(QFile::encodeName(journalFolder).constData(), 0700);

    const QString journalText =
        f.w.localization.localizedFormat(QStringLiteral("file.recovery.error.permissions"), {journalFolder});
    EXPECT_EQ(f.w.status().statusMessage(), saveFailed(f.w, journalText));
    // The notice carries the journal's reason alone, whereas the status wraps it in the sentence
    // for a failed save.
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), journalText);
    EXPECT_FALSE(f.tab(id).editingState.session.pendingSave);
    // Shows that the write was never called, which an unchanged file alone would not prove.
    EXPECT_EQ(*f.writeCount, 0);
    EXPECT_EQ(f.readFile("a.md"), "a\n");
}

// A receipt that does not fit its request must be refused without leaving the tab locked behind a
// save that can no longer end.
TEST(Saving, AReceiptTheTabRefusesLeavesNoPendingSaveBehind)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openUntitled("draft\n");
    // Starts the save directly instead of by command, because the test needs the request to build
    // a receipt for it.
    const MarkdownSaveRequest request = f.w.documentSaves().journalAndStartSave(id, f.url("new.md"), std::nullopt);
    MarkdownFileSaveReceipt forged;
    forged.requestID = request.id;
    forged.documentID = request.documentID;
    // Everything else is copied from the request, so the revision is the one thing to refuse: for
    // a request of revision 4 the receipt would claim 5.
    forged.revision = request.revision + 1; // answers another revision
    forged.requestedURL = request.destination;
    forged.result.snapshot = MarkdownFileStore::makeFileSnapshot(request.destination, "draft\n");

    EXPECT_THROW(f.w.documentSaves().applySaveReceiptToSession(request, forged, std::nullopt, {}),
                 MarkdownEditingSessionError);
    // The exception reaches the caller, yet the pending mark is already gone. The record and the
    // notice stay, as the tab has not confirmed what was written.
    EXPECT_FALSE(f.tab(id).editingState.session.pendingSave);
    EXPECT_EQ(f.w.status().fileRecoveryNotice(), text("file.recovery.retained"));
    EXPECT_EQ(f.journalRecords(), QList<Kind>{Kind::attempt});

    // Nothing stays blocked: the next save runs.
    f.w.documentSaves().saveDocument(f.url("new.md"), std::nullopt, false);
    f.finishWrites();
    EXPECT_EQ(f.readFile("new.md"), "draft\n");
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Saved new.md")));
}

// No string table is set up, so a message comes out as its key and the cases can name keys
// directly.
TEST(Saving, FailuresReadAsTheirTexts)
{
    test::WorkspaceFixture w;
    using Store = MarkdownFileStoreError::Case;
    using Session = MarkdownEditingSessionError::Case;
    // Pairs a failure with the message it must give. Several failures share one: a refused access
    // reads the same whether it comes from the store, from EPERM, or from an EACCES underneath an
    // EIO, so the inner error has to be looked at as well. For a missing destination the message
    // is the error's own what() text.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {std::make_exception_ptr(MarkdownFileStoreError(Store::externalChange)), "file.save.conflict"},
        {std::make_exception_ptr(MarkdownFileStoreError(Store::destinationAlreadyExists)),
         "file.save.destinationChanged"},
        {std::make_exception_ptr(MarkdownFileStoreError(Store::baselineUnavailable)), "file.save.baselineUnavailable"},
        {std::make_exception_ptr(MarkdownFileStoreError(Store::accessDenied)), "file.save.accessDeniedMac"},
        {std::make_exception_ptr(FileSystemError(EPERM, "/x")), "file.save.accessDeniedMac"},
        {std::make_exception_ptr(FileSystemError(EIO, "/x", std::make_exception_ptr(FileSystemError(EACCES, "/x")))),
         "file.save.accessDeniedMac"},
        {std::make_exception_ptr(MarkdownEditingSessionError(Session::saveInProgress)), "file.save.pending"},
        {std::make_exception_ptr(MarkdownEditingSessionError(Session::needsDiskReconciliation)),
         "file.save.reviewRequired"},
        {std::make_exception_ptr(MarkdownEditingSessionError(Session::baselineBelongsToAnotherFile)),
         "file.move.ownerMismatch"},
        {std::make_exception_ptr(MarkdownEditingSessionError(Session::missingDestination)),
         QString::fromUtf8(MarkdownEditingSessionError(Session::missingDestination).what())},
        // A failing call is told by its reason in the user's language, not the system's English.
        {std::make_exception_ptr(FileSystemError(ENOSPC, "/x")), "file.error.diskFull"},
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(w.documentSaves().saveFailureMessage(error), expected) << expected.toStdString();

    // A journal error also becomes the recovery notice.
    EXPECT_EQ(
        w.documentSaves().saveFailureMessage(std::make_exception_ptr(JournalError(JournalError::Kind::staleRecord))),
        "file.recovery.error.changed");
    // The notice is the second effect of the call above, which gives back the message and sets the
    // notice in one go.
    EXPECT_EQ(w.status().fileRecoveryNotice(), "file.recovery.error.changed");
}

} // namespace
} // namespace lumaroo
