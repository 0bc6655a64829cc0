/*
 * Drives the journal's public writers for saves and moves and checks what they return and what
 * they leave in the folder. A save is recorded as an attempt, optionally followed by a failure; a
 * move as an attempt, then a location, then optionally a failure, and its records go away through
 * removeMove with a matching receipt. The later records embed the attempt they belong to, which is
 * how the journal notices requests that reuse an id with different content. Repeating a call with
 * the same content returns the stored record, while a contradiction is a requestCollision that
 * leaves the folder as it was. The fixture's clock is moved by hand, so a record that was dated
 * anew would no longer equal the first one.
 */
#include "persistence/journal/PendingSaveJournalFixture.h"

#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaroo {
namespace {

using namespace journal;
using Kind = JournalError::Kind;
using Limit = JournalError::Limit;
using test::journalErrorOf;
using Journal = MarkdownPendingSaveJournal;

class PendingSaveJournalWrites : public test::PendingSaveJournalTest {
protected:
    QByteArray fileBytes(const QUuid& id, QByteArrayView suffix) const
    {
        return test::readFile(journalFile(recordFileName(id, suffix)));
    }

    // Builds the error of a save that put the wrong bytes on disk: the attempted bytes come from
    // the request, the observed ones from the caller, and the previous ones from the file the
    // request expected to replace.
    MarkdownFileStoreError writtenContentChanged(const MarkdownSaveRequest& request, QByteArray observed) const
    {
        const MarkdownFileSnapshot destination = test::fileSnapshot(request.destination.toLocalFile(), observed);
        return MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery{
            .attemptedData = request.snapshot.snapshotRawData(),
            .observedSnapshot = destination,
            .previousSnapshot = request.expectation.replacedSnapshot(),
        });
    }

    // Both error cases carry the same evidence, so a test can vary the case alone. Any case other
    // than moveOutcomeUncertain yields moveCompletedButUnverified.
    MarkdownFileStoreError unverifiedMove(
        const MarkdownFileMoveRequest& request,
        MarkdownFileStoreError::Case errorCase = MarkdownFileStoreError::Case::moveCompletedButUnverified) const
    {
        const MarkdownFileMoveRecovery recovery{
            .sourceBaseline = request.sourceBaseline,
            .actualSourceURL = request.sourceBaseline.url,
            .actualDestinationURL = request.destination,
            .observedSnapshot = test::fileSnapshot(request.destination.toLocalFile(), "moved?"),
            .sourceObservedSnapshot = std::nullopt,
        };
        return errorCase == MarkdownFileStoreError::Case::moveOutcomeUncertain
                   ? MarkdownFileStoreError::moveOutcomeUncertain(recovery)
                   : MarkdownFileStoreError::moveCompletedButUnverified(recovery);
    }

    MarkdownFileMoveReceipt receiptFor(const MarkdownFileMoveRequest& request) const
    {
        // The moved file is the baseline with nothing but its URL changed, so the receipt claims
        // that the bytes arrived unaltered. Tests spoil single fields of this matching receipt.
        MarkdownFileSnapshot moved = request.sourceBaseline;
        moved.url = request.destination;
        return MarkdownFileMoveReceipt{
            .requestID = request.id,
            .sourceBaseline = request.sourceBaseline,
            .requestedDestination = request.destination,
            .actualSourceURL = request.sourceBaseline.url,
            .resultingSnapshot = moved,
        };
    }
};

TEST_F(PendingSaveJournalWrites, AnAttemptCarriesTheRequestAndTheBytesAboutToBeWritten)
{
    // The text starts with a UTF-8 byte order mark and uses CRLF, and both must survive: the
    // attempt keeps the bytes unchanged and also derives hasUTF8BOM and the fallback line ending
    // from them.
    const QByteArray text = "\xEF\xBB\xBF# Notes\r\nline\r\n";
    const MarkdownSaveRequest replace = saveRequest("a.md", text, QByteArray("old\n"));
    const Entry entry = journal.recordAttempt(replace);
    EXPECT_EQ(entry.requestID, replace.id);
    EXPECT_EQ(entry.documentID, documentID);
    EXPECT_EQ(entry.revision, 7u);
    EXPECT_EQ(entry.createdAt, 760'000'000.0);
    EXPECT_EQ(entry.attemptedData, text);
    EXPECT_TRUE(entry.hasUTF8BOM);
    EXPECT_EQ(entry.fallbackLineEnding, "\r\n");
    EXPECT_EQ(entry.destinationURL, replace.destination);
    EXPECT_EQ(entry.purpose, Purpose::save);
    ASSERT_TRUE(entry.destinationBaseline && entry.sourceBaseline);
    EXPECT_EQ(entry.destinationBaseline->data, "old\n");
    EXPECT_EQ(entry.destinationBaseline->modificationDate, 721'692'800.123);
    // The four bytes of "old\n".
    EXPECT_EQ(entry.destinationBaseline->fileSize, 4);
    EXPECT_EQ(journalEntries(), QStringList{QString::fromLatin1(recordFileName(replace.id, attemptSuffix))});
    EXPECT_EQ(test::permissionsOf(journalFile(recordFileName(replace.id, attemptSuffix))), 0600u);
    // The returned entry is exactly what was stored: encoding it again gives the file's bytes.
    EXPECT_EQ(fileBytes(replace.id, attemptSuffix), encodeEnvelope(entry));

    MarkdownSaveRequest copy = saveRequest("b.md", "plain\n");
    copy.purpose = MarkdownSavePurpose::copy;
    copy.sourceNeedsDiskReconciliation = true;
    const Entry created = journal.recordAttempt(copy);
    // The request was made without old content, so there is no file to take a baseline from and
    // both baselines stay empty.
    EXPECT_FALSE(created.destinationBaseline);
    EXPECT_FALSE(created.sourceBaseline);
    EXPECT_EQ(created.purpose, Purpose::copy);
    EXPECT_TRUE(created.sourceNeedsDiskReconciliation);
    EXPECT_EQ(created.fallbackLineEnding, "\n");
}

TEST_F(PendingSaveJournalWrites, RecordingAnAttemptAgainReturnsTheStoredOneAndACollisionChangesNothing)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "new text\n", QByteArray("old text\n"));
    const Entry first = journal.recordAttempt(request);
    const QByteArray stored = fileBytes(request.id, attemptSuffix);
    // If the second call wrote or dated a new record, its createdAt would be 760,000,090 and the
    // comparison below would fail.
    clock.advance(90);
    const Entry again = journal.recordAttempt(request);
    EXPECT_TRUE(again == first);
    EXPECT_EQ(again.createdAt, 760'000'000.0);
    EXPECT_EQ(journalEntries().size(), 1);

    // Each of the three requests keeps the id and changes one thing: the revision, the bytes to
    // write, or the file expected at the destination. One difference is enough for a collision.
    MarkdownSaveRequest otherRevision = request;
    otherRevision.revision += 1;
    MarkdownSaveRequest otherBytes = request;
    otherBytes.snapshot = test::snapshotOf("other text\n");
    MarkdownSaveRequest otherBaseline = request;
    otherBaseline.expectation = MarkdownFileWriteExpectation::createNew();
    for (const MarkdownSaveRequest& collision : {otherRevision, otherBytes, otherBaseline}) {
        EXPECT_EQ(journalErrorOf([&] { journal.recordAttempt(collision); }), JournalError(Kind::requestCollision));
    }
    EXPECT_EQ(fileBytes(request.id, attemptSuffix), stored);
    EXPECT_EQ(journalEntries().size(), 1);
}

TEST_F(PendingSaveJournalWrites, AnAttemptWithOnlyItsFailureRecordLeftIsAcceptedAgainstTheFailure)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "new\n", QByteArray("old\n"));
    const Entry entry = journal.recordAttempt(request);
    // The failure must be recorded while the attempt is still there; removing the attempt file by
    // hand afterwards leaves the failure as the sole record of this id.
    ASSERT_TRUE(journal.recordFailure(request, writtenContentChanged(request, "ne")));
    ASSERT_TRUE(QFile::remove(journalFile(recordFileName(request.id, attemptSuffix))));

    clock.advance(5);
    // The answer comes from the copy of the attempt inside the failure record, so it still has the
    // first date although five seconds have passed. No new attempt file is written, as the listing
    // below shows.
    EXPECT_TRUE(journal.recordAttempt(request) == entry);
    EXPECT_EQ(journalEntries(), QStringList{QString::fromLatin1(recordFileName(request.id, failureSuffix))});
    // Without the attempt record a failure can no longer be recorded.
    EXPECT_EQ(journalErrorOf([&] { journal.recordFailure(request, writtenContentChanged(request, "n")); }),
              JournalError::fileSystem(ENOENT));
    // The embedded attempt is also good enough to expose a request that reuses the id with another
    // revision.
    MarkdownSaveRequest other = request;
    other.revision = 99;
    EXPECT_EQ(journalErrorOf([&] { journal.recordAttempt(other); }), JournalError(Kind::requestCollision));
}

TEST_F(PendingSaveJournalWrites, AnAttemptThatCannotBeBelievedIsNeverWritten)
{
    MarkdownSaveRequest request = saveRequest("a.md", "text\n");
    // A destination that is not a local file makes the record invalid, and this is found before
    // anything reaches the folder.
    request.destination = QUrl("https://example.com/a.md");
    EXPECT_EQ(journalErrorOf([&] { journal.recordAttempt(request); }), JournalError(Kind::invalidRecord));
    EXPECT_TRUE(journalEntries().isEmpty());
}

// A clock that, when the journal dates its new record (after it found the name free and before it
// writes), lets another program put a file under that very name.
class InterloperClock final : public Clock {
public:
    QDateTime now() const override
    {
        // An empty path leaves the clock passive, so the interloper strikes only once a test has
        // named the file.
        if (!interloperPath.isEmpty())
            test::writePrivateFile(interloperPath, "another program's file");
        // 978307200 is the Unix time of 2001-01-01 UTC, so a record dated by this clock has a
        // createdAt of 760,000,000 seconds after that day, the value the other tests expect.
        return QDateTime::fromSecsSinceEpoch(978307200 + 760'000'000, QTimeZone::utc());
    }
    QString interloperPath;
};

TEST_F(PendingSaveJournalWrites, ANameTakenAfterTheCheckIsNeverReplaced)
{
    // Declared before the journal that keeps a pointer to it, so it is destroyed after it.
    InterloperClock interloper;
    const Journal raced(test::fileURL(journalPath()), Journal::defaultMaximumRecordBytes,
                        Journal::defaultMaximumStorageBytes, Journal::defaultMaximumEntries, &interloper);
    const MarkdownSaveRequest request = saveRequest("a.md", "text\n");
    const QString finalPath = journalFile(recordFileName(request.id, attemptSuffix));
    // The name can only be set now because it is built from the request's id.
    interloper.interloperPath = finalPath;
    // The name was still free when the journal looked, so this error has to come from the write
    // itself, which must create the file exclusively. A write that renamed over the target would
    // destroy the other program's file.
    EXPECT_EQ(journalErrorOf([&] { raced.recordAttempt(request); }), JournalError::fileSystem(EEXIST));
    EXPECT_EQ(test::readFile(finalPath), "another program's file");
    // The single entry is the interloper's file; the losing write left no temporary file beside
    // it.
    EXPECT_EQ(journalEntries(), QStringList{QString::fromLatin1(recordFileName(request.id, attemptSuffix))});
}

TEST_F(PendingSaveJournalWrites, AFullJournalRefusesNewAttemptsWithAMessageThatNamesTheWayOut)
{
    // 126 attempts and the stray file below make 127 entries, one short of the default limit of
    // 128.
    for (int i = 0; i < 126; ++i)
        journal.recordAttempt(saveRequest(QStringLiteral("%1.md").arg(i), "text\n"));
    // Leftovers count like records: a stray temporary file of a crashed write.
    test::writePrivateFile(journalFile(".pending-0F8FAD5B-D9CB-469F-A165-70867728950E"), "");
    ASSERT_EQ(journalEntries().size(), 127);

    // With 127 entries one more record fits.
    const MarkdownSaveRequest last = saveRequest("last.md", "text\n");
    journal.recordAttempt(last);
    ASSERT_EQ(journalEntries().size(), 128);

    const MarkdownSaveRequest refused = saveRequest("refused.md", "text\n");
    const auto error = journalErrorOf([&] { journal.recordAttempt(refused); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, JournalError::storageLimit(Limit::tooManyEntries));
    EXPECT_TRUE(error->isJournalFull());
    EXPECT_NE(std::string(error->what()).find("recovery manager"), std::string::npos);
    EXPECT_EQ(journalEntries().size(), 128);
    // The refusal happens before any part of the new record is written, so the count stays at 128.
    EXPECT_FALSE(QFile::exists(journalFile(recordFileName(refused.id, attemptSuffix))));
    // What is already recorded is still answered: the refusal is for new records only.
    EXPECT_NO_THROW(journal.recordAttempt(last));

    // Clearing one record makes room again; nothing was ever evicted to make it.
    journal.removeAttempt(last.id);
    EXPECT_NO_THROW(journal.recordAttempt(refused));
}

TEST_F(PendingSaveJournalWrites, StorageLimitsCountTheWholeRecordFile)
{
    const MarkdownSaveRequest request = saveRequest("a.md", QByteArray(3000, 'a'));
    // The size is measured from a real record, because the envelope adds to the 3000 bytes of text
    // and its overhead should not be hard-coded here.
    const qint64 recordSize = encodeEnvelope(journal.recordAttempt(request)).size();
    journal.removeAttempt(request.id);

    // A record exactly as large as the remaining room fits; one byte less room does not.
    test::writePrivateFile(journalFile("foreign"), QByteArray(100, 'x'));
    {
        // Both limits are met exactly: the record is as large as a record may be, and together
        // with the 100 foreign bytes it fills the storage to the last byte. The limits are
        // therefore inclusive.
        const Journal exact = makeJournal(recordSize, recordSize + 100, 10);
        EXPECT_NO_THROW(exact.recordAttempt(request));
        // Leaves only the foreign file behind, so that the next journal starts from the same 100
        // bytes.
        exact.removeAttempt(request.id);
    }
    // The record limit still admits the record, so the missing byte of storage is the only reason
    // to refuse it.
    const Journal tight = makeJournal(recordSize, recordSize + 99, 10);
    const auto full = journalErrorOf([&] { tight.recordAttempt(request); });
    EXPECT_EQ(full, JournalError::storageLimit(Limit::tooManyBytes));
    EXPECT_TRUE(full && full->isJournalFull());

    // Here storage is plentiful and the record itself is one byte too large, which is not a full
    // journal because clearing records would not help.
    const Journal small = makeJournal(recordSize - 1, 1'000'000, 10);
    const auto tooLarge = journalErrorOf([&] { small.recordAttempt(request); });
    EXPECT_EQ(tooLarge, JournalError::storageLimit(Limit::recordTooLarge));
    EXPECT_FALSE(tooLarge && tooLarge->isJournalFull());
    EXPECT_EQ(journalEntries(), QStringList{"foreign"});
}

TEST_F(PendingSaveJournalWrites, AFailureIsRecordedOnlyForAWriteThatMayHaveChangedTheFile)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "new text\n", QByteArray("old text\n"));
    // Any other error returns at once, even when the folder is unusable.
    ASSERT_EQ(::chmod(QFile::encodeName(journalPath()).constData(), 0755), 0);
    for (const auto errorCase :
         {MarkdownFileStoreError::Case::externalChange, MarkdownFileStoreError::Case::accessDenied,
          MarkdownFileStoreError::Case::destinationAlreadyExists}) {
        EXPECT_EQ(journal.recordFailure(request, MarkdownFileStoreError(errorCase)), std::nullopt);
    }
    // Evidence of a move is not evidence of a save, so this writer ignores it as well.
    EXPECT_EQ(journal.recordFailure(request, unverifiedMove(moveRequest("a.md", "b.md", "x"))), std::nullopt);
    // Confirms that the folder really was unusable during the calls above.
    EXPECT_EQ(journalErrorOf([&] { journal.recordAttempt(request); }), JournalError(Kind::unsafePermissions));
    ASSERT_EQ(::chmod(QFile::encodeName(journalPath()).constData(), 0700), 0);

    const Entry entry = journal.recordAttempt(request);
    clock.advance(2);
    const std::optional<FailureOutcome> outcome = journal.recordFailure(request, writtenContentChanged(request, "new"));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->attempt == entry);
    EXPECT_EQ(outcome->attemptSHA256, recordDigest(entry));
    // The failure has its own date, two seconds after the attempt it embeds, which keeps
    // 760,000,000.
    EXPECT_EQ(outcome->createdAt, 760'000'002.0);
    EXPECT_EQ(outcome->observedSnapshot.data, "new");
    ASSERT_TRUE(outcome->previousSnapshot);
    EXPECT_EQ(outcome->previousSnapshot->data, "old text\n");
    EXPECT_EQ(journalEntries().size(), 2);

    clock.advance(2);
    // The same evidence two seconds later returns the first outcome with its first date. Observing
    // other bytes, as in the next check, contradicts the stored failure and is refused, so the
    // first observation stays on record.
    const auto again = journal.recordFailure(request, writtenContentChanged(request, "new"));
    EXPECT_TRUE(again == outcome);
    EXPECT_EQ(journalErrorOf([&] { journal.recordFailure(request, writtenContentChanged(request, "other")); }),
              JournalError(Kind::requestCollision));

    // Evidence of other bytes than the ones attempted belongs to another save.
    MarkdownFileWriteRecovery recovery = *writtenContentChanged(request, "new").writeRecovery();
    recovery.attemptedData = "something else\n";
    EXPECT_EQ(journalErrorOf(
                  [&] { journal.recordFailure(request, MarkdownFileStoreError::writtenContentChanged(recovery)); }),
              JournalError(Kind::requestCollision));
    // The recorded attempt has revision 7. The evidence is built from the changed request too, so
    // the revision is all that disagrees.
    MarkdownSaveRequest other = request;
    other.revision = 1;
    EXPECT_EQ(journalErrorOf([&] { journal.recordFailure(other, writtenContentChanged(other, "new")); }),
              JournalError(Kind::requestCollision));
    EXPECT_EQ(journalEntries().size(), 2);
}

TEST_F(PendingSaveJournalWrites, AMoveAttemptRecordsItsFoldersOnceInOneOrder)
{
    const MarkdownFileMoveRequest request = moveRequest("a.md", "b.md", "text\n");
    const QUrl first = test::fileURL(document("a.assets"));
    const QUrl second = test::fileURL(document("b.assets"));
    // Names the same folder as first once the path is standardised, so it must not be counted as a
    // third one.
    const QUrl roundabout = test::fileURL(documentsPath() + "/sub/../a.assets");
    // Four URLs go in and two come out: the repeated and the roundabout ones are merged and the
    // rest put in a fixed order, whatever order the caller used.
    const MoveEntry entry = journal.recordMoveAttempt(request, {second, roundabout, first, second});
    EXPECT_EQ(entry.assetDirectories, (QList<QUrl>{first, second}));
    EXPECT_TRUE(entry.sourceBaseline == Baseline::fromSnapshot(request.sourceBaseline));
    EXPECT_EQ(entry.destinationURL, request.destination);

    clock.advance(10);
    // Thanks to the fixed order, a retry that lists the same folders differently matches the
    // stored attempt. Leaving one of them out, as below, makes it another request.
    EXPECT_TRUE(journal.recordMoveAttempt(request, {first, second}) == entry);
    EXPECT_EQ(journalEntries(), QStringList{QString::fromLatin1(recordFileName(request.id, moveAttemptSuffix))});
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveAttempt(request, {first}); }),
              JournalError(Kind::requestCollision));
    MarkdownFileMoveRequest other = request;
    other.destination = test::fileURL(document("c.md"));
    EXPECT_EQ(journalErrorOf([&] {
                  journal.recordMoveAttempt(other, {first, second});
              }),
              JournalError(Kind::requestCollision));
    // A move without any asset folders is valid.
    EXPECT_TRUE(journal.recordMoveAttempt(moveRequest("x.md", "y.md", "t"), {}).assetDirectories.isEmpty());
}

TEST_F(PendingSaveJournalWrites, AMoveLocationNeedsItsAttemptAndTwoDifferentPlaces)
{
    const MarkdownFileMoveRequest request = moveRequest("a.md", "b.md", "text\n");
    const QUrl source = request.sourceBaseline.url;
    // With no attempt on record there is nothing the location could belong to, and it is not
    // written on its own.
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveLocation(request, source, request.destination); }),
              JournalError(Kind::requestCollision));
    EXPECT_TRUE(journalEntries().isEmpty());

    const MoveEntry entry = journal.recordMoveAttempt(request, {});
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveLocation(request, source, source); }),
              JournalError(Kind::invalidRecord));
    // The two URLs differ as text but lead to the same file, so places are compared after
    // standardising and this is no move either.
    const QUrl sameAfterStandardising = test::fileURL(documentsPath() + "/x/../a.md");
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveLocation(request, sameAfterStandardising, source); }),
              JournalError(Kind::invalidRecord));

    const MoveLocation location = journal.recordMoveLocation(request, source, request.destination);
    EXPECT_TRUE(location.attempt == entry);
    // Repeating the location returns the stored one, whereas another destination for the same move
    // is a collision and leaves the first in place.
    EXPECT_TRUE(journal.recordMoveLocation(request, source, request.destination) == location);
    EXPECT_EQ(
        journalErrorOf([&] { journal.recordMoveLocation(request, source, test::fileURL(document("elsewhere.md"))); }),
        JournalError(Kind::requestCollision));
    EXPECT_EQ(journalEntries().size(), 2);
}

TEST_F(PendingSaveJournalWrites, AMoveFailureIsRecordedOnlyForAnUnverifiedMove)
{
    const MarkdownFileMoveRequest request = moveRequest("a.md", "b.md", "text\n");
    // An error that is not about an unverified move returns nullopt even though no attempt exists.
    // The unverified move below does need one and collides without it.
    EXPECT_EQ(journal.recordMoveFailure(request, MarkdownFileStoreError(MarkdownFileStoreError::Case::accessDenied)),
              std::nullopt);
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveFailure(request, unverifiedMove(request)); }),
              JournalError(Kind::requestCollision));

    journal.recordMoveAttempt(request, {});
    journal.recordMoveLocation(request, request.sourceBaseline.url, request.destination);
    const auto outcome =
        journal.recordMoveFailure(request, unverifiedMove(request, MarkdownFileStoreError::Case::moveOutcomeUncertain));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->observedSnapshot->data, "moved?");
    // The second error uses the other case but carries the same evidence. The stored outcome is
    // returned and no fourth record appears: attempt, location and failure make three.
    EXPECT_TRUE(journal.recordMoveFailure(request, unverifiedMove(request)) == outcome);
    EXPECT_EQ(journalEntries().size(), 3);

    // The failure must agree with the recorded location and the baseline of the attempt.
    MarkdownFileMoveRecovery elsewhere = *unverifiedMove(request).moveRecovery();
    elsewhere.actualDestinationURL = test::fileURL(document("c.md"));
    // The snapshot was taken at the old destination, so it is dropped to leave the destination as
    // the contradiction under test.
    elsewhere.observedSnapshot.reset();
    EXPECT_EQ(journalErrorOf(
                  [&] { journal.recordMoveFailure(request, MarkdownFileStoreError::moveOutcomeUncertain(elsewhere)); }),
              JournalError(Kind::requestCollision));
    MarkdownFileMoveRecovery otherBaseline = *unverifiedMove(request).moveRecovery();
    // Now the locations agree and only the bytes the file had before the move differ from those in
    // the attempt.
    otherBaseline.sourceBaseline.data = "other\n";
    EXPECT_EQ(journalErrorOf([&] {
                  journal.recordMoveFailure(request, MarkdownFileStoreError::moveOutcomeUncertain(otherBaseline));
              }),
              JournalError(Kind::requestCollision));
}

TEST_F(PendingSaveJournalWrites, AVerifiedMoveRemovesItsRecordsAndNothingElse)
{
    const MarkdownFileMoveRequest request = moveRequest("a.md", "b.md", "text\n");
    const MarkdownSaveRequest unrelatedSave = saveRequest("c.md", "c\n");
    const MarkdownFileMoveRequest unrelatedMove = moveRequest("d.md", "e.md", "d\n");
    journal.recordAttempt(unrelatedSave);
    journal.recordMoveAttempt(unrelatedMove, {});
    journal.recordMoveAttempt(request, {});
    // Without the location the move cannot be proven finished.
    EXPECT_EQ(journalErrorOf([&] { journal.removeMove(request, receiptFor(request)); }),
              JournalError::fileSystem(ENOENT));
    journal.recordMoveLocation(request, request.sourceBaseline.url, request.destination);

    // Pairs a name, printed when a case fails, with one change to an otherwise matching receipt.
    struct Mismatch {
        const char* name;
        std::function<void(MarkdownFileMoveReceipt&)> change;
    };
    // A receipt must agree with the records in every one of these fields. Each case breaks a
    // single one, including the absence of a request id, so a check that was dropped from
    // removeMove would show up under its own name.
    const Mismatch mismatches[] = {
        {"no request", [](MarkdownFileMoveReceipt& r) { r.requestID.reset(); }},
        {"other request", [](MarkdownFileMoveReceipt& r) { r.requestID = QUuid::createUuid(); }},
        {"other baseline", [](MarkdownFileMoveReceipt& r) { r.sourceBaseline.fileSize = 1; }},
        {"other destination",
         [&](MarkdownFileMoveReceipt& r) { r.requestedDestination = test::fileURL(document("z.md")); }},
        {"other bytes moved", [](MarkdownFileMoveReceipt& r) { r.resultingSnapshot.data = "changed\n"; }},
        {"other source", [&](MarkdownFileMoveReceipt& r) { r.actualSourceURL = test::fileURL(document("z.md")); }},
        {"moved elsewhere",
         [&](MarkdownFileMoveReceipt& r) { r.resultingSnapshot.url = test::fileURL(document("z.md")); }},
    };
    for (const Mismatch& m : mismatches) {
        MarkdownFileMoveReceipt receipt = receiptFor(request);
        m.change(receipt);
        EXPECT_EQ(journalErrorOf([&] { journal.removeMove(request, receipt); }), JournalError(Kind::requestCollision))
            << m.name;
    }
    // None of the refused receipts removed anything: the unrelated save, the unrelated move, and
    // the attempt and location of this move are still there.
    EXPECT_EQ(journalEntries().size(), 4);

    journal.removeMove(request, receiptFor(request));
    QStringList expected{QString::fromLatin1(recordFileName(unrelatedSave.id, attemptSuffix)),
                         QString::fromLatin1(recordFileName(unrelatedMove.id, moveAttemptSuffix))};
    // Which of the two names comes first depends on their ids, so they are sorted to match the
    // listing.
    expected.sort();
    EXPECT_EQ(journalEntries(), expected);
    // A second removal finds no attempt and is a collision, unlike the ENOENT above, where the
    // attempt existed and only its location was missing.
    EXPECT_EQ(journalErrorOf([&] { journal.removeMove(request, receiptFor(request)); }),
              JournalError(Kind::requestCollision));
}

TEST_F(PendingSaveJournalWrites, AMoveWithARecordedFailureIsNotRemovedByItsReceipt)
{
    const MarkdownFileMoveRequest request = moveRequest("a.md", "b.md", "text\n");
    journal.recordMoveAttempt(request, {});
    journal.recordMoveLocation(request, request.sourceBaseline.url, request.destination);
    // The receipt used below matches the attempt and the location in full. The recorded failure
    // alone blocks the removal, so evidence of an unverified move is not discarded on the word of
    // a receipt.
    journal.recordMoveFailure(request, unverifiedMove(request));
    const QStringList before = journalEntries();
    EXPECT_EQ(journalErrorOf([&] { journal.removeMove(request, receiptFor(request)); }),
              JournalError(Kind::requestCollision));
    EXPECT_EQ(journalEntries(), before);
}

TEST_F(PendingSaveJournalWrites, MoveRecordsThatDisagreeAboutTheirAttemptStopEveryMoveWriter)
{
    const MarkdownFileMoveRequest request = moveRequest("a.md", "b.md", "text\n");
    journal.recordMoveAttempt(request, {});
    // A location record written for the same request but another attempt.
    MoveEntry other = journal.recordMoveAttempt(moveRequest("a.md", "c.md", "text\n"), {});
    // Giving the other attempt this request's id makes the planted record fit its file name. What
    // remains wrong is the embedded attempt, whose destination is c.md instead of b.md.
    other.requestID = request.id;
    const MoveLocation foreign{other, request.sourceBaseline.url, other.destinationURL};
    // Planted directly into the folder, because recordMoveLocation builds its record from the
    // stored attempt and would not produce this state.
    plantRecord(recordFileName(request.id, moveLocationSuffix), encodeEnvelope(foreign));

    // The attempt file on its own matches the request, yet even repeating the attempt is refused:
    // each writer compares the records of an id with one another before it answers or adds to
    // them.
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveAttempt(request, {}); }), JournalError(Kind::requestCollision));
    EXPECT_EQ(
        journalErrorOf([&] { journal.recordMoveLocation(request, request.sourceBaseline.url, request.destination); }),
        JournalError(Kind::requestCollision));
    EXPECT_EQ(journalErrorOf([&] { journal.recordMoveFailure(request, unverifiedMove(request)); }),
              JournalError(Kind::requestCollision));
}

} // namespace
} // namespace lumaroo
