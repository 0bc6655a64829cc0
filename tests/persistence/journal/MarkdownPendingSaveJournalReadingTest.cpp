/*
 * Checks how the pending-save journal reads what lies in its folder, using real files. The tests
 * write records through the journal's own writers, then edit, rename, replace or remove files on
 * disk and look at the result through the single-record readers, the inventory, revalidation and
 * the scan for pending operations. The records of one request share its identifier and differ in
 * the suffix of the file name. Failure and location records carry a copy of their attempt, and
 * much of what is tested here is how that copy is weighed against the attempt's own file.
 */
#include "persistence/journal/PendingSaveJournalFixture.h"

#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"
#include "persistence/json/Sha256.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using namespace journal;
using Kind = JournalError::Kind;
using Limit = JournalError::Limit;
using test::Journal;
using test::journalErrorOf;

// Adds to the shared journal fixture the errors a failed save or move would bring, a lookup by
// file name, and a way to fill and empty the journal folder between rounds of one test.
class PendingSaveJournalReading : public test::PendingSaveJournalTest {
protected:
    QByteArray encoded(const QString& path) const { return QFile::encodeName(path); }

    // Compares names byte by byte, so a record and its lower-case twin are told apart. None means
    // the inventory left the file out, which is different from listing it as invalid.
    std::optional<RecordSnapshot> listed(const Inventory& inventory, const QByteArray& name) const
    {
        for (const RecordSnapshot& record : inventory.records) {
            if (record.fileName == name)
                return record;
        }
        return std::nullopt;
    }

    // The error carries three texts: the one the save tried to write, "half" as found at the
    // destination, and the one the request expected to replace.
    MarkdownFileStoreError writtenContentChanged(const MarkdownSaveRequest& request) const
    {
        return MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery{
            .attemptedData = request.snapshot.snapshotRawData(),
            .observedSnapshot = test::fileSnapshot(request.destination.toLocalFile(), "half"),
            .previousSnapshot = request.expectation.replacedSnapshot(),
        });
    }

    // Both ends of the move are given a snapshot, "moved" at the destination and "left" at the
    // source, so neither observation matches the text the move started from.
    MarkdownFileStoreError unverifiedMove(const MarkdownFileMoveRequest& request) const
    {
        return MarkdownFileStoreError::moveOutcomeUncertain(MarkdownFileMoveRecovery{
            .sourceBaseline = request.sourceBaseline,
            .actualSourceURL = request.sourceBaseline.url,
            .actualDestinationURL = request.destination,
            .observedSnapshot = test::fileSnapshot(request.destination.toLocalFile(), "moved"),
            .sourceObservedSnapshot = test::fileSnapshot(request.sourceBaseline.url.toLocalFile(), "left"),
        });
    }

    // One request's every record, each written by its writer; returns the requests' identifier.
    QUuid recordEverything()
    {
        // The question marks are there for the tampering test, which looks for their Base64 form.
        // That form appears only when they start at a multiple of three bytes: "new text " takes
        // nine bytes and "moved " in the move below takes six.
        const MarkdownSaveRequest save = saveRequest("a.md", "new text ???\n", QByteArray("old\n"), requestID);
        journal.recordAttempt(save);
        journal.recordFailure(save, writtenContentChanged(save));
        const MarkdownFileMoveRequest move = moveRequest("a.md", "b.md", "moved ???\n", requestID);
        journal.recordMoveAttempt(move, {test::fileURL(document("a.assets"))});
        journal.recordMoveLocation(move, move.sourceBaseline.url, move.destination);
        journal.recordMoveFailure(move, unverifiedMove(move));
        return requestID;
    }

    // Some tests put folders beside the records. unlink refuses a folder, so rmdir is tried next;
    // it removes only an empty one.
    void clearJournal() const
    {
        for (const QString& name : journalEntries()) {
            const QString path = journalPath() + QLatin1Char('/') + name;
            if (::unlink(encoded(path).constData()) != 0)
                ::rmdir(encoded(path).constData());
        }
    }

    // Shared by the save and the move, so all their records stand side by side under one
    // identifier. It must contain letters: a test below lower-cases the file name, which would
    // change nothing in an identifier made of digits alone.
    QUuid requestID = QUuid::fromString(QLatin1StringView("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}"));
};

// Each record kind with its reader, as the table of suffixes names them.
struct KindCase {
    // Used in the trace message, so a failing round names its record kind.
    const char* name;
    QByteArrayView suffix;
    RecordKind kind;
    // Takes the journal, the file name and the descriptor of the journal folder. The record itself
    // is dropped; what counts for the callers is whether the reader throws.
    std::function<void(const MarkdownPendingSaveJournal&, const QByteArray&, int)> read;
};

// The tests that loop over this table expect a file for each row, so a new record kind needs both
// a row here and a write in recordEverything().
std::vector<KindCase> kindCases()
{
    return {
        {"attempt", attemptSuffix, RecordKind::attempt,
         [](const auto& j, const QByteArray& n, int d) { j.readAttempt(n, d); }},
        {"failure", failureSuffix, RecordKind::outcome,
         [](const auto& j, const QByteArray& n, int d) { j.readFailure(n, d); }},
        {"move", moveAttemptSuffix, RecordKind::moveAttempt,
         [](const auto& j, const QByteArray& n, int d) { j.readMoveAttempt(n, d); }},
        {"move location", moveLocationSuffix, RecordKind::moveLocation,
         [](const auto& j, const QByteArray& n, int d) { j.readMoveLocation(n, d); }},
        {"move failure", moveFailureSuffix, RecordKind::moveOutcome,
         [](const auto& j, const QByteArray& n, int d) { j.readMoveFailure(n, d); }},
    };
}

// Writes one record of each kind, then compares what the writers returned with what the readers
// and the inventory give back. The records must agree with one another, or the inventory would
// list some of them as invalid.
TEST_F(PendingSaveJournalReading, EveryRecordKindReadsBackAsWritten)
{
    const MarkdownSaveRequest save = saveRequest("a.md", "new text\n", QByteArray("old\n"), requestID);
    const Entry entry = journal.recordAttempt(save);
    const FailureOutcome failure = *journal.recordFailure(save, writtenContentChanged(save));
    const MarkdownFileMoveRequest move = moveRequest("a.md", "b.md", "moved\n", requestID);
    const MoveEntry moveEntry = journal.recordMoveAttempt(move, {test::fileURL(document("a.assets"))});
    const MoveLocation location = journal.recordMoveLocation(move, move.sourceBaseline.url, move.destination);
    const MoveFailureOutcome moveFailure = *journal.recordMoveFailure(move, unverifiedMove(move));

    // The readers work on the descriptor of the journal folder, which locked() hands to its
    // callback, and take only a file name relative to it.
    locked([&](int folder) {
        EXPECT_TRUE(journal.readAttempt(recordFileName(requestID, attemptSuffix), folder) == entry);
        EXPECT_TRUE(journal.readFailure(recordFileName(requestID, failureSuffix), folder) == failure);
        EXPECT_TRUE(journal.readMoveAttempt(recordFileName(requestID, moveAttemptSuffix), folder) == moveEntry);
        EXPECT_TRUE(journal.readMoveLocation(recordFileName(requestID, moveLocationSuffix), folder) == location);
        EXPECT_TRUE(journal.readMoveFailure(recordFileName(requestID, moveFailureSuffix), folder) == moveFailure);
    });

    const Inventory inventory = journal.inventory();
    // Two files from the save and three from the move. The shared identifier does not make them
    // collide, because each kind has its own suffix.
    ASSERT_EQ(inventory.records.size(), 5);
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray name = recordFileName(requestID, c.suffix);
        const auto record = listed(inventory, name);
        ASSERT_TRUE(record);
        const QByteArray bytes = test::readFile(journalFile(name));
        EXPECT_EQ(record->kind, c.kind);
        EXPECT_EQ(record->issue, std::nullopt);
        EXPECT_EQ(record->requestID, requestID);
        EXPECT_EQ(record->byteCount, bytes.size());
        // This is the digest of the whole file as it lies on disk, not the contentSHA256 value
        // written inside the record.
        EXPECT_EQ(record->contentSHA256, sha256HexDigest(bytes));
        EXPECT_TRUE(record->fileIdentity.isRegularFile());
        EXPECT_EQ(record->fileIdentity.size, bytes.size());
        EXPECT_TRUE(record->directoryIdentity.isDirectory());
    }
    EXPECT_TRUE(listed(inventory, recordFileName(requestID, attemptSuffix))->entry == entry);
    const auto failureRecord = listed(inventory, recordFileName(requestID, failureSuffix));
    // The inventory fills in the attempt beside a failure as well, so one snapshot gives both what
    // was tried and how it ended. The move's location and failure records below work the same way.
    EXPECT_TRUE(failureRecord->outcome == failure && failureRecord->entry == entry);
    const auto locationRecord = listed(inventory, recordFileName(requestID, moveLocationSuffix));
    EXPECT_TRUE(locationRecord->moveLocation == location && locationRecord->moveEntry == moveEntry);
    const auto moveFailureRecord = listed(inventory, recordFileName(requestID, moveFailureSuffix));
    EXPECT_TRUE(moveFailureRecord->moveOutcome == moveFailure && moveFailureRecord->moveEntry == moveEntry);
    EXPECT_TRUE(listed(inventory, recordFileName(requestID, moveAttemptSuffix))->moveEntry == moveEntry);
}

// What is done to one record file on disk, and what every reader must say about it.
struct Tamper {
    const char* name;
    // A row either edits bytes, which the test then writes back, or acts on the file at path and
    // leaves bytes as they were.
    std::function<void(const QString& path, QByteArray& bytes)> change; // may rename the file via bytes' path
    JournalError expected;
};

TEST_F(PendingSaveJournalReading, EveryRecordKindRefusesTamperingWithTheRightError)
{
    // Replaces every occurrence of the pattern. The check for the pattern comes first so that a
    // change in the encoding shows up as a missing pattern, and not as a reader that let tampering
    // through. It ends only this lambda, not the test.
    const auto rewrite = [](const char* from, const char* to) {
        return [=](const QString&, QByteArray& bytes) {
            ASSERT_TRUE(bytes.contains(from)) << from;
            bytes.replace(from, to);
        };
    };
    // The first row puts a 1 before the revision, so 7 would become 17: still well-formed JSON,
    // and only a check of the content can notice. In the second, "Pz9/" decodes to the bytes 3F 3F
    // 7F instead of 3F 3F 3F. The digest row makes a value of 64 hex digits 65 long. A changed
    // format version must be reported as unsupported, not as a damaged record.
    const Tamper tampers[] = {
        {"a digit of the revision", rewrite("\"revision\":", "\"revision\":1"), JournalError(Kind::invalidRecord)},
        // "???" is "Pz8/" in Base64; "Pz9/" is still valid Base64 of other bytes.
        {"a byte of the text", rewrite("Pz8\\/", "Pz9\\/"), JournalError(Kind::invalidRecord)},
        {"the format version", rewrite("\"formatVersion\":1", "\"formatVersion\":2"),
         JournalError(Kind::unsupportedVersion)},
        {"the digest", rewrite("\"contentSHA256\":\"", "\"contentSHA256\":\"0"), JournalError(Kind::invalidRecord)},
        {"the end", [](const QString&, QByteArray& bytes) { bytes.chop(1); }, JournalError(Kind::invalidRecord)},
        {"no JSON", [](const QString&, QByteArray& bytes) { bytes = "not JSON"; }, JournalError(Kind::invalidRecord)},
        {"permissions",
         [this](const QString& path, QByteArray&) { ASSERT_EQ(::chmod(encoded(path).constData(), 0640), 0); },
         JournalError(Kind::unsafePermissions)},
        {"a second link",
         [this](const QString& path, QByteArray&) {
             // A second hard link leaves the bytes and the mode alone and only raises the link
             // count, so the reader has to look at the count itself.
             ASSERT_EQ(::link(encoded(path).constData(), encoded(directory.filePath("outside")).constData()), 0);
         },
         JournalError(Kind::unsafePermissions)},
    };
    // Five record kinds by eight ways of tampering give forty rounds, each starting from a freshly
    // written journal.
    for (const KindCase& kind : kindCases()) {
        for (const Tamper& tamper : tampers) {
            SCOPED_TRACE(std::string(kind.name) + ": " + tamper.name);
            clearJournal();
            // The link lies outside the journal folder, so clearJournal() does not reach it. If it
            // stayed, link() would fail with EEXIST when the next record kind comes to that row.
            QFile::remove(directory.filePath("outside"));
            recordEverything();
            const QByteArray name = recordFileName(requestID, kind.suffix);
            const QString path = journalFile(name);
            QByteArray bytes = test::readFile(path);
            const QByteArray original = bytes;
            tamper.change(path, bytes);
            // The rows that change the mode or the link count leave bytes alone. Skipping the
            // write keeps the file exactly as they left it.
            if (bytes != original)
                test::writePrivateFile(path, bytes);

            const auto error = journalErrorOf([&] { locked([&](int folder) { kind.read(journal, name, folder); }); });
            // An empty optional never equals an error, so a reader that accepts the altered file
            // fails here too.
            EXPECT_EQ(error, tamper.expected);
            // The same file is looked at again through the inventory, which must not throw because
            // of it but list it together with the error the reader gave.
            const auto record = listed(journal.inventory(), name);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->kind, RecordKind::invalid);
            EXPECT_EQ(record->issue, tamper.expected);
            // The identifier has to come from the file name: in the "not JSON" round the content
            // holds none.
            EXPECT_EQ(record->requestID, requestID);
            // The file can still be hashed when its content is refused, so the entry has a digest
            // even though no decoded record comes with it.
            EXPECT_TRUE(record->contentSHA256);
            EXPECT_FALSE(record->entry || record->outcome || record->moveEntry);
        }
    }
}

// Each file keeps its bytes and its digest here, and only the name is wrong. That separates the
// check of the name from the checks of the content above.
TEST_F(PendingSaveJournalReading, EveryRecordKindMustStandUnderItsOwnCanonicalName)
{
    const QUuid otherID = QUuid::createUuid();
    const struct {
        const char* name;
        std::function<QByteArray(QByteArrayView suffix)> rename;
    } renames[] = {
        {"lower case", [this](QByteArrayView suffix) { return canonicalUuidString(requestID).toLower().append(suffix); }},
        {"another request", [&](QByteArrayView suffix) { return canonicalUuidString(otherID).append(suffix); }},
    };
    for (const KindCase& kind : kindCases()) {
        for (const auto& rename : renames) {
            SCOPED_TRACE(std::string(kind.name) + ": " + rename.name);
            clearJournal();
            recordEverything();
            const QByteArray newName = rename.rename(kind.suffix);
            // A plain rename leaves a record that would be accepted under its old name, so the
            // refusal below can only come from the new one.
            ASSERT_EQ(::rename(encoded(journalFile(recordFileName(requestID, kind.suffix))).constData(),
                               encoded(journalFile(newName)).constData()),
                      0);
            EXPECT_EQ(journalErrorOf([&] { locked([&](int folder) { kind.read(journal, newName, folder); }); }),
                      JournalError(Kind::invalidRecord));
            // The inventory is asked for the new name. The other four records of the request are
            // still in the folder under their proper names.
            const auto record = listed(journal.inventory(), newName);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->kind, RecordKind::invalid);
            EXPECT_EQ(record->issue, JournalError(Kind::invalidRecord));
            // The identity the name claims is listed whatever its letter case.
            EXPECT_EQ(record->requestID, newName.startsWith(canonicalUuidString(otherID)) ? otherID : requestID);
        }
    }
}

// The limit is inclusive. If the record takes 700 bytes, a journal with a limit of 700 reads it
// and one with 699 refuses it.
TEST_F(PendingSaveJournalReading, ARecordMayFillButNotExceedTheRecordLimit)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "text\n");
    journal.recordAttempt(request);
    const QByteArray name = recordFileName(request.id, attemptSuffix);
    // Measured from the file and not written as a constant, so the test keeps hitting the exact
    // boundary when the encoding changes.
    const qint64 size = test::readFile(journalFile(name)).size();
    const Journal exact = makeJournal(size, 1'000'000, 10);
    EXPECT_NO_THROW(exact.withLockedDirectory([&](int folder) { exact.readAttempt(name, folder); }));
    // Both journals look at the folder the first one wrote to, so only the limit differs between
    // the two reads.
    const Journal smaller = makeJournal(size - 1, 1'000'000, 10);
    EXPECT_EQ(
        journalErrorOf([&] { smaller.withLockedDirectory([&](int folder) { smaller.readAttempt(name, folder); }); }),
        JournalError::storageLimit(Limit::recordTooLarge));
    // A record over the limit does not stop the inventory; it is listed with the limit as its
    // issue.
    const auto record = listed(smaller.inventory(), name);
    EXPECT_EQ(record->issue, JournalError::storageLimit(Limit::recordTooLarge));
    // The digest streams the file whatever its size.
    EXPECT_TRUE(record->contentSHA256);
}

TEST_F(PendingSaveJournalReading, AnEmptyJournalHasNoRecordsAndItsLimits)
{
    const Journal small = makeJournal(100, 200, 3);
    // Mind the order: makeJournal takes the record limit, the storage limit and the entry limit,
    // while Capacity lists the current count and bytes first and then the same three limits in
    // reverse, so 100, 200, 3 comes back as 3, 200, 100.
    EXPECT_EQ(small.inventory(), (Inventory{{}, Capacity{0, 0, 3, 200, 100}}));
}

TEST_F(PendingSaveJournalReading, TheInventoryListsWhateverTheFolderHolds)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "text\n");
    const Entry entry = journal.recordAttempt(request);
    const QByteArray recordName = recordFileName(request.id, attemptSuffix);
    const QByteArray recordBytes = test::readFile(journalFile(recordName));
    // A copy of the intact record under the lower-case name, a stray temporary file, a file of
    // no known kind, a link named like a record pointing at the real record, a folder and a pipe.
    const QByteArray lowerName = canonicalUuidString(request.id).toLower() + ".json";
    // The bytes are those of the intact record, so this entry can be invalid only because of its
    // name.
    test::writePrivateFile(journalFile(lowerName), recordBytes);
    const QByteArray strayName = ".pending-" + canonicalUuidString(QUuid::createUuid());
    test::writePrivateFile(journalFile(strayName), "half a rec");
    test::writePrivateFile(journalFile("notes.txt"), "");
    const QByteArray linkName = canonicalUuidString(QUuid::createUuid()) + ".json";
    const QByteArray target = encoded(journalFile(recordName));
    ASSERT_EQ(::symlink(target.constData(), encoded(journalFile(linkName)).constData()), 0);
    ASSERT_EQ(::mkdir(encoded(journalFile("folder.json")).constData(), 0700), 0);
    // Opening a pipe for reading in the ordinary way blocks until something opens it for writing,
    // and nothing does here. The inventory must list the pipe without waiting on it.
    ASSERT_EQ(::mkfifo(encoded(journalFile("pipe")).constData(), 0600), 0);

    const Inventory inventory = journal.inventory();
    QList<QByteArray> names;
    for (const RecordSnapshot& record : inventory.records)
        names.append(record.fileName);
    QList<QByteArray> sorted = names;
    // Compared as bytes, so capitals sort before lower-case letters and the leading dot of the
    // temporary file sorts before both.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    // The real record and the six entries planted beside it. Nothing is left out because its name
    // or type is unknown.
    ASSERT_EQ(names.size(), 7);

    const auto record = listed(inventory, recordName);
    EXPECT_EQ(record->kind, RecordKind::attempt);
    EXPECT_TRUE(record->entry == entry);

    const auto lower = listed(inventory, lowerName);
    EXPECT_EQ(lower->kind, RecordKind::invalid);
    EXPECT_EQ(lower->issue, JournalError(Kind::invalidRecord));
    EXPECT_EQ(lower->requestID, request.id);
    EXPECT_EQ(lower->contentSHA256, sha256HexDigest(recordBytes));

    // The temporary file's name contains an identifier too, but it is not taken for that of a
    // request. Both files can be removed although neither is a record.
    for (const QByteArray& name : {strayName, QByteArray("notes.txt")}) {
        const auto stray = listed(inventory, name);
        EXPECT_EQ(stray->kind, RecordKind::invalid);
        EXPECT_EQ(stray->issue, JournalError(Kind::invalidRecord));
        EXPECT_EQ(stray->requestID, std::nullopt);
        EXPECT_TRUE(stray->isRemovable());
    }

    const auto link = listed(inventory, linkName);
    EXPECT_EQ(link->kind, RecordKind::symbolicLink);
    EXPECT_EQ(link->issue, JournalError(Kind::unsafePermissions));
    // The size of a symbolic link is the length of the path stored in it, not the size of the file
    // it leads to.
    EXPECT_EQ(link->byteCount, target.size());
    // Hashed by its target text: the record it points to is never opened through it.
    EXPECT_EQ(link->contentSHA256, sha256HexDigest(target));
    EXPECT_FALSE(link->entry);
    // With no decoded entry there are no texts to hand out, so only the raw record can be
    // exported.
    EXPECT_EQ(link->exportParts(), QList<ExportPart>{ExportPart::record});

    const auto folder = listed(inventory, "folder.json");
    EXPECT_EQ(folder->kind, RecordKind::directory);
    EXPECT_EQ(folder->issue, JournalError(Kind::unsupportedRecordOperation));
    // A folder has no bytes to hash, and it is also the one entry here that is checked to be not
    // removable.
    EXPECT_EQ(folder->contentSHA256, std::nullopt);
    EXPECT_FALSE(folder->isRemovable());
    const auto pipe = listed(inventory, "pipe");
    EXPECT_EQ(pipe->kind, RecordKind::other);
    EXPECT_EQ(pipe->issue, JournalError(Kind::unsupportedRecordOperation));

    qint64 total = 0;
    for (const RecordSnapshot& entrySnapshot : inventory.records)
        total += entrySnapshot.byteCount;
    // If the folder counted as zero bytes, the comparison below could not show whether its size
    // goes into the total.
    EXPECT_GT(folder->byteCount, 0);
    // The capacity counts everything in the folder, not just usable records: all seven entries,
    // and the sum of their sizes.
    EXPECT_EQ(inventory.capacity,
              (Capacity{7, total, 128, Journal::defaultMaximumStorageBytes, Journal::defaultMaximumRecordBytes}));
}

// Goes through what can stand beside a failure record: an attempt that agrees, one that can be
// read but differs, none at all, and one that cannot be read. Only the readable one that differs
// makes the failure invalid.
TEST_F(PendingSaveJournalReading, AFailureThatContradictsItsAttemptRecordIsInvalid)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "text\n", QByteArray("old\n"), requestID);
    const Entry entry = journal.recordAttempt(request);
    const FailureOutcome failure = *journal.recordFailure(request, writtenContentChanged(request));
    const QByteArray failureName = recordFileName(requestID, failureSuffix);
    EXPECT_EQ(listed(journal.inventory(), failureName)->kind, RecordKind::outcome);

    // The attempt record replaced by one of another revision.
    Entry other = entry;
    other.revision += 1;
    // encodeEnvelope() wraps the changed entry as a proper record, so the attempt can be read and
    // only its disagreement with the failure's own copy is left to find.
    plantRecord(recordFileName(requestID, attemptSuffix), encodeEnvelope(other));
    const auto contradicted = listed(journal.inventory(), failureName);
    EXPECT_EQ(contradicted->kind, RecordKind::invalid);
    EXPECT_EQ(contradicted->issue, JournalError(Kind::invalidRecord));
    EXPECT_FALSE(contradicted->outcome);

    // Alone, the failure stands and carries its attempt.
    ASSERT_TRUE(QFile::remove(journalFile(recordFileName(requestID, attemptSuffix))));
    // The entry now has to come from the copy inside the failure record, as the attempt's file is
    // gone.
    const auto alone = listed(journal.inventory(), failureName);
    EXPECT_EQ(alone->kind, RecordKind::outcome);
    EXPECT_TRUE(alone->outcome == failure);
    EXPECT_TRUE(alone->entry == entry);
    // An attempt record that cannot be read does not take the failure down either.
    test::writePrivateFile(journalFile(recordFileName(requestID, attemptSuffix)), "damaged");
    EXPECT_EQ(listed(journal.inventory(), failureName)->kind, RecordKind::outcome);
}

TEST_F(PendingSaveJournalReading, RevalidationAcceptsOnlyTheEntryExactlyAsListed)
{
    const MarkdownSaveRequest request = saveRequest("a.md", "text\n");
    journal.recordAttempt(request);
    const QByteArray name = recordFileName(request.id, attemptSuffix);
    const RecordSnapshot record = *listed(journal.inventory(), name);
    EXPECT_EQ(locked([&](int folder) { return journal.revalidateRecord(record, folder); }), record);

    // Gives the error that revalidating a snapshot throws, or none if it is still accepted.
    const auto stale = [&](const RecordSnapshot& snapshot) {
        return journalErrorOf([&] { locked([&](int folder) { journal.revalidateRecord(snapshot, folder); }); });
    };
    RecordSnapshot unsafeName = record;
    // A snapshot whose name leads out of the folder is answered as stale, whereas readEntry() in
    // the test below calls such a name an invalid record.
    unsafeName.fileName = "../" + name;
    EXPECT_EQ(stale(unsafeName), JournalError(Kind::staleRecord));
    RecordSnapshot otherFolder = record;
    // Stands for a journal folder that was replaced after the listing: the file itself still
    // matches, but the folder it was listed in does not.
    otherFolder.directoryIdentity.inode += 1;
    EXPECT_EQ(stale(otherFolder), JournalError(Kind::staleRecord));

    // Rewritten with the very same bytes: a new file, so a stale snapshot.
    const QByteArray bytes = test::readFile(journalFile(name));
    test::writePrivateFile(journalFile("rewritten"), bytes);
    ASSERT_EQ(::rename(encoded(journalFile("rewritten")).constData(), encoded(journalFile(name)).constData()), 0);
    EXPECT_EQ(stale(record), JournalError(Kind::staleRecord));
    const RecordSnapshot fresh = *listed(journal.inventory(), name);
    // Equal digests show that the content was the same all along, so the snapshot was refused for
    // the identity of the file.
    EXPECT_EQ(fresh.contentSHA256, record.contentSHA256);

    ASSERT_TRUE(QFile::remove(journalFile(name)));
    // A file that has vanished is reported with its system error and not as stale, so a caller can
    // tell the two cases apart.
    EXPECT_EQ(stale(fresh), JournalError::fileSystem(ENOENT));
}

TEST_F(PendingSaveJournalReading, ReadingAnEntryByAnUnsafeNameIsRefused)
{
    locked([&](int folder) {
        // The folder's real identity is passed along, which leaves the name as the only thing
        // wrong in these calls.
        const FileIdentity identity = descriptorIdentity(folder);
        for (const QByteArray& name : {QByteArray(""), QByteArray(".."), QByteArray("../x.json")}) {
            EXPECT_EQ(journalErrorOf([&] { journal.readEntry(name, folder, identity); }),
                      JournalError(Kind::invalidRecord));
        }
    });
}

// ---- The scan at launch ----

class PendingSaveJournalScan : public PendingSaveJournalReading {};

TEST_F(PendingSaveJournalScan, AnEmptyJournalHasNothingPending)
{
    EXPECT_EQ(journal.pendingOperations(), PendingOperations{});
}

// Three saves cover three cases: a failure with its attempt, a failure whose attempt file is gone,
// and a failure whose attempt file says something else. The scan must return three attempts, two
// failures and one issue.
TEST_F(PendingSaveJournalScan, AFailureBringsBackAMissingAttemptAndIsDroppedWhenItContradictsOne)
{
    const MarkdownSaveRequest kept = saveRequest("a.md", "a\n", QByteArray("old a\n"));
    const Entry keptEntry = journal.recordAttempt(kept);
    const FailureOutcome keptFailure = *journal.recordFailure(kept, writtenContentChanged(kept));

    const MarkdownSaveRequest orphan = saveRequest("b.md", "b\n", QByteArray("old b\n"));
    const Entry orphanEntry = journal.recordAttempt(orphan);
    const FailureOutcome orphanFailure = *journal.recordFailure(orphan, writtenContentChanged(orphan));
    ASSERT_TRUE(QFile::remove(journalFile(recordFileName(orphan.id, attemptSuffix))));

    const MarkdownSaveRequest contradicted = saveRequest("c.md", "c\n", QByteArray("old c\n"));
    Entry contradictedEntry = journal.recordAttempt(contradicted);
    journal.recordFailure(contradicted, writtenContentChanged(contradicted));
    // Only the text differs from what the failure record carries. The identifier still matches, so
    // the two files are taken as belonging together.
    contradictedEntry.attemptedData = "other\n";
    plantRecord(recordFileName(contradicted.id, attemptSuffix), encodeEnvelope(contradictedEntry));

    const PendingOperations operations = journal.pendingOperations();
    QList<QUuid> attempts;
    for (const Entry& entry : operations.attempts)
        attempts.append(entry.requestID);
    // The clock is not moved in this test, so the attempts tie on time and random identifiers
    // decide their order. Sorting both lists leaves only the membership to compare.
    std::sort(attempts.begin(), attempts.end());
    QList<QUuid> expected{kept.id, orphan.id, contradicted.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(attempts, expected);
    // Exactly one also means that the copy inside the failure record is not added as a second
    // attempt.
    EXPECT_EQ(operations.attempts.count(keptEntry), 1);
    EXPECT_EQ(operations.attempts.count(orphanEntry), 1);
    // When the two disagree, the attempt's own file wins and the failure is the one to be dropped.
    EXPECT_EQ(operations.attempts.count(contradictedEntry), 1);

    ASSERT_EQ(operations.failures.size(), 2);
    EXPECT_TRUE(operations.failures.contains(keptFailure));
    EXPECT_TRUE(operations.failures.contains(orphanFailure));
    EXPECT_EQ(operations.issues,
              QList<Issue>{(Issue{recordFileName(contradicted.id, failureSuffix), JournalError(Kind::invalidRecord)})});
}

// The location record carries its attempt just as a failure does, so losing the attempt's file
// costs nothing and is not reported as an issue.
TEST_F(PendingSaveJournalScan, ALocationWithoutItsAttemptBringsTheAttemptBack)
{
    const MarkdownFileMoveRequest move = moveRequest("a.md", "b.md", "text\n");
    const MoveEntry entry = journal.recordMoveAttempt(move, {});
    const MoveLocation location = journal.recordMoveLocation(move, move.sourceBaseline.url, move.destination);
    ASSERT_TRUE(QFile::remove(journalFile(recordFileName(move.id, moveAttemptSuffix))));

    const PendingOperations operations = journal.pendingOperations();
    EXPECT_EQ(operations.moveLocations, QList<MoveLocation>{location});
    EXPECT_EQ(operations.moveAttempts, QList<MoveEntry>{entry});
    EXPECT_TRUE(operations.issues.isEmpty());
}

TEST_F(PendingSaveJournalScan, AMoveWhoseRecordsDisagreeIsWithdrawnLeavingOnlyIssues)
{
    const MarkdownFileMoveRequest move = moveRequest("a.md", "b.md", "text\n");
    const MoveEntry entry = journal.recordMoveAttempt(move, {});
    const MoveLocation location = journal.recordMoveLocation(move, move.sourceBaseline.url, move.destination);
    journal.recordMoveFailure(move, unverifiedMove(move));
    // With the attempt's file gone, the location and the failure have only each other's copies of
    // the attempt to be compared with.
    ASSERT_TRUE(QFile::remove(journalFile(recordFileName(move.id, moveAttemptSuffix))));
    // The failure record rewritten around another attempt of the same request.
    MoveFailureOutcome conflicting =
        locked([&](int folder) { return journal.readMoveFailure(recordFileName(move.id, moveFailureSuffix), folder); });
    // The record is still well formed after this. It merely speaks of a different attempt than the
    // location record does.
    conflicting.attempt.revision += 1;
    plantRecord(recordFileName(move.id, moveFailureSuffix), encodeEnvelope(conflicting));

    // A move that is consistent stays.
    const MarkdownFileMoveRequest other = moveRequest("c.md", "d.md", "other\n");
    const MoveEntry otherEntry = journal.recordMoveAttempt(other, {});

    const PendingOperations operations = journal.pendingOperations();
    // A move is treated more strictly than a save: there the attempt survives a contradicting
    // failure, here nothing of the move is returned. The unrelated move shows that the withdrawal
    // stays within one request.
    EXPECT_EQ(operations.moveAttempts, QList<MoveEntry>{otherEntry});
    EXPECT_TRUE(operations.moveLocations.isEmpty());
    EXPECT_TRUE(operations.moveFailures.isEmpty());
    // Named after the move's attempt record, although no such file exists.
    EXPECT_EQ(operations.issues,
              QList<Issue>{(Issue{recordFileName(move.id, moveAttemptSuffix), JournalError(Kind::invalidRecord)})});
    EXPECT_FALSE(entry == conflicting.attempt);
    EXPECT_TRUE(location.attempt == entry);

    // With the attempt record present and both later records disagreeing, each adds an issue.
    plantRecord(recordFileName(move.id, moveAttemptSuffix), encodeEnvelope(MoveEntry(conflicting.attempt)));
    MoveLocation thirdOpinion = location;
    thirdOpinion.attempt.revision += 2;
    plantRecord(recordFileName(move.id, moveLocationSuffix), encodeEnvelope(thirdOpinion));
    // The failure's copy was already one revision ahead. If the first attempt had revision r, the
    // three files now hold r+1 for the attempt, r+2 for the location and r+6 for the failure, so
    // no two of them agree.
    conflicting.attempt.revision += 5;
    plantRecord(recordFileName(move.id, moveFailureSuffix), encodeEnvelope(conflicting));
    const PendingOperations again = journal.pendingOperations();
    // One issue for each later record that contradicts the attempt. In the first half there was a
    // single issue, because there was no attempt file to compare either of them with.
    EXPECT_EQ(again.issues.size(), 2);
    EXPECT_EQ(again.moveAttempts, QList<MoveEntry>{otherEntry});
}

TEST_F(PendingSaveJournalScan, EveryUnusableFileIsOneIssueAndNothingElse)
{
    const QByteArray upper = canonicalUuidString(QUuid::createUuid());
    const MarkdownSaveRequest request = saveRequest("a.md", "text\n");
    journal.recordAttempt(request);
    const QByteArray lowerName = canonicalUuidString(request.id).toLower() + ".json";
    // Moves the only attempt away from its proper name, so the scan has no usable record left and
    // must return nothing but issues.
    ASSERT_EQ(::rename(encoded(journalFile(recordFileName(request.id, attemptSuffix))).constData(),
                       encoded(journalFile(lowerName)).constData()),
              0);
    const QByteArray strayName = ".pending-" + upper;
    test::writePrivateFile(journalFile(strayName), "");
    ASSERT_EQ(::mkdir(encoded(journalFile(upper + ".move.json")).constData(), 0700), 0);
    // Opening a symbolic link without following it fails with ELOOP, which is the issue expected
    // below. Following this one would give ENOENT if the target does not exist.
    ASSERT_EQ(::symlink("/nowhere", encoded(journalFile(upper + ".json")).constData()), 0);
    // This folder has no record suffix and is reported for its name, as an invalid record. The
    // folder above carries the suffix of a move attempt and is reported for its permissions
    // instead.
    ASSERT_EQ(::mkdir(encoded(journalFile("subfolder")).constData(), 0700), 0);

    const PendingOperations operations = journal.pendingOperations();
    EXPECT_TRUE(operations.attempts.isEmpty() && operations.failures.isEmpty() && operations.moveAttempts.isEmpty());
    QList<Issue> expected{
        {strayName, JournalError(Kind::invalidRecord)},
        {upper + ".json", JournalError::fileSystem(ELOOP)},
        {upper + ".move.json", JournalError(Kind::unsafePermissions)},
        {lowerName, JournalError(Kind::invalidRecord)},
        {"subfolder", JournalError(Kind::invalidRecord)},
    };
    // The scan returns its issues in the order of the file names. Two of the identifiers used are
    // random, so the expected order is only known at run time.
    std::sort(expected.begin(), expected.end(), [](const Issue& a, const Issue& b) { return a.fileName < b.fileName; });
    EXPECT_EQ(operations.issues, expected);
    // Nothing is repaired: the same files give the same answer.
    EXPECT_EQ(journal.pendingOperations(), operations);
}

TEST_F(PendingSaveJournalScan, AttemptsComeInTheOrderTheyWereMadeTiesByIdentifier)
{
    // The names speak of two different orders. By identifier alone the result would be low, high,
    // earliest, and in the order of recording high, low, earliest. Only sorting by time first and
    // identifier second gives earliest, low, high.
    const QUuid low = QUuid::fromString(QLatin1StringView("11111111-1111-1111-1111-111111111111"));
    const QUuid high = QUuid::fromString(QLatin1StringView("AAAAAAAA-1111-1111-1111-111111111111"));
    const QUuid earliest = QUuid::fromString(QLatin1StringView("FFFFFFFF-1111-1111-1111-111111111111"));
    clock.advance(10);
    journal.recordAttempt(saveRequest("high.md", "x\n", std::nullopt, high));
    journal.recordAttempt(saveRequest("low.md", "x\n", std::nullopt, low));
    // Times relative to the start: high and low are both recorded at 10, earliest and the first
    // move at 5, and the second move at 4. The clock runs backwards so that the order of writing
    // cannot pass for the right answer.
    clock.advance(-5);
    journal.recordAttempt(saveRequest("earliest.md", "x\n", std::nullopt, earliest));
    const MoveEntry later = journal.recordMoveAttempt(moveRequest("a.md", "b.md", "x"), {});
    clock.advance(-1);
    const MoveEntry sooner = journal.recordMoveAttempt(moveRequest("c.md", "d.md", "x"), {});

    const PendingOperations operations = journal.pendingOperations();
    QList<QUuid> order;
    for (const Entry& entry : operations.attempts)
        order.append(entry.requestID);
    EXPECT_EQ(order, (QList<QUuid>{earliest, low, high}));
    // Moves are ordered by time in the same way: the one recorded last has the earlier time and
    // comes first.
    EXPECT_EQ(operations.moveAttempts, (QList<MoveEntry>{sooner, later}));
}

} // namespace
} // namespace lumaroo
