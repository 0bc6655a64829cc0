#pragma once

#include "document/session/MarkdownFileMoveReceipt.h"
#include "document/session/MarkdownFileMoveRequest.h"
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/files/PosixFile.h"
#include "persistence/journal/JournalCapacity.h"
#include "persistence/journal/JournalError.h"
#include "persistence/journal/JournalFilePrimitives.h"
#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"
#include "persistence/records/RecordDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <type_traits>

namespace lumaroo {

// Records every save and move attempt before it touches a document file, and its failure after,
// as owner-only record files in one private folder, so that after a crash the next launch finds
// the bytes of every save that never finished. The object holds only its folder and limits; all
// state is on disk, and every operation runs with the folder open and exclusively locked, which
// orders the operations of all threads and processes of the application.
class Clock;

class MarkdownPendingSaveJournal final {
public:
    using JournalError = lumaroo::JournalError;
    using FileIdentity = lumaroo::FileIdentity;
    using Purpose = journal::Purpose;
    using Baseline = journal::Baseline;
    using Entry = journal::Entry;
    using FailureOutcome = journal::FailureOutcome;
    using MoveEntry = journal::MoveEntry;
    using MoveLocation = journal::MoveLocation;
    using MoveFailureOutcome = journal::MoveFailureOutcome;
    using RecordKind = journal::RecordKind;
    using ExportPart = journal::ExportPart;
    using Issue = journal::Issue;
    using Capacity = journal::Capacity;
    using Inventory = journal::Inventory;
    using RecordSnapshot = journal::RecordSnapshot;
    using RecoveryContent = journal::RecoveryContent;
    using PendingOperations = journal::PendingOperations;

    static constexpr qint64 defaultMaximumRecordBytes = journal::defaultMaximumRecordBytes;
    static constexpr qint64 defaultMaximumStorageBytes = 536'870'912;
    static constexpr int defaultMaximumEntries = 128;

    // Creates the folder (and any missing folder above it) owner-only when it is missing, then
    // checks it once. invalidDirectory for a URL that is no local file or a limit not above zero;
    // an existing folder is taken as it is and refused when it is not private.
    // The clock dates new records; the system clock unless a test passes its own, which must
    // outlive the journal.
    MarkdownPendingSaveJournal(const QUrl& directory, qint64 maximumRecordBytes, qint64 maximumStorageBytes,
                               int maximumEntries, const Clock* clock = nullptr);

    // "$XDG_DATA_HOME/LumarooMarkdown/PendingFileSaves", or an empty URL without a data folder.
    static QUrl defaultDirectory();

    const QUrl& directory() const { return m_directory; }
    qint64 maximumRecordBytes() const { return m_maximumRecordBytes; }
    qint64 maximumStorageBytes() const { return m_maximumStorageBytes; }
    int maximumEntries() const { return m_maximumEntries; }

    // Runs body(directoryDescriptor) with the folder opened without following a link, checked to
    // be owned by the user with no group or other permission, and exclusively locked; passes on
    // the body's result or error. The lock is released and the folder closed either way.
    template <typename Body> std::invoke_result_t<Body&, int> withLockedDirectory(Body&& body) const
    {
        const FileDescriptor folder = openCheckedDirectory();
        recordDirectory::ExclusiveLock lock;
        if (const int error = lock.acquire(folder.get()))
            throw JournalError::fileSystem(error);
        return body(folder.get());
    }

    // Inside withLockedDirectory: refuses with storageLimit a record of byteCount bytes that is
    // larger than one record may be, or that would not fit beside every entry already there
    // (temporary files, foreign files and folders included). Nothing is ever evicted.
    void checkCapacity(qint64 byteCount, int directory) const;

    // Inside withLockedDirectory: puts the bytes in place under the name, never replacing a file.
    void writeRecord(QByteArrayView bytes, const QByteArray& fileName, int directory) const;

    // ---- Writing ----
    // Every writer is idempotent for one request: writing again what is recorded returns the stored
    // record and writes nothing; something different for the same request is requestCollision.

    // Before a save starts: the attempted bytes and what the destination must hold. A full journal
    // refuses with storageLimit (isJournalFull()), and the save must then not start.
    Entry recordAttempt(const MarkdownSaveRequest& request) const;
    // After a save failed: the evidence of writtenContentChanged beside the attempt; none, without
    // touching the folder, for any other error.
    std::optional<FailureOutcome> recordFailure(const MarkdownSaveRequest& request,
                                                const MarkdownFileStoreError& error) const;
    // Before a move starts, with the asset folders that move along.
    MoveEntry recordMoveAttempt(const MarkdownFileMoveRequest& request, const QList<QUrl>& assetDirectories) const;
    // Once the move knows where the file really is and goes, just before it moves.
    MoveLocation recordMoveLocation(const MarkdownFileMoveRequest& request, const QUrl& actualSourceURL,
                                    const QUrl& actualDestinationURL) const;
    // After a move that could not be verified: the evidence of moveCompletedButUnverified or
    // moveOutcomeUncertain; none, without touching the folder, for any other error.
    std::optional<MoveFailureOutcome> recordMoveFailure(const MarkdownFileMoveRequest& request,
                                                        const MarkdownFileStoreError& error) const;
    // After a verified move: removes its attempt and location records.
    void removeMove(const MarkdownFileMoveRequest& request, const MarkdownFileMoveReceipt& receipt) const;

    // ---- Reading ----
    // Nothing here changes the folder. The calls that take a directory run inside withLockedDirectory.

    // Every entry of the folder, whatever it is, in name order, with the folder's capacity. Fails
    // only when an entry cannot be examined stably; a bad record is listed with its issue.
    Inventory inventory() const;
    // The record's entry read again: staleRecord unless folder and entry are exactly as listed.
    RecordSnapshot revalidateRecord(const RecordSnapshot& record, int directory) const;
    RecordSnapshot readEntry(const QByteArray& name, int directory, const FileIdentity& directoryIdentity) const;
    // The bytes of a private regular file of one link, no larger than one record may be.
    QByteArray readRecordBytes(const QByteArray& name, int directory) const;
    Entry readAttempt(const QByteArray& name, int directory) const;
    FailureOutcome readFailure(const QByteArray& name, int directory) const;
    MoveEntry readMoveAttempt(const QByteArray& name, int directory) const;
    MoveLocation readMoveLocation(const QByteArray& name, int directory) const;
    MoveFailureOutcome readMoveFailure(const QByteArray& name, int directory) const;

    // The saves and moves that never finished, for the next launch. Fails only when the folder
    // cannot be opened, checked, locked or listed; every unusable file is an issue.
    PendingOperations pendingOperations() const;

    // ---- Removal and export ----

    // After a save completed and its receipt was applied: removes its attempt and failure records.
    void removeAttempt(const QUuid& requestID) const;
    // The record the user chose in the recovery manager, if it is still exactly as listed.
    void removeRecord(const RecordSnapshot& record) const;
    // Writes one part of a record to a new owner-only file, never into the journal, never over an
    // existing name and never under the name of a file the record refers to in that file's folder.
    void exportRecordPart(const RecordSnapshot& record, ExportPart part, const QUrl& destination) const;

private:
    FileDescriptor openCheckedDirectory() const;
    double now() const;

    template <typename Record> Record readMoveRecord(const QByteArray& name, int directory) const;
    // The record file read and its envelope decoded and verified; the digest of a large record's
    // stored encoding is taken while the file is still being read.
    template <typename Record>
    journal::VerifiedEnvelope<Record> readVerifiedRecord(const QByteArray& name, int directory) const;
    // readRecordBytes into `bytes`, which the caller holds, telling `filled` how many bytes are in.
    void readRecordBytesInto(QByteArray& bytes, const QByteArray& name, int directory,
                             const std::function<void(qsizetype)>& filled) const;
    // Fills kind, values and issue of a regular file whose content was read.
    void classifyRecord(RecordSnapshot& snapshot, int directory) const;
    std::optional<MoveEntry> findRecordedMove(const QUuid& requestID, int directory) const;
    MoveEntry matchMoveRequest(const MarkdownFileMoveRequest& request, int directory) const;
    template <typename Record>
    void writeMoveRecord(const Record& value, const QByteArray& fileName, int directory) const;
    template <typename Record>
    void writeNewRecord(const Record& value, const QByteArray& fileName, int directory) const;
    void writeEnvelope(const journal::EncodedEnvelope& envelope, const QByteArray& fileName, int directory) const;

    QUrl m_directory;
    qint64 m_maximumRecordBytes;
    qint64 m_maximumStorageBytes;
    int m_maximumEntries;
    const Clock* m_clock;
};

} // namespace lumaroo
