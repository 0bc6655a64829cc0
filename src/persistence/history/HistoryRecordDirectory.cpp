/*
 * Reads, compares, hashes, lists, publishes and removes record files in a folder, addressing them
 * by name relative to an open directory descriptor. LockedDirectory opens such a folder, checks it
 * and takes its lock. Each read of a record goes through openRecordFile(), which checks the file
 * before its first byte is read, and ends in identityAfterReading(), which refuses a file that
 * changed meanwhile. Bytes handed out during a read therefore count only once the call has
 * returned without throwing. Failures surface as HistoryStoreError.
 */
#include "persistence/history/HistoryRecordDirectory.h"

#include "persistence/files/PosixFile.h"
#include "persistence/history/HistoryRecord.h"
#include "persistence/journal/JournalFilePrimitives.h"
#include "persistence/json/Sha256.h"
#include "persistence/records/TemporaryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace lumaroo::historyDirectory {

namespace {

using Kind = HistoryStoreError::Kind;

// For helpers that return an errno value, with 0 for success.
void throwOnError(int errorNumber)
{
    if (errorNumber != 0)
        throw HistoryStoreError::fileSystem(errorNumber);
}

} // namespace

LockedDirectory::LockedDirectory(const QString& path)
{
    throwOnError(recordDirectory::openDirectory(QFile::encodeName(path), m_folder, m_identity));
    // A folder open to other users is refused before the lock is taken. The test needs the
    // identity as it was read, so it is reduced to its directory form only at the end.
    if (!m_identity.isPrivateToUser())
        throw HistoryStoreError(Kind::unsafeRecord);
    throwOnError(m_lock.acquire(m_folder.get()));
    m_identity = m_identity.directoryIdentity();
}

namespace {

// A record file opened for reading, proven a private, singly linked regular file within the limit.
struct OpenedRecordFile {
    FileDescriptor file;
    // Taken from the open descriptor before reading. Its size decides how many bytes are read, and
    // the whole identity is compared again afterwards.
    FileIdentity before;
    FileIdentity directoryIdentity;
};

OpenedRecordFile openRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                const std::function<void(const QString&)>& observer)
{
    // Tested before the name reaches the file system.
    if (!journal::isSafeRecordName(name))
        throw HistoryStoreError(Kind::unsafeRecord);
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps the open from hanging on
    // a FIFO, which the regular file test below then refuses. The identities are read from the
    // descriptors, so they describe the file actually opened even if its name is given to another
    // one.
    OpenedRecordFile opened{
        FileDescriptor(::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)), {}, {}};
    if (!opened.file.isValid())
        throw HistoryStoreError::fileSystem(errno);
    throwOnError(recordDirectory::identityOfDescriptor(opened.file.get(), opened.before));
    throwOnError(recordDirectory::identityOfDescriptor(directory, opened.directoryIdentity));
    opened.directoryIdentity = opened.directoryIdentity.directoryIdentity();
    const FileIdentity& before = opened.before;
    // With a second hard link the contents could be changed through another name.
    if (!before.isRegularFile() || !before.isPrivateToUser() || before.links != 1)
        throw HistoryStoreError(Kind::unsafeRecord);
    // The limit is inclusive, and an oversized file is refused before memory is spent on it.
    if (before.size > maximumRecordBytes)
        throw HistoryStoreError(Kind::storageLimit);
    // Called after the checks and before the first byte is read. If the observer changes the
    // file's identity, the comparison after the read reports it as stale.
    if (observer)
        observer(QFile::decodeName(name));
    return opened;
}

// The identity after the read, which must be the one the file had before it.
FileIdentity identityAfterReading(const OpenedRecordFile& opened)
{
    FileIdentity after;
    // An identity that cannot be read counts as a changed one.
    if (recordDirectory::identityOfDescriptor(opened.file.get(), after) != 0 || after != opened.before)
        throw HistoryStoreError(Kind::staleRecord);
    return after;
}

} // namespace

RecordFile readRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                          const std::function<void(const QString&)>& observer)
{
    const OpenedRecordFile opened = openRecordFile(name, directory, maximumRecordBytes, observer);
    RecordFile record;
    record.directoryIdentity = opened.directoryIdentity;
    // The length is tested before the identity, so a file cut short during the read is reported as
    // invalidRecord and not as staleRecord.
    if (recordDirectory::readUpTo(opened.file.get(), opened.before.size, record.bytes) != 0 ||
        record.bytes.size() != opened.before.size)
        throw HistoryStoreError(Kind::invalidRecord);
    record.identity = identityAfterReading(opened);
    return record;
}

namespace {

// Small enough to stay in the heap the allocator reuses, large enough that system calls are few.
constexpr qsizetype readPieceBytes = 256 * 1024;

RecordFileStatus streamOpenedRecordFile(const OpenedRecordFile& opened,
                                        const std::function<void(QByteArrayView)>& consume)
{
    const auto piece = std::make_unique_for_overwrite<char[]>(readPieceBytes);
    // Reading stops at the size found on opening, so bytes appended later are not consumed. If
    // each read is filled, a file of 614,400 bytes arrives as pieces of 262,144, 262,144 and
    // 90,112.
    qint64 remaining = opened.before.size;
    while (remaining > 0) {
        const ssize_t count =
            ::read(opened.file.get(), piece.get(), size_t(std::min<qint64>(remaining, readPieceBytes)));
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 means the file ended before its recorded size, which is treated like a read
        // error.
        if (count <= 0)
            throw HistoryStoreError(Kind::invalidRecord);
        // The view points into a buffer that the next read overwrites, so a consumer must use or
        // copy the bytes before it returns.
        consume(QByteArrayView(piece.get(), count));
        remaining -= count;
    }
    return RecordFileStatus{identityAfterReading(opened), opened.directoryIdentity};
}

// Whether the open file, as long as `expected`, holds exactly its bytes: its stretches are read and
// compared side by side, as a record just written is read back while the write waits. Every byte is
// read, so a file that cannot be read whole is refused as the reading in order refuses it.
bool holdsExactlySideBySide(int file, QByteArrayView expected)
{
    constexpr int stretches = 4;
    std::atomic<bool> same = true;
    std::exception_ptr errors[stretches];
    const auto compareStretch = [&](int stretch) {
        try {
            // A stretch ends where the next one starts by the same formula, so there are no gaps
            // or overlaps when the size does not divide evenly: 1,048,579 bytes split at 262,144,
            // 524,289 and 786,434.
            const qsizetype end = expected.size() * (stretch + 1) / stretches;
            const auto piece = std::make_unique_for_overwrite<char[]>(readPieceBytes);
            for (qsizetype at = expected.size() * stretch / stretches; at < end;) {
                // pread takes its own offset, so the threads can share one descriptor without
                // moving each other's position.
                const ssize_t count = ::pread(file, piece.get(), size_t(std::min(readPieceBytes, end - at)), off_t(at));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    throw HistoryStoreError(Kind::invalidRecord);
                if (std::memcmp(piece.get(), expected.data() + at, size_t(count)) != 0)
                    same = false;
                at += count;
            }
        } catch (...) {
            // Kept and not thrown, because leaving this function while other stretches run would
            // destroy the locals they refer to.
            errors[stretch] = std::current_exception();
        }
    };
    QFuture<void> others[stretches - 1];
    // The first stretch runs on the calling thread and the other three on the pool.
    for (int stretch = 1; stretch < stretches; ++stretch)
        others[stretch - 1] = QtConcurrent::run([&compareStretch, stretch] { compareStretch(stretch); });
    compareStretch(0);
    for (QFuture<void>& other : others)
        other.waitForFinished();
    // All stretches have ended by now. If several failed, the error of the one nearest the file's
    // start is thrown.
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
    return same;
}

} // namespace

RecordFileStatus streamRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                  const std::function<void(const QString&)>& observer,
                                  const std::function<void(QByteArrayView)>& consume)
{
    return streamOpenedRecordFile(openRecordFile(name, directory, maximumRecordBytes, observer), consume);
}

RecordFileComparison compareRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                       const std::function<void(const QString&)>& observer, QByteArrayView expected)
{
    const OpenedRecordFile opened = openRecordFile(name, directory, maximumRecordBytes, observer);
    RecordFileComparison comparison;
    constexpr qsizetype sideBySideBytes = qsizetype(1) << 20;
    // The split is worked out from expected.size(), so it is used only when the file has that
    // length. Smaller or unequal files are read in order below.
    if (expected.size() >= sideBySideBytes && opened.before.size == expected.size()) {
        comparison.sameBytes = holdsExactlySideBySide(opened.file.get(), expected);
        comparison.status = RecordFileStatus{identityAfterReading(opened), opened.directoryIdentity};
        return comparison;
    }
    qint64 offset = 0;
    bool same = true;
    comparison.status = streamOpenedRecordFile(opened, [&](QByteArrayView piece) {
        // Once a piece differs or runs past the expected bytes, same stays false and memcmp is no
        // longer reached, so it never reads beyond expected. The file is still read to its end.
        same = same && piece.size() <= expected.size() - offset &&
               std::memcmp(piece.data(), expected.data() + offset, size_t(piece.size())) == 0;
        offset += piece.size();
    });
    // The offset catches a file that is only a beginning of the expected bytes: 60 matching bytes
    // against 100 leave same true but the offset at 60.
    comparison.sameBytes = same && offset == expected.size();
    return comparison;
}

RecordFileDigest hashRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                const std::function<void(const QString&)>& observer)
{
    Sha256Hasher hasher;
    RecordFileDigest result;
    result.status = streamRecordFile(name, directory, maximumRecordBytes, observer,
                                     [&](QByteArrayView piece) { sha256UpdateWithData(hasher, piece); });
    result.digest = sha256HexString(hasher.result());
    return result;
}

std::vector<Entry> listEntries(int directory, qint64& usedBytes)
{
    QList<QByteArray> names;
    throwOnError(recordDirectory::listEntryNames(directory, names));
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(names.size()));
    // Every listed entry counts toward this sum, temporary files and foreign names included.
    usedBytes = 0;
    for (QByteArray& name : names) {
        Entry entry{std::move(name), {}};
        throwOnError(recordDirectory::identityOfEntry(directory, entry.name, entry.identity));
        const qint64 size = std::max<qint64>(entry.identity.size, 0);
        // Written as a subtraction because the sum itself could overflow.
        if (size > std::numeric_limits<qint64>::max() - usedBytes)
            throw HistoryStoreError(Kind::storageLimit);
        usedBytes += size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void publishRecordFile(int directory, QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook)
{
    TemporaryFile temporary(directory, recordDirectory::temporaryName(historyRecord::temporaryPrefix));
    // The contents are synced before the file gets its final name, so that the name does not
    // appear ahead of the bytes. A hook that throws at beforePublish leaves the name unpublished;
    // one that throws at afterPublish leaves the file in place.
    throwOnError(temporary.create());
    throwOnError(temporary.write(bytes));
    throwOnError(temporary.sync());
    if (hook)
        hook(HistoryWriteStage::beforePublish);
    throwOnError(temporary.publish(name));
    if (hook)
        hook(HistoryWriteStage::afterPublish);
}

void unlinkEntry(int directory, const QByteArray& name)
{
    // With flags of 0 this removes files but not directories.
    if (::unlinkat(directory, name.constData(), 0) != 0)
        throw HistoryStoreError::fileSystem(errno);
}

void unlinkEntryReleasingLater(int directory, const QByteArray& name)
{
    if (const int error = recordDirectory::unlinkReleasingLater(directory, name))
        throw HistoryStoreError::fileSystem(error);
}

void syncDirectory(int directory)
{
    // Syncing a file does not secure its directory entry; this call does that for names added or
    // removed.
    if (::fsync(directory) != 0)
        throw HistoryStoreError::fileSystem(errno);
}

QString resolvedFilePath(const QUrl& url)
{
    return pathWithLinksResolved(url.toLocalFile());
}

} // namespace lumaroo::historyDirectory
