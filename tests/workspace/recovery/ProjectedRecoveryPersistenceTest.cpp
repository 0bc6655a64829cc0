/*
 * Runs the workspace's projected recovery from request to result and reads the outcome in three
 * places: the message shown, the tables of writes held in memory, and the inventory of the store
 * on disk. Input comes from fake live editors, detached editors and retained snapshots, which a
 * test can change between or during runs. A run is an eager coroutine: calling it starts it, and
 * finish() drives it to its end, so statements between the two act on a run in flight. The writer
 * tests at the end skip the run and call the static writers directly.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "support/HeldThreadPool.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/history/WorkspaceHistory.h"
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

// The test framework builds a new instance for each test, so the workspace and the document
// identifier are fresh every time. Within a test the one identifier is shared, which makes the
// live editors and the retained inputs belong to the same document.
struct ProjectedRecoveryPersistence : ::testing::Test {
    test::WorkspaceFixture w;
    QUuid document = QUuid::createUuid();

    // The returned pointer is the one the registered callback captured, so a test that changes
    // `shown` later changes what the next look sees. A caller may drop the pointer, because the
    // callback holds its own reference. The registration identifier is not kept, so the editor
    // stays registered until the test ends.
    std::shared_ptr<FakeProvider> liveEditor(const QString& source, const QString& display)
    {
        auto provider = std::make_shared<FakeProvider>();
        provider->shown = test::observationOf(test::visualEvidence(document, source, display));
        test::registerProvider(w, provider);
        return provider;
    }

    std::optional<QString> message() { return w.launchRestore().projectedRecoveryMessage(); }
    QString text(const char* key) const { return localizedString(QString::fromUtf8(key)); }
    // Builds the whole expected message from the error's own what(), so a comparison pins both the
    // kind of error and the localized frame around it.
    QString failure(const std::exception& error) const
    {
        return w.localization.localizedFormat(QStringLiteral("visual.recovery.message08"),
                                              {QString::fromUtf8(error.what())});
    }
};

// A message is expected even though the run answers true, so a message alone is no sign of
// failure.
TEST_F(ProjectedRecoveryPersistence, WithNothingToWriteOnlyTheListIsRead)
{
    EXPECT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    EXPECT_EQ(message(), text("visual.recovery.message06"));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    // The task handle has to go together with the flag; otherwise a later request could find a
    // finished run to join.
    EXPECT_FALSE(w.projectedRecovery().projectedPersistenceTask());
    EXPECT_EQ(test::storedRecordCount(w), 0);
}

// One request covers both source typing and visual input. A missing visual store makes the answer
// false, yet the source input must still get its record.
TEST_F(ProjectedRecoveryPersistence, WithoutAStoreTheSourcePartStillRuns)
{
    MarkdownEditorContentSnapshot typed;
    typed.documentID = document;
    typed.text = QStringLiteral("source typing");
    w.editorContent().setRetainedSourceInputs(
        {MacSourceRecoveryObservation{QUuid::createUuid(), {QUuid::createUuid(), document}, typed}});
    // Taking the store away leaves the source side alone, since source records are kept in a
    // folder of their own.
    w.launchRestore().setProjectedRecoveryStore(nullptr);

    EXPECT_FALSE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    EXPECT_EQ(message(), text("visual.recovery.message01"));
    // The false answer is about the request as a whole. This one record shows that the source
    // input was written all the same.
    EXPECT_EQ(w.history().sourceRecoveryRecords().size(), 1);
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
}

TEST_F(ProjectedRecoveryPersistence, RequestsDuringARunJoinIt)
{
    const auto provider = liveEditor(QStringLiteral("source"), QStringLiteral("source typed"));
    // Held, so that the first run cannot end before the second request comes.
    test::HeldThreadPool held;
    // The coroutine runs on this thread up to its first suspension before the call returns, so the
    // flag is already up when the next request is made.
    QCoro::Task<bool> first = w.projectedRecovery().persistProjectedRecoveryRecords();
    QCoro::Task<bool> second = w.projectedRecovery().persistProjectedRecoveryRecords();
    EXPECT_TRUE(w.projectedRecovery().isPersistingProjectedRecovery());
    held.release();
    EXPECT_TRUE(finish(std::move(first)));
    // The joined request gets the same answer as the run it joined. Had it started a run of its
    // own, the count below would be four looks instead of two.
    EXPECT_TRUE(finish(std::move(second)));
    // One run looks at the editor twice: when it captures and when it checks nothing changed.
    EXPECT_EQ(provider->looks, 2);
    EXPECT_EQ(test::storedRecordCount(w), 1);
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    EXPECT_FALSE(w.projectedRecovery().projectedPersistenceTask());
}

// Goes through three runs: a first write, a run with the same input, and a run after the editor's
// text has changed.
TEST_F(ProjectedRecoveryPersistence, UnchangedLiveInputKeepsItsRecordAndChangedInputGetsANewOne)
{
    const auto provider = liveEditor(QStringLiteral("source"), QStringLiteral("source typed"));
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    // Taken as a copy: values() returns a temporary list, and the later runs may update the table
    // this entry is compared with.
    const MacProjectedRecoveryPendingWrite first = w.projectedRecovery().projectedPendingWrites().values().front();
    ASSERT_TRUE(first.record);
    EXPECT_EQ(first.record->backing.context.displayName, QStringLiteral("Visual input recovery"));

    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    const MacProjectedRecoveryPendingWrite again = w.projectedRecovery().projectedPendingWrites().values().front();
    // An unchanged display and source must be recognised as the same evidence. A new identifier
    // here would add a record to the store on every run, although nothing was typed.
    EXPECT_EQ(again.evidenceID, first.evidenceID);
    EXPECT_EQ(again.record->backing, first.record->backing);
    EXPECT_EQ(test::storedRecordCount(w), 1);

    // Same registered provider, new content: the callback reads `shown` at each look, so no second
    // registration is needed.
    provider->shown = test::observationOf(
        test::visualEvidence(document, QStringLiteral("source"), QStringLiteral("source typed more")));
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    EXPECT_NE(w.projectedRecovery().projectedPendingWrites().values().front().evidenceID, first.evidenceID);
    // The record of "source typed" stays when the editor moves on to "source typed more", which
    // makes two. The list held for the workspace must agree, so the run has to refresh it after
    // writing.
    EXPECT_EQ(test::storedRecordCount(w), 2);
    EXPECT_EQ(w.launchRestore().projectedRecoveryRecords().size(), 2);
}

// Three holders of the same input (a live editor, a detached review and a retained input) must end
// in two records. The retained input borrows one of them, the live editor's first and the detached
// review's if the live one is gone.
TEST_F(ProjectedRecoveryPersistence, RetainedInputTakesTheRecordOfWhatStillShowsItLiveFirst)
{
    const QString source = QStringLiteral("source");
    const QString display = QStringLiteral("source typed");
    test::detachVisualEditor(w, document, source, display);
    const MarkdownEditorContentBoundary::DetachedInputReview review =
        w.editorContentBoundary().detachedInputReviews().front();
    // Both a live editor and the detached review show exactly the retained input.
    auto provider = std::make_shared<FakeProvider>();
    MacProjectedRecoveryObservation observation = test::observationOf(test::visualEvidence(document, source, display));
    // The observation's own snapshot was derived from the evidence. It is replaced by the review's
    // so that all three holders carry the identical snapshot, which is what the match depends on.
    observation.snapshot = review.snapshot;
    provider->shown = observation;
    test::registerProvider(w, provider);
    w.editorContent().retainProjectedInput(review.snapshot);
    const QUuid retainedID = w.launchRestore().retainedProjectedInputs().front().id;

    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    const auto& recovery = w.projectedRecovery();
    ASSERT_EQ(recovery.detachedProjectedWrites().size(), 1);
    ASSERT_TRUE(recovery.detachedProjectedWrites().front().record);
    EXPECT_EQ(recovery.detachedProjectedWrites().front().record->backing.context.displayName,
              QStringLiteral("Detached Visual input recovery"));
    // Copied out for the comparison below, where the retained input's entry must name the live
    // editor's evidence and not the detached one's.
    const auto live = recovery.projectedPendingWrites().values().front().record;
    ASSERT_TRUE(live);
    EXPECT_EQ(recovery.retainedProjectedRecords().value(retainedID).payload.evidenceID, live->payload.evidenceID);
    EXPECT_EQ(test::storedRecordCount(w), 2) << "no record of its own for the retained input";

    // Once the live editor shows something else, the detached review's record is the one that holds it.
    w.projectedRecovery().retainedProjectedRecords().clear();
    // An empty `shown` makes the provider answer that it has nothing. The remembered pairing was
    // cleared as well, so this run has to find a holder for the retained input anew.
    provider->shown.reset();
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    EXPECT_EQ(recovery.retainedProjectedRecords().value(retainedID).payload.evidenceID,
              recovery.detachedProjectedWrites().front().evidenceID);
}

// Covers a retained input that nothing else shows: first write, a repeat, and a repeat after its
// file has disappeared.
TEST_F(ProjectedRecoveryPersistence, RetainedInputOnItsOwnIsWrittenOnceAndItsRecordCheckedAfterwards)
{
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("earlier")));
    const QUuid retainedID = w.launchRestore().retainedProjectedInputs().front().id;
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    const Store::Record written = w.projectedRecovery().retainedProjectedRecords().value(retainedID);
    // With no other record to borrow, the input is written under its own identifier. That makes
    // the identifier predictable, unlike the one given to a live editor's evidence.
    EXPECT_EQ(written.payload.evidenceID, retainedID);
    EXPECT_EQ(written.backing.context.displayName, QStringLiteral("Earlier Visual input observation"));
    ASSERT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    EXPECT_EQ(test::storedRecordCount(w), 1);

    // Removes the file behind the workspace's back while the record stays remembered in memory.
    // The next run has to notice the loss and report it; trusting the remembered record would
    // answer true for text that is no longer on disk.
    ASSERT_TRUE(QFile::remove(QDir(test::projectedRecoveryFolder()).filePath(written.backing.fileName)));
    EXPECT_FALSE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    ASSERT_TRUE(message());
    // Formatting with an empty argument leaves the fixed opening of the message, so the check
    // holds whatever wording the store's error has.
    EXPECT_TRUE(message()->startsWith(
        w.localization.localizedFormat(QStringLiteral("visual.recovery.message08"), {QString()})));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
}

// A run works on what was retained when it began. An input that turns up before it ends makes the
// answer false, so that the caller does not take everything for stored.
TEST_F(ProjectedRecoveryPersistence, InputRetainedDuringTheRunIsLeftForTheNextOne)
{
    liveEditor(QStringLiteral("source"), QStringLiteral("source typed"));
    // Started but not driven to its end: the snapshot retained next arrives while this run is
    // under way.
    QCoro::Task<bool> running = w.projectedRecovery().persistProjectedRecoveryRecords();
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("meanwhile")));
    EXPECT_FALSE(finish(std::move(running)));
    EXPECT_EQ(message(), text("visual.recovery.message05"));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());

    EXPECT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    // One record is the live editor's and one belongs to the input that came in between.
    EXPECT_EQ(test::storedRecordCount(w), 2);
}

// A failing write used to end the run: the editors after it lost their chance to be written.
TEST_F(ProjectedRecoveryPersistence, AFailingWriteNoLongerStopsTheOthers)
{
    const auto failing = liveEditor(QStringLiteral("source"), QStringLiteral("source typed"));
    // Without the confirmed bytes the writer refuses this evidence. The snapshot beside it was
    // made earlier and still shows the same input, so just the write fails, not the observation.
    failing->shown->evidence.confirmedRawSnapshot.reset();
    const auto writable = liveEditor(QStringLiteral("other"), QStringLiteral("other typed"));
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("third"), QStringLiteral("third typed")));

    EXPECT_FALSE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    // The message names the refused editor's error even though the other two inputs were written.
    EXPECT_EQ(message(), failure(Store::RecoveryError(Store::RecoveryError::Kind::confirmedBytesUnavailable)));
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
    const auto& writes = w.projectedRecovery().projectedPendingWrites();
    ASSERT_EQ(writes.size(), 2);
    int withRecord = 0;
    for (const MacProjectedRecoveryPendingWrite& write : writes)
        withRecord += write.record ? 1 : 0;
    EXPECT_EQ(withRecord, 1) << "the failing editor keeps its identifier without a record";
    EXPECT_EQ(w.projectedRecovery().retainedProjectedRecords().size(), 1);
    // Three inputs went in and two records came out: "other typed" from the second editor and
    // "third typed" from the retained input.
    EXPECT_EQ(test::storedRecordCount(w), 2);

    // The next run reuses both identifiers for the unchanged input.
    QList<QUuid> before;
    // The identifiers are copied before the next run, as that run may change the table they are
    // read from.
    for (const MacProjectedRecoveryPendingWrite& write : writes)
        before.append(write.evidenceID);
    // Puts back bytes of the same source text. The input still counts as unchanged, and the write
    // that was refused can now succeed.
    failing->shown->evidence.confirmedRawSnapshot = test::rawSnapshotOf(QStringLiteral("source"));
    EXPECT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    QList<QUuid> after;
    for (const MacProjectedRecoveryPendingWrite& write : w.projectedRecovery().projectedPendingWrites())
        after.append(write.evidenceID);
    // Both lists are sorted so that the comparison does not depend on the order in which the table
    // hands out its entries.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(test::storedRecordCount(w), 3);
}

// These records are never evicted, so a full store refuses new evidence; what is held in memory stays.
TEST_F(ProjectedRecoveryPersistence, AFullStoreRefusesWithItsErrorAndLosesNothingHeld)
{
    const QDir folder(test::projectedRecoveryFolder());
    // Empty files with names of no record still take up places: with 128 of them in the folder the
    // next write ends in storageLimit.
    for (int i = 0; i < 128; ++i) {
        QFile filler(folder.filePath(QStringLiteral("filler-%1").arg(i)));
        // The file is created here, but opening does not create its folder, so the fixture must
        // have set the folder up already.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    }
    liveEditor(QStringLiteral("source"), QStringLiteral("source typed"));
    w.editorContent().retainProjectedInput(
        test::retainedSnapshot(document, QStringLiteral("source"), QStringLiteral("earlier")));

    EXPECT_FALSE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    // This error comes from the underlying history store and not from the recovery store's own
    // error type, so the run has to report both kinds through the same message.
    EXPECT_EQ(message(), failure(HistoryStoreError(HistoryStoreError::Kind::storageLimit)));
    EXPECT_EQ(w.launchRestore().retainedProjectedInputs().size(), 1);
    ASSERT_EQ(w.projectedRecovery().projectedPendingWrites().size(), 1);
    // The entry remains without a record, so a later run can tell that this input is still to be
    // written.
    EXPECT_FALSE(w.projectedRecovery().projectedPendingWrites().values().front().record);
    EXPECT_TRUE(w.projectedRecovery().retainedProjectedRecords().isEmpty());
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
}

// A request that met another action's flag used to be dropped; it now runs once that action ends.
TEST_F(ProjectedRecoveryPersistence, ARequestRefusedWhileAnotherActionHoldsTheFlagRunsAfterIt)
{
    liveEditor(QStringLiteral("source"), QStringLiteral("source typed"));
    // Raised by hand to play the part of another action, such as a deletion, that shares the flag
    // with persistence.
    w.projectedRecovery().setIsPersistingProjectedRecovery(true);
    EXPECT_FALSE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    // The refusal comes before any capture: no identifier is handed out for the live editor.
    EXPECT_TRUE(w.projectedRecovery().projectedPendingWrites().isEmpty());

    w.projectedRecovery().setIsPersistingProjectedRecovery(false);
    // Delivers the events posted so far, so that a start queued for after the other action takes
    // place before the check below.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(w.projectedRecovery().projectedPersistenceTask()) << "the refused request started its run";
    // A copy of the future keeps its result readable after the handle in the recovery object has
    // been emptied at the end of the run.
    QFuture<bool> run = *w.projectedRecovery().projectedPersistenceTask();
    // This request joins the run already started, and waiting for it drives that run to its end.
    // The result read next would otherwise not be there yet.
    EXPECT_TRUE(finish(w.projectedRecovery().persistProjectedRecoveryRecords()));
    EXPECT_TRUE(run.result());
    EXPECT_EQ(test::storedRecordCount(w), 1);
}

// Two snapshots go through two writers, four attempts in all, and each must be refused before
// anything reaches the store.
TEST(ProjectedRecoveryWriters, DetachedAndEarlierInputMustHoldExactlyItsAcknowledgedText)
{
    test::WorkspaceFixture w;
    Store& store = *w.launchRestore().projectedRecoveryStore();
    // Starts as a consistent snapshot of input typed over an acknowledged text; one field at a
    // time is then spoiled.
    MarkdownEditorContentSnapshot precomposed =
        test::retainedSnapshot(QUuid::createUuid(), QStringLiteral("caf\u00E9"), QStringLiteral("caf\u00E9!"));
    // QString compares code units without normalizing: the acknowledged word has four, this one
    // has five, because the accent is a unit of its own.
    precomposed.text = QStringLiteral("cafe\u0301"); // the same word, decomposed: not the acknowledged text
    MarkdownEditorContentSnapshot withoutInput = precomposed;
    // The text is set right again, so the missing projected input is the one reason left for
    // refusing this snapshot.
    withoutInput.text = withoutInput.acknowledgedText;
    withoutInput.projectedInput.reset();

    for (const MarkdownEditorContentSnapshot& snapshot : {precomposed, withoutInput}) {
        for (const bool detached : {true, false}) {
            try {
                if (detached)
                    WorkspaceProjectedRecovery::writeDetachedProjectedRecoveryRecord(store, snapshot,
                                                                                     QUuid::createUuid());
                else
                    WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(store, snapshot,
                                                                                       QUuid::createUuid());
                // Reached if a writer returns instead of throwing. The failure is not fatal, so
                // the remaining combinations are still tried.
                ADD_FAILURE() << "written";
            } catch (const Store::RecoveryError& error) {
                EXPECT_EQ(error.kind(), Store::RecoveryError::Kind::invalidEvidence);
            }
        }
    }
    EXPECT_EQ(test::storedRecordCount(w), 0);
}

// The source "# Title\n" and the display "Title typed" differ, so a payload that mixed the two up
// would fail the checks.
TEST(ProjectedRecoveryWriters, LiveEvidenceKeepsWhatItCarries)
{
    test::WorkspaceFixture w;
    Store& store = *w.launchRestore().projectedRecoveryStore();
    MarkdownVisualRecoveryEvidence evidence =
        test::visualEvidence(QUuid::createUuid(), QStringLiteral("# Title\n"), QStringLiteral("Title typed"));
    // Emptied so that the record must keep the range absent and not turn it into a range of length
    // zero.
    evidence.originalCompositionRange.reset();
    const QUuid evidenceID = QUuid::createUuid();
    const Store::Record record =
        WorkspaceProjectedRecovery::writeLiveProjectedRecoveryRecord(store, evidence, evidenceID);
    EXPECT_EQ(record.payload.evidenceID, evidenceID);
    EXPECT_EQ(record.payload.originalDocumentID, evidence.documentID);
    // The payload's source revision is the evidence's owner revision, 3 from the fixture, while
    // the native generation, 7, is carried separately. Different values reveal a swap.
    EXPECT_EQ(record.payload.sourceRevision, evidence.ownerRevision);
    EXPECT_EQ(record.payload.displayText, evidence.candidateDisplay);
    EXPECT_EQ(record.payload.projectionSource, evidence.projectionSource);
    EXPECT_FALSE(record.payload.originalCompositionRange);
    EXPECT_EQ(record.payload.nativeGeneration, evidence.nativeGeneration);
    EXPECT_EQ(record.backing.context.displayName, QStringLiteral("Visual input recovery"));
    // Saved again under the same identifier, the store answers the record it holds.
    EXPECT_EQ(WorkspaceProjectedRecovery::writeLiveProjectedRecoveryRecord(store, evidence, evidenceID).backing,
              record.backing);
}

} // namespace
} // namespace lumaroo
