/*
 * Works on records that are already in the store: listing them again, copying their text, deciding
 * whether one may be deleted, and deleting it. Records nobody holds are written directly under a
 * fresh identifier, while records of live and detached input come from a persistence run. Deletion
 * depends on what is still held in memory and on the busy flag it shares with persistence; copying
 * needs neither. Copied text ends in a recording pasteboard, so the tests can count the writes.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::FakeProvider;
using test::finish;
using Store = MarkdownProjectedInputRecoveryStore;

// Keeps each write in order instead of passing it to the system clipboard, so an empty list proves
// that nothing was copied and a second entry would reveal a double copy.
struct RecordingPasteboard final : Pasteboard {
    QList<Contents> writes;
    void replaceContents(const Contents& contents) override { writes.append(contents); }
};

struct ProjectedRecoveryRecords : ::testing::Test {
    test::WorkspaceFixture w;
    RecordingPasteboard pasteboard;
    QUuid document = QUuid::createUuid();

    // The workspace is given a pointer and the fixture keeps ownership. This has to happen before
    // any copy, or the text would not reach the recorder.
    ProjectedRecoveryRecords() { w.copies().setPasteboard(&pasteboard); }

    // Dereferences the store pointer, so it must not be called after a test has set the store to
    // null.
    Store& store() { return *w.launchRestore().projectedRecoveryStore(); }
    std::optional<QString> message() { return w.launchRestore().projectedRecoveryMessage(); }

    // A record nothing in memory stands behind any more.
    Store::Record orphanRecord(const QString& display)
    {
        // The new identifier belongs to no live editor, detached review or retained input, which
        // is what leaves the record without a holder.
        return WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(
            store(), test::retainedSnapshot(document, QStringLiteral("source"), display), QUuid::createUuid());
    }
};

// Reloading replaces the list but touches the message just when the store reports issues, so the
// outcome of an earlier action stays readable.
TEST_F(ProjectedRecoveryRecords, ReloadListsTheStoreAndKeepsAnEarlierMessageWithoutIssues)
{
    // Written straight to the store, so the workspace's list does not know of it until the reload.
    const Store::Record record = orphanRecord(QStringLiteral("typed"));
    w.projectedRecovery().setProjectedRecoveryMessage(QStringLiteral("earlier"));
    finish(w.projectedRecovery().reloadProjectedRecoveryRecords());
    ASSERT_EQ(w.launchRestore().projectedRecoveryRecords().size(), 1);
    EXPECT_EQ(w.launchRestore().projectedRecoveryRecords().front().payload, record.payload);
    EXPECT_EQ(message(), QStringLiteral("earlier"));

    w.launchRestore().setProjectedRecoveryStore(nullptr);
    // The list is emptied by hand first. The record is still on disk, so a reload that somehow
    // reached it would make the list non-empty again.
    w.launchRestore().setProjectedRecoveryRecords({});
    finish(w.projectedRecovery().reloadProjectedRecoveryRecords());
    EXPECT_TRUE(w.launchRestore().projectedRecoveryRecords().isEmpty()) << "no store: nothing changes";
}

TEST_F(ProjectedRecoveryRecords, CopyPutsTheDisplayTextOnTheClipboard)
{
    const Store::Record record = orphanRecord(QStringLiteral("display typed"));
    finish(w.projectedRecovery().copyProjectedRecoveryRecordText(record));
    ASSERT_EQ(pasteboard.writes.size(), 1);
    EXPECT_EQ(pasteboard.writes.front().plainText, QStringLiteral("display typed"));
    EXPECT_EQ(message(), localizedString(QStringLiteral("visual.recovery.message10")));
}

// The record passed in already carries the display text, yet copying reads the store first. Text
// whose file is gone must not reach the clipboard as if it were still stored.
TEST_F(ProjectedRecoveryRecords, CopyOfAVanishedRecordShowsTheStoreErrorAndCopiesNothing)
{
    const Store::Record record = orphanRecord(QStringLiteral("display typed"));
    ASSERT_TRUE(QFile::remove(QDir(test::projectedRecoveryFolder()).filePath(record.backing.fileName)));
    finish(w.projectedRecovery().copyProjectedRecoveryRecordText(record));
    EXPECT_TRUE(pasteboard.writes.isEmpty());
    ASSERT_TRUE(message());
    EXPECT_FALSE(message()->isEmpty());
    // The wording of the error is left open; what matters is that the message for a successful
    // copy is not the one shown.
    EXPECT_NE(message(), localizedString(QStringLiteral("visual.recovery.message10")));
}

// Goes through the holders that block deletion, then releases them one by one and expects each
// record to become removable.
TEST_F(ProjectedRecoveryRecords, RecordsOfInputStillHeldCannotBeDeleted)
{
    // (a) a live editor that still shows its input.
    auto provider = std::make_shared<FakeProvider>();
    provider->shown =
        test::observationOf(test::visualEvidence(document, QStringLiteral("source"), QStringLiteral("live")));
    test::registerProvider(w, provider);
    // (b) an editor that detached with its input.
    test::detachVisualEditor(w, document, QStringLiteral("other"), QStringLiteral("detached"));
    // One run gives both the live editor and the detached review a record, which the next lines
    // copy for use after the holders are gone.
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    const Store::Record live = *w.projectedRecovery().projectedPendingWrites().values().front().record;
    const Store::Record detached = *w.projectedRecovery().detachedProjectedWrites().front().record;
    EXPECT_FALSE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(live));
    EXPECT_FALSE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(detached));

    // (c) a retained input that has no record yet: a record under its identifier is the one it will use.
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("third"), QStringLiteral("retained")));
    const MacRetainedProjectedInput retained = w.launchRestore().retainedProjectedInputs().front();
    // Uses the retained input's own identifier, the one a run would write it under. Deleting this
    // record would take away what that input is about to rely on.
    const Store::Record future =
        WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(store(), retained.snapshot, retained.id);
    EXPECT_FALSE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(future));

    // Once nothing holds the input any more, its record may go.
    provider->shown.reset();
    // The provider is still registered but shows nothing. What counts is the input on display, not
    // the existence of the editor.
    EXPECT_TRUE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(live));
    // Drops the detached review, the last thing holding the second record.
    w.editorContentBoundary().clearDetachedInput(std::nullopt);
    EXPECT_TRUE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(detached));
    EXPECT_TRUE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(orphanRecord(QStringLiteral("orphan"))));
    w.projectedRecovery().setIsPersistingProjectedRecovery(true);
    // This same record was removable a moment ago, so the flag alone explains the refusal.
    EXPECT_FALSE(w.projectedRecovery().canRemoveProjectedRecoveryRecord(live))
        << "nothing is removable while the store is busy";
    w.projectedRecovery().setIsPersistingProjectedRecovery(false);
}

// No reload is requested here: the deletion itself has to refresh the list and lower the flag when
// it ends.
TEST_F(ProjectedRecoveryRecords, DeleteRemovesTheRecordReloadsAndClearsTheFlag)
{
    const Store::Record kept = orphanRecord(QStringLiteral("kept"));
    const Store::Record removed = orphanRecord(QStringLiteral("removed"));
    finish(w.projectedRecovery().deleteProjectedRecoveryRecord(removed));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    ASSERT_EQ(w.launchRestore().projectedRecoveryRecords().size(), 1);
    EXPECT_EQ(w.launchRestore().projectedRecoveryRecords().front().payload, kept.payload);
    // Read from the store's own inventory, since the list above could be right while the file was
    // still there.
    EXPECT_EQ(test::storedRecordCount(w), 1);
}

// Deletion changes the store and has to give way to a run; copying reads and may go on beside it.
TEST_F(ProjectedRecoveryRecords, DuringAPersistenceRunDeleteDoesNothingAndCopyStillCopies)
{
    const Store::Record record = orphanRecord(QStringLiteral("typed"));
    auto provider = std::make_shared<FakeProvider>();
    provider->shown =
        test::observationOf(test::visualEvidence(document, QStringLiteral("source"), QStringLiteral("live")));
    test::registerProvider(w, provider);
    w.projectedRecovery().setProjectedRecoveryMessage(std::nullopt);
    // Begun and left unfinished, so the flag is up for the two calls that follow.
    QCoro::Task<bool> running = w.projectedRecovery().persistProjectedRecoveryRecords();
    // Returns without waiting for the run, and the request is not carried out later either: the
    // final count still includes this record.
    finish(w.projectedRecovery().deleteProjectedRecoveryRecord(record));
    finish(w.projectedRecovery().copyProjectedRecoveryRecordText(record));
    EXPECT_EQ(pasteboard.writes.size(), 1) << "copying only reads the store";
    EXPECT_TRUE(finish(std::move(running)));
    // The orphan "typed" and the live editor's new record make two.
    EXPECT_EQ(test::storedRecordCount(w), 2) << "the record is still there";
}

} // namespace
} // namespace lumaroo
