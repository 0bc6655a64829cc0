/*
 * Follows a quit from the termination request to the answer it gives back. Changed file tabs are
 * saved first, then the history is written, and the reply comes after that; the tests move this
 * along with finishWrites and then finishHistory. Failures come from refuseWrites, from a hook
 * that throws during the history write, or from files deleted on disk. Dialog answers are queued
 * before the request, as button indexes used up in order. A forced termination takes a shorter
 * path, which stores everything before it returns and touches no document file.
 */
#include "document/session/MarkdownFileStoreError.h"
#include "persistence/history/HistoryStoreError.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/HistoryFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// The answers a quit got, in order.
struct Replies {
    // A list rather than a flag, so a second reply to the same request shows up as an extra entry.
    QList<bool> values;
    std::function<void(bool)> collector()
    {
        // The callback points back at this object, which must stay in place until the reply has
        // come.
        return [this](bool reply) { values.append(reply); };
    }
};

TEST(Quit, CleanTabsTerminateAfterTheirHistoryIsWritten)
{
    test::HistoryFixture f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    EXPECT_TRUE(f.w.history().isFinishingTerminationHistory());
    // Nothing needs saving, so the quit is already at its history stage, but the reply waits until
    // that is written.
    EXPECT_TRUE(replies.values.isEmpty());
    f.finishHistory();
    EXPECT_EQ(replies.values, (QList<bool>{true}));
    EXPECT_TRUE(f.w.history().hasConfirmedTerminationHistory());
    EXPECT_FALSE(f.w.saving().terminationSaveCompletion());
    // A clean tab causes no file write, yet its contents still get a history record.
    EXPECT_EQ(f.writeCount->load(), 0);
    EXPECT_TRUE(f.latestRecord(f.persistenceID(id)));
}

TEST(Quit, ADirtyFileTabIsSavedFirstAndAnUntitledOneOnlyKeptAsADraft)
{
    test::HistoryFixture f;
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    f.type(file, QStringLiteral("a\nsaved"));
    const QUuid untitled = f.openUntitled(QStringLiteral("draft"));
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    // Only the file tab is waited for. The untitled one has no file to be written to and must not
    // hold up the quit.
    EXPECT_EQ(f.w.saving().terminationSaveDocumentIDs(), (QSet<QUuid>{file}));
    f.finishWrites();
    f.finishHistory();
    EXPECT_EQ(replies.values, (QList<bool>{true}));
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "a\nsaved");
    // The file tab needs no draft once its text is on disk, so the untitled one is all that
    // remains.
    const QList<AutosavedSessionDraft> drafts = f.w.drafts().loadAutosavedSessionDrafts();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts.first().text, "draft");
    EXPECT_TRUE(f.latestRecord(f.persistenceID(untitled)));
}

TEST(Quit, TypingDuringTheSaveCancels)
{
    test::HistoryFixture f;
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    f.type(file, QStringLiteral("a\nb"));
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    // The save began with “a\nb”, so it does not contain the “c” typed now. Quitting once it is
    // done would lose that letter, hence the reply false even though the write itself succeeds.
    f.type(file, QStringLiteral("a\nbc"));
    f.finishWrites();
    f.finishHistory();
    EXPECT_EQ(replies.values, (QList<bool>{false}));
    EXPECT_FALSE(f.w.history().hasConfirmedTerminationHistory());
    EXPECT_FALSE(f.w.saving().terminationSaveCompletion());
}

TEST(Quit, ASecondRequestIsAnsweredCancelAndTheFirstGoesOn)
{
    test::HistoryFixture f;
    f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    Replies first;
    Replies second;
    f.w->handleApplicationShouldTerminate(first.collector());
    f.w->handleApplicationShouldTerminate(second.collector());
    // The second request is answered within the call, before the history is finished, and its
    // callback does not take the place of the first one.
    EXPECT_EQ(second.values, (QList<bool>{false}));
    f.finishHistory();
    EXPECT_EQ(first.values, (QList<bool>{true}));
}

TEST(Quit, BusyOperationsRefuseTheQuit)
{
    test::HistoryFixture f;
    f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    // Each case switches one operation on or off through set and names the status message that
    // explains the refusal.
    struct Case {
        std::function<void(MarkdownWorkspace&, bool)> set;
        const char* status;
    };
    const std::vector<Case> cases{
        {[](MarkdownWorkspace& w, bool on) { w.fileOperations().setIsFileMoveInProgress(on); }, "file.move.pending"},
        {[](MarkdownWorkspace& w, bool on) { w.fileOperations().setIsFileRecoveryBusy(on); },
         "file.recovery.error.busy"},
    };
    for (const Case& c : cases) {
        c.set(*f.w, true);
        Replies replies;
        f.w->handleApplicationShouldTerminate(replies.collector());
        // No writes or history are finished here, so the refusal has to come within the call
        // itself.
        EXPECT_EQ(replies.values, (QList<bool>{false}));
        EXPECT_EQ(f.w.status().statusMessage(), c.status);
        // Switched off again, so that the next case is refused for its own reason.
        c.set(*f.w, false);
    }
}

TEST(Quit, AFailedSaveCancelsTheQuit)
{
    test::HistoryFixture f;
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    f.type(file, QStringLiteral("a\nb"));
    *f.refuseWrites = true;
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    f.finishWrites();
    f.finishHistory();
    *f.refuseWrites = false;
    EXPECT_EQ(replies.values, (QList<bool>{false}));
    // Only the beginning is compared; the full message is printed when the check fails.
    EXPECT_TRUE(f.w.status().statusMessage().startsWith("status.autoSaveFailed")) << f.w.status().statusMessage().toStdString();
    // The refused write leaves the old contents in place, so the typed text exists only in the
    // tab.
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "a\n");
    // No retry is waiting from the quit-time save.
    EXPECT_FALSE(f.w.saving().autoSaveRetryTask().isPending());
}

TEST(Quit, AFailedHistoryWriteWithOnlyDraftsAtRiskOffersToSaveThemAndQuit)
{
    test::HistoryFixture f;
    // Throws just before the history would be published, so each attempt that gets that far fails
    // and the quit has to ask what to do.
    f.w.history().setHistoryStoreWriteHook([](HistoryWriteStage stage) {
        if (stage == HistoryWriteStage::beforePublish)
            throw HistoryStoreError(HistoryStoreError::Kind::storageLimit);
    });
    f.openFile(f.writeFile(QStringLiteral("clean.md"), "clean\n"));
    f.openUntitled(QStringLiteral("first"));
    f.openUntitled(QStringLiteral("second"));
    const QString folder = f.root.filePath(QStringLiteral("exports"));
    QDir().mkpath(folder);
    // The first request for a folder is cancelled and the second gets one. takeFirst needs an
    // entry to take, so the list must cover each time the panel is shown.
    QList<std::optional<QUrl>> folders{std::nullopt, QUrl::fromLocalFile(folder)};
    f.w.history().setHistoryFailureDirectoryPicker([&folders] { return folders.takeFirst(); });
    // Button 2 saves the drafts and quits. It is chosen twice because cancelling the folder panel
    // leads back to the question.
    f.w.dialogs.alertAnswers = {2, 2};

    test::HistoryLogCapture log;
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    f.finishHistory();

    // The folder panel was cancelled once, so the question came twice.
    ASSERT_EQ(f.w.dialogs.alerts.size(), 2);
    const Dialogs::Alert& alert = f.w.dialogs.alerts.first();
    EXPECT_EQ(alert.informativeText, "history.persistence.failureDecision.quitNeedsSavedDraftMessage\n\n"
                                     "history.persistence.failureKind.storageLimit");
    EXPECT_EQ(alert.buttons.last(), "history.persistence.failureDecision.saveDraftsAndQuit");
    EXPECT_EQ(replies.values, (QList<bool>{true}));
    // One file for each untitled tab; clean.md is already on disk and is not exported.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    // The count is logged in clear, the place they were saved to only as private.
    EXPECT_TRUE(log.lines().contains("saved 2 unsaved drafts before quit: <private>"));
}

TEST(Quit, AFailedHistoryWriteWithUnsavedFileChangesOffersNoWayOut)
{
    test::HistoryFixture f;
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    f.w.history().setHistoryStoreWriteHook([](HistoryWriteStage stage) {
        if (stage == HistoryWriteStage::beforePublish)
            throw HistoryStoreError(HistoryStoreError::Kind::storageLimit);
    });
    // Button 0 cancels, which is why the reply is false although the tab is clean and quitting was
    // on offer.
    f.w.dialogs.alertAnswers = {0};
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    f.finishHistory();
    EXPECT_EQ(replies.values, (QList<bool>{false}));
    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    // Everything on disk: quitting without history loses nothing.
    EXPECT_EQ(f.w.dialogs.alerts.first().buttons.last(), "history.persistence.failureDecision.quit");

    // Unsaved file changes that a later quit cannot write leave only cancel and retry.
    f.type(file, QStringLiteral("a\nb"));
    f.w.dialogs.alertAnswers = {0};
    // Asked directly, since another quit would save the tab first and the question would again
    // find everything on disk.
    EXPECT_EQ(f.w->askHistoryFailureDecision(true, f.w.drafts().sessionsAreSafeWithoutHistory({})),
              HistoryFailureChoice::cancel);
    EXPECT_EQ(f.w.dialogs.alerts.last().buttons.size(), 2);
    EXPECT_TRUE(f.w.dialogs.alerts.last().informativeText.startsWith(
        "history.persistence.failureDecision.quitNeedsSavedFileMessage"));
}

TEST(Quit, ForcedTerminationKeepsEveryTabWithoutWritingFiles)
{
    test::HistoryFixture f;
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("a.md"), "a\n"));
    f.type(file, QStringLiteral("a\nunsaved"));
    const QUuid untitled = f.openUntitled(QStringLiteral("untitled"));
    // There is no callback, and nothing is finished by hand afterwards: all that is checked below
    // must be stored when this returns.
    f.w->persistForForcedTermination(10'000);
    EXPECT_EQ(f.readFile(QStringLiteral("a.md")), "a\n");
    EXPECT_EQ(f.writeCount->load(), 0);
    // Two drafts, where an ordinary quit would keep one: the changed file tab is not written to
    // its file, so its text needs a draft as well.
    EXPECT_EQ(f.w.drafts().loadAutosavedSessionDrafts().size(), 2);
    for (const QUuid& id : {file, untitled}) {
        const auto record = f.latestRecord(f.persistenceID(id));
        ASSERT_TRUE(record);
        // The record must be marked for restoring and hold the text in the tab rather than the
        // text on disk: “a\nunsaved” for a.md.
        EXPECT_TRUE(record->context.shouldRestoreOnLaunch);
        EXPECT_EQ(record->checkpoint.current.data, f.tab(id).text().toUtf8());
    }
}

// A quit whose saves fail because a document's file or folder is gone or read-only asks about those
// documents by name, and each answer does what it says.
TEST(QuitUnsavable, EachAnswerToTheQuestionDoesWhatItSays)
{
    // The answers are button indexes: in the question 0 is save as, 1 discard and 2 cancel; in the
    // confirmation after discard 1 confirms and 0 goes back. So {1, 0, 2} means discard, not
    // confirmed, then cancel, which makes three alerts.
    struct Case {
        const char* name;
        std::deque<int> answers;
        bool saveElsewhere;
        QList<bool> replies;
        int questions;
    };
    const std::vector<Case> cases{
        {"cancel keeps everything", {2}, false, {false}, 1},
        {"discard, confirmed, quits without writing", {1, 1}, false, {true}, 2},
        {"discard, not confirmed, asks again", {1, 0, 2}, false, {false}, 3},
        {"save as writes elsewhere and quits", {0}, true, {true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HistoryFixture f;
        // Puts English wording in place of the bare keys seen in the tests above, because the
        // messages themselves are compared here.
        test::EnglishTexts english(f.w.localization);
        const QUuid file = f.openFile(f.writeFile(QStringLiteral("Locked/Notes.md"), "a\n"));
        f.type(file, QStringLiteral("a\ntyped"));
        *f.refuseWrites = true;
        f.w.dialogs.alertAnswers = c.answers;
        const QUrl elsewhere = f.url(QStringLiteral("Notes copy.md"));
        // The refusal is lifted only while the question shows. By then the save in place has
        // failed, and the one to the new location is still to come.
        if (c.saveElsewhere) {
            f.w.dialogs.saveLocationAnswers = {elsewhere};
            // The chosen folder takes writes.
            f.w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) { *f.refuseWrites = false; };
        }
        Replies replies;
        f.w->handleApplicationShouldTerminate(replies.collector());
        f.finishWrites();
        // Save as starts a write of its own after the question has been answered; the second call
        // finishes that one.
        f.finishWrites();
        f.finishHistory();
        *f.refuseWrites = false;

        EXPECT_EQ(replies.values, c.replies);
        ASSERT_EQ(f.w.dialogs.alerts.size(), c.questions);
        const Dialogs::Alert& question = f.w.dialogs.alerts.first();
        EXPECT_EQ(question.message, QStringLiteral("Some documents cannot be saved where they are"));
        // The document is named without its extension, and its folder is written with the
        // separators of the platform.
        EXPECT_TRUE(question.informativeText.contains(
            QStringLiteral("“Notes” in ") + QDir::toNativeSeparators(f.root.filePath(QStringLiteral("Locked"))) +
            QStringLiteral(": the folder or the file is read-only")))
            << question.informativeText.toStdString();
        // Holds for save as too: only the copy gets the typed text.
        EXPECT_EQ(f.readFile(QStringLiteral("Locked/Notes.md")), "a\n");
        if (c.saveElsewhere) {
            EXPECT_EQ(f.readFile(QStringLiteral("Notes copy.md")), "a\ntyped");
            // After save as the tab belongs to the new file, so later saves go there.
            EXPECT_EQ(f.tab(file).fileURL, elsewhere);
        } else {
            // Discarding gives up the write, but the text in the tab is left alone.
            EXPECT_EQ(f.tab(file).text(), QStringLiteral("a\ntyped"));
        }
        EXPECT_FALSE(f.w.saving().terminationSaveCompletion());
    }
}

TEST(QuitUnsavable, ADeletedFileIsNamedWithItsReasonAndOneThatSavedIsNot)
{
    test::HistoryFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid gone = f.openFile(f.writeFile(QStringLiteral("Gone.md"), "g\n"));
    f.type(gone, QStringLiteral("g\nmore"));
    // Deleted after the tab was changed, so the save at quit finds its file missing without any
    // refusal being set up.
    ASSERT_TRUE(QFile::remove(f.root.filePath(QStringLiteral("Gone.md"))));
    // A second changed tab that can be written, to show that one failed save does not hold back
    // the others.
    const QUuid other = f.openFile(f.writeFile(QStringLiteral("Other.md"), "o\n"));
    f.type(other, QStringLiteral("o\nmore"));
    f.w.dialogs.alertAnswers = {2};
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    f.finishWrites();
    f.finishHistory();
    EXPECT_EQ(replies.values, (QList<bool>{false}));
    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    const QString text = f.w.dialogs.alerts.first().informativeText;
    EXPECT_TRUE(text.contains(QStringLiteral("“Gone”"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the file was deleted or moved away"))) << text.toStdString();
    // The other document saved; it is not among those that cannot be.
    EXPECT_FALSE(text.contains(QStringLiteral("“Other”"))) << text.toStdString();
    // Cancelling the quit does not undo the save that had already succeeded.
    EXPECT_EQ(f.readFile(QStringLiteral("Other.md")), "o\nmore");
}

TEST(QuitUnsavable, AFolderDeletedWithItsDocumentIsNamedSoAndItsSavePanelStartsAtHome)
{
    test::HistoryFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("Trip/Plan.md"), "p\n"));
    f.type(file, QStringLiteral("p\nmore"));
    // The folder goes along with the file, so the reason given has to be about the folder, not
    // about a deleted file.
    ASSERT_TRUE(QDir(f.root.filePath(QStringLiteral("Trip"))).removeRecursively());
    // Save As, then the panel is cancelled: the question comes again, and Cancel ends the quit.
    f.w.dialogs.alertAnswers = {0, 2};
    f.w.dialogs.saveLocationAnswers = {std::nullopt};
    Replies replies;
    f.w->handleApplicationShouldTerminate(replies.collector());
    f.finishWrites();
    f.finishHistory();
    EXPECT_EQ(replies.values, (QList<bool>{false}));
    ASSERT_EQ(f.w.dialogs.alerts.size(), 2);
    EXPECT_TRUE(f.w.dialogs.alerts.first().informativeText.contains(QStringLiteral("the folder no longer exists")))
        << f.w.dialogs.alerts.first().informativeText.toStdString();
    // Two questions but one panel: the second answer was cancel, which opens none.
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 1);
    // The document's own folder is gone, so the panel cannot start there and falls back to the
    // home folder.
    EXPECT_EQ(f.w.dialogs.saveLocationChoices.first().startingFolder, QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_EQ(f.tab(file).text(), QStringLiteral("p\nmore"));
}

TEST(QuitUnsavable, OnlyRefusalsAndMissingFilesCountAsUnwritable)
{
    // For these two the file cannot be written where it is, so choosing another place can help.
    EXPECT_TRUE(unsavable::isUnwritableSaveError(
        std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::accessDenied))));
    EXPECT_TRUE(unsavable::isUnwritableSaveError(
        std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::baselineUnavailable))));
    // A change from outside or a name already taken is a conflict over contents, not a place that
    // refuses writes, so neither belongs in the question about unsavable documents.
    EXPECT_FALSE(unsavable::isUnwritableSaveError(
        std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::externalChange))));
    EXPECT_FALSE(unsavable::isUnwritableSaveError(
        std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::destinationAlreadyExists))));
    // An empty exception_ptr means no error was caught. It must be tested for before rethrowing,
    // because rethrowing a null one is undefined.
    EXPECT_FALSE(unsavable::isUnwritableSaveError(std::exception_ptr()));
}

} // namespace
} // namespace lumaroo
