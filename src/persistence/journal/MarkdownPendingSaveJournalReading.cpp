// The reading side of the pending-save journal: guarded reads of single record files, the
// classification of every directory entry, the inventory, revalidation before an action and the
// scan of unfinished operations at launch. Nothing here changes the folder.

#include "persistence/journal/MarkdownPendingSaveJournal.h"

#include "persistence/json/BackgroundSha256.h"
#include "persistence/json/LargeBuffer.h"
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <unistd.h>

namespace lumaroo {

namespace {

using namespace journal;

[[noreturn]] void throwKind(JournalError::Kind kind)
{
    throw JournalError(kind);
}

// Ties each move record type to its file suffix, its validation and the place of its request ID,
// so that readMoveRecord can serve all three. A location and a failure have no request ID of their
// own and use that of the attempt inside them. The general template is left undefined, so another
// record type fails to compile.
template <typename Record> struct MoveRecordTraits;
template <> struct MoveRecordTraits<MoveEntry> {
    static constexpr QByteArrayView suffix = moveAttemptSuffix;
    static const QUuid& requestID(const MoveEntry& value) { return value.requestID; }
    static void validate(const MoveEntry& value) { validateMoveEntry(value); }
};
template <> struct MoveRecordTraits<MoveLocation> {
    static constexpr QByteArrayView suffix = moveLocationSuffix;
    static const QUuid& requestID(const MoveLocation& value) { return value.attempt.requestID; }
    static void validate(const MoveLocation& value) { validateMoveLocation(value); }
};
template <> struct MoveRecordTraits<MoveFailureOutcome> {
    static constexpr QByteArrayView suffix = moveFailureSuffix;
    static const QUuid& requestID(const MoveFailureOutcome& value) { return value.attempt.requestID; }
    static void validate(const MoveFailureOutcome& value) { validateMoveFailureOutcome(value); }
};

// The readers call this before they look at the digest, so a decodable record of another version
// is reported as unsupportedVersion, not as a damaged one.
template <typename Record> void requireVersion(const DecodedEnvelope<Record>& envelope)
{
    if (envelope.formatVersion != 1)
        throwKind(JournalError::Kind::unsupportedVersion);
}

// Decoding reports a wrong digest as a flag instead of throwing, and the readers turn it into an
// error here, after the version check.
template <typename Record> void requireDigest(const VerifiedEnvelope<Record>& verified)
{
    if (!verified.digestMatches)
        throwKind(JournalError::Kind::invalidRecord);
}

// A reader's error as the issue of an entry: anything that is not a JournalError is a bad record.
template <typename Read> std::optional<JournalError> issueOf(Read&& read)
{
    try {
        // The specific handler stands first so that a JournalError keeps its kind. An exception
        // outside std::exception passes through to the caller.
        read();
    } catch (const JournalError& error) {
        return error;
    } catch (const std::exception&) {
        return JournalError(JournalError::Kind::invalidRecord);
    }
    return std::nullopt;
}

// Device and inode tell which folder it is; mode, owner and group are compared too, so a folder
// whose access rights changed counts as a different one.
bool sameFolder(const FileIdentity& a, const FileIdentity& b)
{
    // The folder's size, link count and times change as records come and go.
    return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.owner == b.owner && a.group == b.group;
}

// Sorting by bytes makes the order of records and issues independent of the order in which the
// file system lists the folder.
QList<QByteArray> sortedNames(int directory)
{
    QList<QByteArray> names = listDirectoryNames(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// A failure brings back its attempt when the attempt record is gone, and is dropped when it
// contradicts the attempt record.
void reconcileFailures(PendingOperations& operations)
{
    QList<FailureOutcome> kept;
    for (const FailureOutcome& failure : std::as_const(operations.failures)) {
        const auto attempt =
            std::find_if(operations.attempts.cbegin(), operations.attempts.cend(),
                         [&](const Entry& entry) { return entry.requestID == failure.attempt.requestID; });
        // An attempt file that exists but could not be read also ends up here. Its issue, added
        // while the folder was scanned, stays in the list beside the attempt restored from the
        // failure.
        if (attempt == operations.attempts.cend()) {
            operations.attempts.append(failure.attempt);
            kept.append(failure);
        } else if (*attempt == failure.attempt) {
            kept.append(failure);
        } else {
            // The failure is left out, but the attempt read from its own file stays pending. Moves
            // are treated more strictly in reconcileMoves.
            operations.issues.append(Issue{recordFileName(failure.attempt.requestID, failureSuffix),
                                           JournalError(JournalError::Kind::invalidRecord)});
        }
    }
    operations.failures = kept;
}

// A move whose records disagree about its attempt is withdrawn entirely, leaving only issues;
// a location or failure without its attempt record brings the attempt back.
void reconcileMoves(PendingOperations& operations)
{
    // The attempts inside locations and failures are gathered first because the loop below appends
    // to moveAttempts. Locations come before failures, so a location's attempt is the one restored
    // when both exist without an attempt record.
    QList<MoveEntry> embedded;
    for (const MoveLocation& location : std::as_const(operations.moveLocations))
        embedded.append(location.attempt);
    for (const MoveFailureOutcome& failure : std::as_const(operations.moveFailures))
        embedded.append(failure.attempt);
    QSet<QUuid> conflicts;
    for (const MoveEntry& attempt : std::as_const(embedded)) {
        const auto recorded =
            std::find_if(operations.moveAttempts.cbegin(), operations.moveAttempts.cend(),
                         [&](const MoveEntry& entry) { return entry.requestID == attempt.requestID; });
        // A restored attempt takes part in the later comparisons. With a location and a failure of
        // one request and no attempt file, the location's attempt is appended and the failure's is
        // then compared with it, so a contradiction between those two is found as well.
        if (recorded == operations.moveAttempts.cend()) {
            operations.moveAttempts.append(attempt);
        } else if (*recorded != attempt) {
            // The issue carries the attempt's file name, whichever of the records disagreed. If
            // both the location and the failure contradict the attempt, two issues are added.
            operations.issues.append(Issue{recordFileName(attempt.requestID, moveAttemptSuffix),
                                           JournalError(JournalError::Kind::invalidRecord)});
            conflicts.insert(attempt.requestID);
        }
    }
    // Removal waits until every embedded attempt has been compared. If a conflicting attempt were
    // removed inside the loop, the next record of the same request would find none and bring the
    // move back.
    operations.moveAttempts.removeIf([&](const MoveEntry& entry) { return conflicts.contains(entry.requestID); });
    operations.moveLocations.removeIf(
        [&](const MoveLocation& location) { return conflicts.contains(location.attempt.requestID); });
    operations.moveFailures.removeIf(
        [&](const MoveFailureOutcome& failure) { return conflicts.contains(failure.attempt.requestID); });
}

} // namespace

QByteArray MarkdownPendingSaveJournal::readRecordBytes(const QByteArray& name, int directory) const
{
    QByteArray bytes;
    // The empty function means that nobody follows the reading, so each read may ask for up to 1
    // GiB.
    readRecordBytesInto(bytes, name, directory, {});
    return bytes;
}

// Opens the record, checks it through the open descriptor and reads exactly the size found there.
// The buffer has its full size before the first call of `filled` and is not resized afterwards, so
// a follower may use what is already in it. `filled` receives the total read so far, not the size
// of the last piece, and is not called for an empty file.
void MarkdownPendingSaveJournal::readRecordBytesInto(QByteArray& bytes, const QByteArray& name, int directory,
                                                     const std::function<void(qsizetype)>& filled) const
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the name. O_NONBLOCK keeps the open
    // from waiting on a pipe before the type check below can refuse it, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const FileDescriptor file(::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        throw JournalError::fileSystem(errno);
    // Taken from the descriptor, not from the name, so the checks hold for the very file that is
    // read even if the name is given to another file meanwhile.
    const FileIdentity identity = descriptorIdentity(file.get());
    // No permission bit for group or others is accepted: mode 0600 passes, while 0640 leaves 040
    // after the mask and is refused. A second hard link is refused because the same bytes could
    // then be changed through another name.
    if (!identity.isRegularFile() || identity.links != 1 || identity.owner != ::getuid() || (identity.mode & 077) != 0)
        throwKind(JournalError::Kind::unsafePermissions);
    // The size is checked before the buffer is made, so an oversized file costs no memory.
    if (identity.size < 0 || identity.size > m_maximumRecordBytes)
        throw JournalError::storageLimit(JournalError::Limit::recordTooLarge);
    bytes = makeLargeBuffer(static_cast<qsizetype>(identity.size));
    // Read in pieces when someone follows the reading, so that they can start on the first ones.
    const size_t maximumReadBytes = filled ? size_t(1) << 20 : size_t(1) << 30;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + done,
                                     std::min(static_cast<size_t>(bytes.size() - done), maximumReadBytes));
        // An interrupted read delivered nothing, so it is repeated from the same position.
        if (count < 0 && errno == EINTR)
            continue;
        // A count of zero means the file ended before the size found above, so it was shortened
        // during the reading. Bytes added after that size was taken are not read.
        if (count <= 0)
            throwKind(JournalError::Kind::invalidRecord);
        done += count;
        if (filled)
            filled(done);
    }
}

// Reads a record and decodes it, with the digest of a large one computed in the background while
// the pieces still arrive. A digest that does not match is not an error here; callers look at
// digestMatches.
template <typename Record>
VerifiedEnvelope<Record> MarkdownPendingSaveJournal::readVerifiedRecord(const QByteArray& name, int directory) const
{
    // Declared first, so that the digest's thread has stopped before the bytes it reads go away.
    QByteArray bytes;
    std::optional<BackgroundSha256> digest;
    std::optional<std::pair<qsizetype, qsizetype>> span;
    // Position in the file, not in the record, up to which bytes have been handed to the digest.
    qsizetype hashed = 0;
    const auto filled = [&](qsizetype done) {
        if (!span) {
            // Worked out on the first piece, because only then does the buffer have the file's
            // size. The span follows from that size alone, before anything is decoded.
            span = storedRecordSpan<Record>(bytes.size());
            if (span->second < parallelDigestBytes)
                return;
            digest.emplace();
            hashed = span->first;
        }
        if (!digest)
            return;
        // The bytes after the record's encoding do not belong to the digest, and `hashed` already
        // starts behind the envelope's prefix. For an Entry that prefix has 92 bytes, so a first
        // piece of 1,048,576 bytes hands on 1,048,484.
        const qsizetype end = std::min(done, span->first + span->second);
        if (end > hashed) {
            digest->addData(QByteArrayView(bytes).sliced(hashed, end - hashed));
            hashed = end;
        }
    };
    readRecordBytesInto(bytes, name, directory, filled);
    // Also the way of an empty file, for which `filled` was not called.
    if (!digest)
        return decodeVerifiedEnvelope<Record>(bytes);
    return decodeVerifiedEnvelope<Record>(bytes, [&digest] { return digest->finish(); });
}

// The name is checked before the file is opened, and it must hold the UUID in its canonical
// spelling. The order of the later checks decides which error is reported: version, request ID,
// digest, then the contents.
Entry MarkdownPendingSaveJournal::readAttempt(const QByteArray& name, int directory) const
{
    const std::optional<QUuid> requestID = canonicalRequestID(name, attemptSuffix);
    if (!requestID)
        throwKind(JournalError::Kind::invalidRecord);
    auto verified = readVerifiedRecord<Entry>(name, directory);
    const auto& envelope = verified.envelope;
    requireVersion(envelope);
    // A record copied or renamed to the name of another request is refused, even though its digest
    // still matches.
    if (envelope.value.requestID != *requestID)
        throwKind(JournalError::Kind::invalidRecord);
    requireDigest(verified);
    validateEntry(envelope.value);
    // Moved through `verified`, since `envelope` is a const reference and moving from it would
    // copy the data.
    return std::move(verified.envelope.value);
}

// Works like readAttempt, but the name is held against the request ID of the attempt inside. The
// validation also recomputes that attempt's digest.
FailureOutcome MarkdownPendingSaveJournal::readFailure(const QByteArray& name, int directory) const
{
    const std::optional<QUuid> requestID = canonicalRequestID(name, failureSuffix);
    if (!requestID)
        throwKind(JournalError::Kind::invalidRecord);
    auto verified = readVerifiedRecord<FailureOutcome>(name, directory);
    const auto& envelope = verified.envelope;
    requireVersion(envelope);
    if (envelope.value.attempt.requestID != *requestID)
        throwKind(JournalError::Kind::invalidRecord);
    requireDigest(verified);
    validateFailureOutcome(envelope.value);
    return std::move(verified.envelope.value);
}

// Builds the expected name from the decoded record instead of parsing the given one, so the name
// is checked after the reading. A UUID in another spelling is refused here too, because
// recordFileName produces just the canonical one.
template <typename Record>
Record MarkdownPendingSaveJournal::readMoveRecord(const QByteArray& name, int directory) const
{
    using Traits = MoveRecordTraits<Record>;
    auto verified = readVerifiedRecord<Record>(name, directory);
    const auto& envelope = verified.envelope;
    requireVersion(envelope);
    requireDigest(verified);
    if (recordFileName(Traits::requestID(envelope.value), Traits::suffix) != name)
        throwKind(JournalError::Kind::invalidRecord);
    Traits::validate(envelope.value);
    return std::move(verified.envelope.value);
}

template MoveEntry MarkdownPendingSaveJournal::readMoveRecord<MoveEntry>(const QByteArray&, int) const;
template MoveLocation MarkdownPendingSaveJournal::readMoveRecord<MoveLocation>(const QByteArray&, int) const;
template MoveFailureOutcome MarkdownPendingSaveJournal::readMoveRecord<MoveFailureOutcome>(const QByteArray&,
                                                                                           int) const;

MoveEntry MarkdownPendingSaveJournal::readMoveAttempt(const QByteArray& name, int directory) const
{
    return readMoveRecord<MoveEntry>(name, directory);
}

MoveLocation MarkdownPendingSaveJournal::readMoveLocation(const QByteArray& name, int directory) const
{
    return readMoveRecord<MoveLocation>(name, directory);
}

MoveFailureOutcome MarkdownPendingSaveJournal::readMoveFailure(const QByteArray& name, int directory) const
{
    return readMoveRecord<MoveFailureOutcome>(name, directory);
}

// Describes any entry of the folder. Trouble with the contents goes into the snapshot's issue, so
// that a damaged record can still be listed; an exception is left for an unacceptable name, an
// entry that cannot be examined or one that changed meanwhile.
RecordSnapshot MarkdownPendingSaveJournal::readEntry(const QByteArray& name, int directory,
                                                     const FileIdentity& directoryIdentity) const
{
    if (!isSafeRecordName(name))
        throwKind(JournalError::Kind::invalidRecord);
    const FileIdentity identity = entryIdentity(name, directory);
    RecordSnapshot snapshot;
    snapshot.fileName = name;
    // A negative size would break the overflow check in inventory(), which relies on a total that
    // does not fall.
    snapshot.byteCount = std::max<qint64>(identity.size, 0);
    // Comes from the name alone, so an invalid record can still show which request it belonged to.
    snapshot.requestID = requestIDFromFileName(name);
    snapshot.directoryIdentity = directoryIdentity;
    snapshot.fileIdentity = identity;
    if (identity.isRegularFile() || identity.isSymbolicLink()) {
        std::optional<QString> digest;
        const std::optional<JournalError> digestIssue =
            issueOf([&] { digest = contentDigest(name, directory, identity); });
        snapshot.contentSHA256 = digest;
        if (identity.isSymbolicLink()) {
            // A link is never followed, so it can never be a record.
            snapshot.kind = RecordKind::symbolicLink;
            snapshot.issue = digest ? JournalError(JournalError::Kind::unsafePermissions) : *digestIssue;
        } else if (!digest) {
            snapshot.issue = digestIssue;
        } else {
            classifyRecord(snapshot, directory);
        }
    } else {
        // Neither is opened or digested. Without a content digest, isRemovable() is false for
        // them.
        snapshot.kind = identity.isDirectory() ? RecordKind::directory : RecordKind::other;
        snapshot.issue = JournalError(JournalError::Kind::unsupportedRecordOperation);
    }
    // The digest and the record are read in separate steps. If the entry changed in between, the
    // snapshot could mix old and new contents, so it is thrown away as stale.
    if (entryIdentity(name, directory) != identity)
        throwKind(JournalError::Kind::staleRecord);
    return snapshot;
}

// Tries the suffixes in the same order as pendingOperations and requestIDFromFileName, so all
// three agree on a name. A name with none of the first four goes to readAttempt, which refuses it
// unless it has the attempt suffix.
void MarkdownPendingSaveJournal::classifyRecord(RecordSnapshot& snapshot, int directory) const
{
    const QByteArray& name = snapshot.fileName;
    std::optional<JournalError> issue;
    if (name.endsWith(moveLocationSuffix)) {
        issue = issueOf([&] {
            snapshot.moveLocation = readMoveLocation(name, directory);
            // The embedded attempt also fills moveEntry, so recovery and export treat the three
            // kinds of move record alike.
            snapshot.moveEntry = snapshot.moveLocation->attempt;
            snapshot.kind = RecordKind::moveLocation;
        });
    } else if (name.endsWith(moveFailureSuffix)) {
        issue = issueOf([&] {
            snapshot.moveOutcome = readMoveFailure(name, directory);
            snapshot.moveEntry = snapshot.moveOutcome->attempt;
            snapshot.kind = RecordKind::moveOutcome;
        });
    } else if (name.endsWith(moveAttemptSuffix)) {
        issue = issueOf([&] {
            snapshot.moveEntry = readMoveAttempt(name, directory);
            snapshot.kind = RecordKind::moveAttempt;
        });
    } else if (name.endsWith(failureSuffix)) {
        issue = issueOf([&] {
            const FailureOutcome outcome = readFailure(name, directory);
            // A failure that contradicts its own attempt record cannot be trusted; a missing or
            // unreadable attempt record leaves the failure standing on its own.
            std::optional<Entry> attempt;
            issueOf(
                [&] { attempt = readAttempt(recordFileName(outcome.attempt.requestID, attemptSuffix), directory); });
            if (attempt && *attempt != outcome.attempt)
                throwKind(JournalError::Kind::invalidRecord);
            snapshot.outcome = outcome;
            snapshot.entry = outcome.attempt;
            snapshot.kind = RecordKind::outcome;
        });
    } else {
        issue = issueOf([&] {
            snapshot.entry = readAttempt(name, directory);
            snapshot.kind = RecordKind::attempt;
        });
    }
    // An invalid snapshot carries no decoded record. recoveryContent() is then empty, and
    // exportParts() offers at most the raw record.
    if (issue) {
        snapshot.kind = RecordKind::invalid;
        snapshot.issue = issue;
        snapshot.entry.reset();
        snapshot.outcome.reset();
        snapshot.moveEntry.reset();
        snapshot.moveLocation.reset();
        snapshot.moveOutcome.reset();
    }
}

// Takes the whole inventory under one lock. A record with bad contents appears with its issue, but
// an exception from readEntry ends the inventory.
Inventory MarkdownPendingSaveJournal::inventory() const
{
    return withLockedDirectory([&](int directory) {
        const FileIdentity directoryIdentity = descriptorIdentity(directory);
        const QList<QByteArray> names = sortedNames(directory);
        Inventory inventory;
        qint64 total = 0;
        for (const QByteArray& name : names) {
            RecordSnapshot snapshot = readEntry(name, directory, directoryIdentity);
            // Compared by subtraction because adding first could overflow. The total lies between
            // zero and the maximum, so the difference is in range.
            if (snapshot.byteCount > std::numeric_limits<qint64>::max() - total)
                throw JournalError::storageLimit(JournalError::Limit::tooManyBytes);
            total += snapshot.byteCount;
            inventory.records.append(std::move(snapshot));
        }
        // Counts every listed entry, including directories, links and invalid records. The limits
        // are handed on for display or decision and are not enforced here.
        inventory.capacity = Capacity{
            .fileCount = static_cast<int>(names.size()),
            .byteCount = total,
            .maximumFileCount = m_maximumEntries,
            .maximumStorageBytes = m_maximumStorageBytes,
            .maximumRecordBytes = m_maximumRecordBytes,
        };
        return inventory;
    });
}

// Reads the record again and demands an identical snapshot, contents digest included, so an action
// does not fall on a file that changed since it was shown.
RecordSnapshot MarkdownPendingSaveJournal::revalidateRecord(const RecordSnapshot& record, int directory) const
{
    if (!sameFolder(descriptorIdentity(directory), record.directoryIdentity) || !isSafeRecordName(record.fileName))
        throwKind(JournalError::Kind::staleRecord);
    // The folder identity of the old snapshot is passed on deliberately. A fresh one would differ
    // as soon as another record came or went, and the comparison below would then fail for an
    // unchanged record.
    RecordSnapshot fresh = readEntry(record.fileName, directory, record.directoryIdentity);
    if (fresh != record)
        throwKind(JournalError::Kind::staleRecord);
    return fresh;
}

PendingOperations MarkdownPendingSaveJournal::pendingOperations() const
{
    return withLockedDirectory([&](int directory) {
        PendingOperations operations;
        for (const QByteArray& name : sortedNames(directory)) {
            // Each read finishes before its result is appended, so a failing file leaves the lists
            // as they were, adds one issue and does not stop the scan.
            const std::optional<JournalError> issue = issueOf([&] {
                if (name.endsWith(moveLocationSuffix))
                    operations.moveLocations.append(readMoveLocation(name, directory));
                else if (name.endsWith(moveFailureSuffix))
                    operations.moveFailures.append(readMoveFailure(name, directory));
                else if (name.endsWith(moveAttemptSuffix))
                    operations.moveAttempts.append(readMoveAttempt(name, directory));
                else if (name.endsWith(failureSuffix))
                    operations.failures.append(readFailure(name, directory));
                else
                    operations.attempts.append(readAttempt(name, directory));
            });
            if (issue)
                operations.issues.append(Issue{name, *issue});
        }
        // Both steps may append restored attempts, so they have to run before the sorting.
        reconcileFailures(operations);
        reconcileMoves(operations);
        std::stable_sort(operations.attempts.begin(), operations.attempts.end(), [](const Entry& a, const Entry& b) {
            // Validation admits only finite dates, so this comparison gives a proper order. The
            // UUID text settles equal dates.
            if (a.createdAt != b.createdAt)
                return a.createdAt < b.createdAt;
            return canonicalUuidString(a.requestID) < canonicalUuidString(b.requestID);
        });
        // Moves with equal dates keep their present order: those read from files by name, then the
        // restored ones.
        std::stable_sort(operations.moveAttempts.begin(), operations.moveAttempts.end(),
                         [](const MoveEntry& a, const MoveEntry& b) { return a.createdAt < b.createdAt; });
        return operations;
    });
}

} // namespace lumaroo
