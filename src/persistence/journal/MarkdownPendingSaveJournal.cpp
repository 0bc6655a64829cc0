/*
 * Writes the records from which an interrupted save or move can be found again, and removes those
 * of a finished move. A record's file name is made from the request id and a suffix for its kind,
 * so one request can have several records side by side. Each recording call builds the expected
 * record from the request under the folder lock, compares it with what is already stored, and only
 * then lets writeNewRecord encode it, check the room and stream it to disk. Order matters: a
 * failure needs the attempt recorded first, a move location needs the move attempt, and removeMove
 * needs the location.
 */
#include "persistence/journal/MarkdownPendingSaveJournal.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/records/RecordDirectory.h"
#include "platform/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <limits>
#include <unistd.h>

namespace lumaroo {

namespace {

using namespace journal;

// In this file a collision is thrown before the operation has written or unlinked anything, so the
// stored records stay as they were; unwinding then releases the folder lock.
[[noreturn]] void throwCollision()
{
    throw JournalError(JournalError::Kind::requestCollision);
}

// Keeps "no snapshot" as a value of its own, so a record made without a baseline compares unequal
// to one made with a baseline.
std::optional<Baseline> baselineOf(const std::optional<MarkdownFileSnapshot>& snapshot)
{
    if (!snapshot)
        return std::nullopt;
    return Baseline::fromSnapshot(*snapshot);
}

// What a save attempt and a move attempt take alike from their request: who asked, when, and the
// bytes the document would be written as.
template <typename Attempt, typename Request> Attempt attemptOf(const Request& request, double createdAt)
{
    // The date is passed in rather than taken here, so that a repeated request can be rebuilt with
    // the stored date and compared with the stored record as a whole.
    Attempt attempt;
    attempt.requestID = request.id;
    attempt.documentID = request.documentID;
    attempt.revision = request.revision;
    attempt.createdAt = createdAt;
    attempt.attemptedData = request.snapshot.snapshotRawData();
    attempt.hasUTF8BOM = request.snapshot.hasUTF8BOM;
    attempt.fallbackLineEnding = MarkdownDocumentBuffer::lineEndingRawValue(request.snapshot.fallbackLineEnding);
    return attempt;
}

// Used both to make a new record and to rebuild the expected one for comparison. A request field
// left out here would be neither stored nor noticed when it differs between two calls with the
// same id.
Entry makeEntry(const MarkdownSaveRequest& request, double createdAt)
{
    Entry entry = attemptOf<Entry>(request, createdAt);
    entry.destinationURL = request.destination;
    // Any purpose other than save is recorded as a copy.
    entry.purpose = request.purpose == MarkdownSavePurpose::save ? Purpose::save : Purpose::copy;
    entry.sourceBaseline = baselineOf(request.sourceBaseline);
    entry.destinationBaseline = baselineOf(request.expectation.replacedSnapshot());
    entry.sourceNeedsDiskReconciliation = request.sourceNeedsDiskReconciliation;
    return entry;
}

// The asset folders come separately because the request does not carry them. They are stored as
// given, so a new list has to pass through canonicalAssetDirectories first.
MoveEntry makeMoveEntry(const MarkdownFileMoveRequest& request, double createdAt, QList<QUrl> assetDirectories)
{
    MoveEntry entry = attemptOf<MoveEntry>(request, createdAt);
    entry.sourceBaseline = Baseline::fromSnapshot(request.sourceBaseline);
    entry.destinationURL = request.destination;
    entry.assetDirectories = std::move(assetDirectories);
    return entry;
}

// Standardised, without duplicates, ascending by their full string: the same folders given in
// another order make the same record.
QList<QUrl> canonicalAssetDirectories(const QList<QUrl>& folders)
{
    QList<QUrl> result;
    for (const QUrl& folder : folders)
        result.append(standardizedFileURL(folder));
    const auto byString = [](const QUrl& a, const QUrl& b) {
        return a.toEncoded(QUrl::FullyEncoded) < b.toEncoded(QUrl::FullyEncoded);
    };
    // std::unique drops only equal neighbours, so the sort has to come first: the folders b, a, b
    // become a, b, b and then a, b.
    std::sort(result.begin(), result.end(), byString);
    result.erase(std::unique(result.begin(), result.end(), sameURL), result.end());
    return result;
}

// The two outcomes after which the file may already be at its new place without proof of it;
// recordMoveFailure keeps evidence for these alone.
bool isUnverifiedMove(const MarkdownFileStoreError& error)
{
    return error.errorCase() == MarkdownFileStoreError::Case::moveCompletedButUnverified ||
           error.errorCase() == MarkdownFileStoreError::Case::moveOutcomeUncertain;
}

// Removes the name when it is there; a name already gone is no error.
void unlinkIfPresent(const QByteArray& name, int directory)
{
    if (!recordFileExists(name, directory))
        return;
    // ENOENT is accepted here too, because the name can vanish between the check above and this
    // call.
    if (::unlinkat(directory, name.constData(), 0) != 0 && errno != ENOENT)
        throw JournalError::fileSystem(errno);
}

} // namespace

// The arguments are checked before any folder is made, so a refused limit or URL leaves nothing
// behind on disk.
MarkdownPendingSaveJournal::MarkdownPendingSaveJournal(const QUrl& directory, qint64 maximumRecordBytes,
                                                       qint64 maximumStorageBytes, int maximumEntries,
                                                       const Clock* clock)
    : m_maximumRecordBytes(maximumRecordBytes), m_maximumStorageBytes(maximumStorageBytes),
      m_maximumEntries(maximumEntries), m_clock(clock)
{
    // An empty URL, which defaultDirectory can return, is no local file and is refused here.
    if (!directory.isLocalFile() || maximumRecordBytes <= 0 || maximumStorageBytes <= 0 || maximumEntries <= 0)
        throw JournalError(JournalError::Kind::invalidDirectory);
    const QString path = QDir::cleanPath(directory.toLocalFile());
    // Relative paths are refused, since their meaning would change with the working directory of
    // the process.
    if (!path.startsWith(QLatin1Char('/')))
        throw JournalError(JournalError::Kind::invalidDirectory);
    m_directory = QUrl::fromLocalFile(path);
    if (const int error = makeDirectories(QFile::encodeName(path), 0700))
        throw JournalError::fileSystem(error);
    // The empty body does no work of its own; opening, checking and locking the folder is the
    // point, so an unusable folder fails at construction and not at the first save. It reads
    // m_directory, which therefore has to be set before.
    withLockedDirectory([](int) {});
}

QUrl MarkdownPendingSaveJournal::defaultDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return {};
    return QUrl::fromLocalFile(dataHome + QStringLiteral("/LumarooMarkdown/PendingFileSaves"));
}

// Runs anew for each locked operation, so a folder whose permissions were loosened after
// construction is refused at the next call. The returned descriptor owns the open folder, and the
// caller has to keep it for as long as the lock is needed.
FileDescriptor MarkdownPendingSaveJournal::openCheckedDirectory() const
{
    FileDescriptor folder;
    FileIdentity identity;
    if (const int error =
            recordDirectory::openDirectory(QFile::encodeName(m_directory.toLocalFile()), folder, identity))
        throw JournalError::fileSystem(error);
    if (!identity.isPrivateToUser())
        throw JournalError(JournalError::Kind::unsafePermissions);
    return folder;
}

// The result holds only while the folder lock is kept: the record must be written in the same
// locked call, or another process could take the room in between.
void MarkdownPendingSaveJournal::checkCapacity(qint64 byteCount, int directory) const
{
    if (byteCount > m_maximumRecordBytes)
        throw JournalError::storageLimit(JournalError::Limit::recordTooLarge);
    const QList<QByteArray> names = journal::listDirectoryNames(directory);
    qint64 total = 0;
    for (const QByteArray& name : names) {
        // A negative size counts as 0, so that no entry can lower the sum.
        const qint64 size = std::max<qint64>(journal::entryIdentity(name, directory).size, 0);
        // A sparse file may claim any size; the sum saturates rather than wrap around to room.
        total = size > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + size;
    }
    // The new record needs an entry of its own, so a folder already at the limit is full: with a
    // limit of 128, 127 entries leave room for one more and 128 leave none.
    if (names.size() >= m_maximumEntries)
        throw JournalError::storageLimit(JournalError::Limit::tooManyEntries);
    // Subtracting from the limit avoids a sum that could overflow. With a limit of 100 and a
    // record of 30, a total of 70 still fits and 71 does not. A record larger than the whole limit
    // makes the right side negative, so it is refused even in an empty folder.
    if (total > m_maximumStorageBytes - byteCount)
        throw JournalError::storageLimit(JournalError::Limit::tooManyBytes);
}

// Does not look at the room left; a caller that must respect the limits calls checkCapacity first,
// under the same lock.
void MarkdownPendingSaveJournal::writeRecord(QByteArrayView bytes, const QByteArray& fileName, int directory) const
{
    journal::writeRecordFile(bytes, fileName, directory);
}

// Seconds since the reference date, as a fraction. The system clock counts from the Unix epoch, so
// the reference date's own Unix time is subtracted to bring both branches to the same scale.
double MarkdownPendingSaveJournal::now() const
{
    if (m_clock)
        return secondsSinceReferenceDate(m_clock->now());
    const std::chrono::duration<double> sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return sinceEpoch.count() - static_cast<double>(referenceDateUnixSeconds);
}

// The record goes to its temporary file in pieces as it is encoded: a record of many megabytes is
// never held whole in memory. Its digest, which stands in the head, is taken on a second thread
// from an encoding of its own while the body is written and synced (encoding is many times faster
// than hashing, so the writer never waits for the hasher), and the head is written last.
void MarkdownPendingSaveJournal::writeEnvelope(const EncodedEnvelope& envelope, const QByteArray& fileName,
                                               int directory) const
{
    std::future<QByteArray> head;
    // The task borrows the envelope by reference. That holds even when the write throws, because
    // the destructor of a future from std::async waits for the task to end, and the future is gone
    // before the caller's envelope is. Smaller records skip the thread and make their head on
    // demand.
    if (envelope.size() >= journal::parallelDigestBytes)
        head = std::async(std::launch::async, [&envelope] { return envelope.head(); });
    const auto produceBody = [&envelope](const ChunkObserver& sink) { return envelope.writeBody(sink); };
    // An error thrown while the head was made on the other thread comes out of get() here, on the
    // writing thread, and so fails the write.
    const auto takeHead = [&] { return head.valid() ? head.get() : envelope.head(); };
    journal::writeRecordFile(envelope.headSize(), produceBody, takeHead, envelope.size(), fileName, directory);
}

// The envelope knows its size before anything is written, so a record that does not fit is refused
// without creating a file. The same size is then handed to the file writer, which refuses content
// of any other length.
template <typename Record>
void MarkdownPendingSaveJournal::writeNewRecord(const Record& value, const QByteArray& fileName, int directory) const
{
    const EncodedEnvelope envelope(value);
    checkCapacity(envelope.size(), directory);
    writeEnvelope(envelope, fileName, directory);
}

// Repeating a request returns the stored attempt, with its first date. Without an attempt record,
// the failure record is consulted before a new attempt is made.
Entry MarkdownPendingSaveJournal::recordAttempt(const MarkdownSaveRequest& request) const
{
    return withLockedDirectory([&](int directory) {
        const QByteArray attemptName = recordFileName(request.id, attemptSuffix);
        if (recordFileExists(attemptName, directory)) {
            const Entry stored = readAttempt(attemptName, directory);
            // The expected entry is built with the stored date, since a repeat happens later and
            // would otherwise differ by its time alone. Anything else that differs, such as the
            // bytes or the destination, is a collision.
            if (makeEntry(request, stored.createdAt) != stored)
                throwCollision();
            return stored;
        }
        // The attempt record may be gone while its failure record still holds the attempt.
        const QByteArray failureName = recordFileName(request.id, failureSuffix);
        if (recordFileExists(failureName, directory)) {
            const Entry stored = readFailure(failureName, directory).attempt;
            if (makeEntry(request, stored.createdAt) != stored)
                throwCollision();
            return stored;
        }
        const Entry entry = makeEntry(request, now());
        validateEntry(entry);
        writeNewRecord(entry, attemptName, directory);
        return entry;
    });
}

// The error is judged before the folder is opened. The evidence is then tied to the stored attempt
// by comparing the request with it and by storing the attempt's digest next to the attempt itself.
std::optional<FailureOutcome> MarkdownPendingSaveJournal::recordFailure(const MarkdownSaveRequest& request,
                                                                        const MarkdownFileStoreError& error) const
{
    const MarkdownFileWriteRecovery* recovery = error.writeRecovery();
    if (error.errorCase() != MarkdownFileStoreError::Case::writtenContentChanged || !recovery)
        return std::nullopt;
    return withLockedDirectory([&](int directory) -> std::optional<FailureOutcome> {
        const Entry stored = readAttempt(recordFileName(request.id, attemptSuffix), directory);
        // Both have to agree: the request with the recorded attempt, and the bytes the error says
        // were attempted with the bytes of the request. Otherwise the evidence would belong to
        // another save.
        if (makeEntry(request, stored.createdAt) != stored ||
            !request.snapshot.bufferEqualsData(recovery->attemptedData))
            throwCollision();
        const QByteArray failureName = recordFileName(request.id, failureSuffix);
        std::optional<FailureOutcome> existing;
        if (recordFileExists(failureName, directory))
            existing = readFailure(failureName, directory);
        // An existing failure lends its date to the new outcome, so the comparison below turns on
        // the evidence and not on when it was reported.
        const FailureOutcome outcome{
            .attempt = stored,
            .attemptSHA256 = recordDigest(stored),
            .createdAt = existing ? existing->createdAt : now(),
            .observedSnapshot = Baseline::fromSnapshot(recovery->observedSnapshot),
            .previousSnapshot = baselineOf(recovery->previousSnapshot),
        };
        validateFailureOutcome(outcome);
        if (existing) {
            if (*existing != outcome)
                throwCollision();
            return existing;
        }
        writeNewRecord(outcome, failureName, directory);
        return outcome;
    });
}

// The attempt, location and failure records each carry the whole move attempt, so any one of them
// is enough to find it. When several exist they must agree, or the call ends in a collision; with
// none, the result is empty.
std::optional<MoveEntry> MarkdownPendingSaveJournal::findRecordedMove(const QUuid& requestID, int directory) const
{
    std::optional<MoveEntry> recorded;
    const auto collect = [&](const MoveEntry& entry) {
        if (!recorded)
            recorded = entry;
        else if (*recorded != entry)
            throwCollision();
    };
    if (const QByteArray name = recordFileName(requestID, moveAttemptSuffix); recordFileExists(name, directory))
        collect(readMoveAttempt(name, directory));
    if (const QByteArray name = recordFileName(requestID, moveLocationSuffix); recordFileExists(name, directory))
        collect(readMoveLocation(name, directory).attempt);
    if (const QByteArray name = recordFileName(requestID, moveFailureSuffix); recordFileExists(name, directory))
        collect(readMoveFailure(name, directory).attempt);
    return recorded;
}

// Requires an earlier recordMoveAttempt: a request without a record is a collision, just like a
// differing one.
MoveEntry MarkdownPendingSaveJournal::matchMoveRequest(const MarkdownFileMoveRequest& request, int directory) const
{
    const std::optional<MoveEntry> recorded = findRecordedMove(request.id, directory);
    // The date and the asset folders are borrowed from the record because the request has neither,
    // so this comparison covers only what the request itself states.
    if (!recorded || makeMoveEntry(request, recorded->createdAt, recorded->assetDirectories) != *recorded)
        throwCollision();
    return *recorded;
}

// An equal record already in place counts as success and is not rewritten; a different one under
// the same name is a collision and stays untouched.
template <typename Record>
void MarkdownPendingSaveJournal::writeMoveRecord(const Record& value, const QByteArray& fileName, int directory) const
{
    if (recordFileExists(fileName, directory)) {
        if (readMoveRecord<Record>(fileName, directory) != value)
            throwCollision();
        return;
    }
    writeNewRecord(value, fileName, directory);
}

MoveEntry MarkdownPendingSaveJournal::recordMoveAttempt(const MarkdownFileMoveRequest& request,
                                                        const QList<QUrl>& assetDirectories) const
{
    const QList<QUrl> folders = canonicalAssetDirectories(assetDirectories);
    return withLockedDirectory([&](int directory) {
        const std::optional<MoveEntry> recorded = findRecordedMove(request.id, directory);
        // A repeat takes the stored date but the folders of this call, so other asset folders for
        // the same request are a collision, while the same ones in another order are not.
        const MoveEntry entry = makeMoveEntry(request, recorded ? recorded->createdAt : now(), folders);
        validateMoveEntry(entry);
        if (recorded) {
            if (*recorded != entry)
                throwCollision();
            return *recorded;
        }
        writeNewRecord(entry, recordFileName(request.id, moveAttemptSuffix), directory);
        return entry;
    });
}

MoveLocation MarkdownPendingSaveJournal::recordMoveLocation(const MarkdownFileMoveRequest& request,
                                                            const QUrl& actualSourceURL,
                                                            const QUrl& actualDestinationURL) const
{
    return withLockedDirectory([&](int directory) {
        // The attempt inside the location is the stored one, which matchMoveRequest has compared
        // with the request, so its original date and asset folders carry over.
        const MoveLocation location{
            .attempt = matchMoveRequest(request, directory),
            .actualSourceURL = standardizedFileURL(actualSourceURL),
            .actualDestinationURL = standardizedFileURL(actualDestinationURL),
        };
        validateMoveLocation(location);
        writeMoveRecord(location, recordFileName(request.id, moveLocationSuffix), directory);
        return location;
    });
}

std::optional<MoveFailureOutcome>
MarkdownPendingSaveJournal::recordMoveFailure(const MarkdownFileMoveRequest& request,
                                              const MarkdownFileStoreError& error) const
{
    const MarkdownFileMoveRecovery* recovery = error.moveRecovery();
    if (!isUnverifiedMove(error) || !recovery)
        return std::nullopt;
    return withLockedDirectory([&](int directory) -> std::optional<MoveFailureOutcome> {
        const MoveEntry entry = matchMoveRequest(request, directory);
        // The error's evidence must start from the same source content as the recorded attempt, or
        // it describes another move.
        if (Baseline::fromSnapshot(recovery->sourceBaseline) != entry.sourceBaseline)
            throwCollision();
        const MoveFailureOutcome outcome{
            .attempt = entry,
            .actualSourceURL = standardizedFileURL(recovery->actualSourceURL),
            .actualDestinationURL = standardizedFileURL(recovery->actualDestinationURL),
            .sourceObservedSnapshot = baselineOf(recovery->sourceObservedSnapshot),
            .observedSnapshot = baselineOf(recovery->observedSnapshot),
        };
        validateMoveFailureOutcome(outcome);
        const QByteArray locationName = recordFileName(request.id, moveLocationSuffix);
        // A location record is optional here, as a failure can be recorded without one. If it
        // exists, it has to name the same attempt and the same actual places as the evidence.
        if (recordFileExists(locationName, directory)) {
            const MoveLocation location = readMoveLocation(locationName, directory);
            if (location.attempt != outcome.attempt || !sameURL(location.actualSourceURL, outcome.actualSourceURL) ||
                !sameURL(location.actualDestinationURL, outcome.actualDestinationURL))
                throwCollision();
        }
        writeMoveRecord(outcome, recordFileName(request.id, moveFailureSuffix), directory);
        return outcome;
    });
}

// Everything is compared before the first unlink. The receipt must belong to this request, the
// moved bytes must equal both the source baseline and the request's document, and the actual
// places must be those recorded by recordMoveLocation.
void MarkdownPendingSaveJournal::removeMove(const MarkdownFileMoveRequest& request,
                                            const MarkdownFileMoveReceipt& receipt) const
{
    withLockedDirectory([&](int directory) {
        const MoveEntry entry = matchMoveRequest(request, directory);
        const QByteArray locationName = recordFileName(request.id, moveLocationSuffix);
        const MoveLocation location = readMoveLocation(locationName, directory);
        const QByteArray& movedData = receipt.resultingSnapshot.data;
        const bool receiptMatches =
            receipt.requestID && *receipt.requestID == request.id && receipt.sourceBaseline == request.sourceBaseline &&
            sameURL(receipt.requestedDestination, request.destination) && movedData == request.sourceBaseline.data &&
            request.snapshot.bufferEqualsData(movedData) && location.attempt == entry &&
            sameURL(location.actualSourceURL, receipt.actualSourceURL) &&
            sameURL(location.actualDestinationURL, receipt.resultingSnapshot.url);
        if (!receiptMatches)
            throwCollision();
        // A move whose failure was recorded leaves the journal only through the recovery manager.
        if (recordFileExists(recordFileName(request.id, moveFailureSuffix), directory))
            throwCollision();
        // The attempt goes first because the location record holds a full copy of it. If the
        // process stops between the two removals, the move can still be found through the
        // location, and the same call can be repeated to finish.
        unlinkIfPresent(recordFileName(request.id, moveAttemptSuffix), directory);
        unlinkIfPresent(locationName, directory);
        ::fsync(directory);
    });
}

} // namespace lumaroo
