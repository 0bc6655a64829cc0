/*
 * File operations beneath the pending-save journal: writing records, listing and hashing entries,
 * and checking where an export may land. Entries are addressed by name relative to an open folder
 * descriptor, and failures leave as JournalError. Records are built under a temporary name and
 * published under the final one only after their size has matched and their bytes are synced.
 * Reading works against an identity the caller took earlier, and any difference from it counts as
 * a stale record.
 */
#include "persistence/journal/JournalFilePrimitives.h"

#include "persistence/files/PosixFile.h"
#include "persistence/json/Sha256.h"
#include "persistence/records/EarlyWriteback.h"
#include "persistence/records/TemporaryFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

constexpr qsizetype readChunkBytes = 65536;
constexpr qint64 maximumLinkTargetBytes = 0xFFFFF;
constexpr int maximumDirectoryLevels = 1024;

[[noreturn]] void throwErrno()
{
    // Call it directly after the failing system call, before anything else can overwrite errno.
    throw JournalError::fileSystem(errno);
}

void throwOnError(int errorNumber)
{
    if (errorNumber != 0)
        throw JournalError::fileSystem(errorNumber);
}

[[noreturn]] void throwStale()
{
    throw JournalError(JournalError::Kind::staleRecord);
}

void hashLinkTarget(const QByteArray& name, int directory, const FileIdentity& expected, Sha256Hasher& hasher,
                    const journal::ChunkObserver& observer)
{
    if (expected.size > maximumLinkTargetBytes)
        throw JournalError::storageLimit(JournalError::Limit::linkTooLong);
    // One byte more than expected shows a target that grew.
    QByteArray buffer(static_cast<qsizetype>(std::max<qint64>(expected.size, 0)) + 1, Qt::Uninitialized);
    // readlinkat cuts a long target off silently and adds no terminator, so a full buffer is the
    // only sign of growth. With an expected size of 10 the buffer holds 11 bytes, and a count of
    // 11 means stale.
    const ssize_t count = ::readlinkat(directory, name.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (count < 0)
        throwErrno();
    if (count == buffer.size())
        throwStale();
    const QByteArrayView target(buffer.constData(), count);
    sha256UpdateWithData(hasher, target);
    if (observer)
        observer(target);
}

void hashRegularFile(const QByteArray& name, int directory, const FileIdentity& expected, Sha256Hasher& hasher,
                     const journal::ChunkObserver& observer)
{
    // O_NOFOLLOW makes the open fail if a link has taken the name, and O_NONBLOCK keeps it from
    // waiting on a FIFO put there.
    const FileDescriptor file(::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        throwErrno();
    // Looks at the file actually opened, since the name may have been given to another one after
    // the caller's check.
    if (journal::descriptorIdentity(file.get()) != expected)
        throwStale();
    QByteArray buffer(readChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwErrno();
        if (count == 0)
            break;
        total += count;
        // Ends the loop early for a file that keeps growing, before the surplus chunk reaches the
        // hasher or the observer.
        if (total > expected.size)
            throwStale();
        const QByteArrayView chunk(buffer.constData(), count);
        sha256UpdateWithData(hasher, chunk);
        if (observer)
            observer(chunk);
    }
    // Catches a file that shrank or changed during the reading. The observer has already received
    // chunks by then, so its user must discard them when this throws.
    if (total != expected.size || journal::descriptorIdentity(file.get()) != expected)
        throwStale();
}

// Writes all bytes at the offset, continuing after partial writes and interruptions.
void writeAllAt(QByteArrayView bytes, qint64 offset, int descriptor)
{
    while (!bytes.isEmpty()) {
        errno = 0;
        const ssize_t count = ::pwrite(descriptor, bytes.data(), size_t(bytes.size()), off_t(offset));
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 sets no errno, which was cleared above, so EIO is reported in that case.
        if (count <= 0)
            throw JournalError::fileSystem(errno != 0 ? errno : EIO);
        bytes = bytes.sliced(count);
        offset += count;
    }
}

// The path of the URL's file with "." and ".." resolved, or empty for a URL that names no local file.
QString standardisedPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

namespace journal {

void writeRecordFile(QByteArrayView bytes, const QByteArray& fileName, int directory)
{
    const auto produce = [bytes](const ChunkObserver& sink) {
        sink(bytes);
        return static_cast<qint64>(bytes.size());
    };
    writeRecordFile(produce, bytes.size(), fileName, directory);
}

void writeRecordFile(const ChunkProducer& produce, qint64 size, const QByteArray& fileName, int directory)
{
    if (!isSafeRecordName(fileName))
        throw JournalError(JournalError::Kind::invalidRecord);
    TemporaryFile temporary(directory, recordDirectory::temporaryName(".pending-"));
    throwOnError(temporary.create());
    EarlyWriteback writeback(temporary.descriptor(), 0);
    const qint64 written = produce([&](QByteArrayView chunk) {
        throwOnError(temporary.write(chunk));
        writeback.wrote(chunk.size());
    });
    // The producer's own count has to match the announced size; a mismatch throws before the
    // publish, so nothing appears under the final name.
    if (written != size)
        throw JournalError(JournalError::Kind::invalidRecord);
    throwOnError(temporary.sync());
    throwOnError(temporary.publish(fileName));
}

// Writes the body first and the head last, because the head may depend on the body, yet its length
// must be known beforehand. With a headSize of 200 the body starts at offset 200, and head() is
// called only once the body is complete. `size` covers both parts.
void writeRecordFile(qint64 headSize, const ChunkProducer& produceBody, const std::function<QByteArray()>& head,
                     qint64 size, const QByteArray& fileName, int directory)
{
    if (!isSafeRecordName(fileName) || headSize < 0)
        throw JournalError(JournalError::Kind::invalidRecord);
    // A large record's body is made durable while its head is still being made (its digest takes
    // as long as the disk): room for the head is written first, so that the head written over it
    // later changes no metadata and needs only its own block synced.
    constexpr qint64 bodyFirstBytes = qint64(1) << 20;
    const bool bodyFirst = size >= bodyFirstBytes;
    TemporaryFile temporary(directory, recordDirectory::temporaryName(".pending-"));
    throwOnError(temporary.create());
    // A small record skips the filler: seeking leaves a gap that the head fills later, and a
    // single sync at the end covers both parts.
    if (bodyFirst)
        throwOnError(temporary.write(QByteArray(headSize, ' ')));
    else if (::lseek(temporary.descriptor(), off_t(headSize), SEEK_SET) < 0)
        throwErrno();
    EarlyWriteback writeback(temporary.descriptor(), headSize);
    const qint64 written = produceBody([&](QByteArrayView chunk) {
        throwOnError(temporary.write(chunk));
        writeback.wrote(chunk.size());
    });
    if (headSize + written != size)
        throw JournalError(JournalError::Kind::invalidRecord);
    if (bodyFirst)
        throwOnError(temporary.sync());
    const QByteArray headBytes = head();
    // A shorter head would leave filler before the body, and a longer one would overwrite the
    // body's first bytes.
    if (headBytes.size() != headSize)
        throw JournalError(JournalError::Kind::invalidRecord);
    writeAllAt(headBytes, 0, temporary.descriptor());
    if (bodyFirst) {
        if (::fdatasync(temporary.descriptor()) != 0)
            throwErrno();
    } else {
        throwOnError(temporary.sync());
    }
    throwOnError(temporary.publish(fileName));
}

QList<QByteArray> listDirectoryNames(int directory)
{
    QList<QByteArray> names;
    throwOnError(recordDirectory::listEntryNames(directory, names));
    return names;
}

// Links are not followed, so a link whose target is gone still counts as existing. Errors other
// than ENOENT throw, so that an entry that could not be examined is not taken for a missing one.
bool recordFileExists(const QByteArray& name, int directory)
{
    struct stat status {};
    if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throwErrno();
}

FileIdentity descriptorIdentity(int descriptor)
{
    FileIdentity identity;
    throwOnError(recordDirectory::identityOfDescriptor(descriptor, identity));
    return identity;
}

FileIdentity entryIdentity(const QByteArray& name, int directory)
{
    FileIdentity identity;
    throwOnError(recordDirectory::identityOfEntry(directory, name, identity));
    return identity;
}

// Accepts a single path component only: a slash or ".." would lead out of the folder, and a zero
// byte would cut the name short in system calls.
bool isSafeRecordName(QByteArrayView name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// Hashes a file's bytes, or for a symbolic link the path it holds rather than the file it points
// to. The entry is compared with `expected` before and after, so that a digest is returned only if
// the name still leads to the same entry.
QString contentDigest(const QByteArray& name, int directory, const FileIdentity& expected,
                      const ChunkObserver& observer)
{
    if (entryIdentity(name, directory) != expected)
        throwStale();
    Sha256Hasher hasher;
    if (expected.isSymbolicLink())
        hashLinkTarget(name, directory, expected, hasher, observer);
    else if (expected.isRegularFile())
        hashRegularFile(name, directory, expected, hasher, observer);
    else
        throw JournalError(JournalError::Kind::unsupportedRecordOperation);
    if (entryIdentity(name, directory) != expected)
        throwStale();
    return sha256HexString(hasher.result());
}

// Tells whether `directory` is the identified folder or lies somewhere below it, by climbing
// through "..". From /a/b/c it compares c, b, a and then the root, whose parent is itself, which
// ends the climb with false.
bool isInsideDirectory(int directory, const FileIdentity& identity)
{
    // Works on a duplicate, because `current` closes its descriptor when it is replaced, and the
    // caller's must stay open.
    FileDescriptor current(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!current.isValid())
        throwErrno();
    for (int level = 0; level < maximumDirectoryLevels; ++level) {
        const FileIdentity currentIdentity = descriptorIdentity(current.get());
        if (currentIdentity.device == identity.device && currentIdentity.inode == identity.inode)
            return true;
        FileDescriptor parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!parent.isValid())
            throwErrno();
        const FileIdentity parentIdentity = descriptorIdentity(parent.get());
        if (parentIdentity.device == currentIdentity.device && parentIdentity.inode == currentIdentity.inode)
            return false;
        current = std::move(parent);
    }
    // Too deep to decide, so the destination is refused rather than reported as outside.
    throw JournalError(JournalError::Kind::unsafeExportDestination);
}

// Refuses a destination that is one of the protected files, even when spelled differently. Names
// are compared without regard to case, and folders by device and inode, so "notes.MD" in a folder
// reached through a link still matches a protected "Notes.md" there.
void checkProtectedDestination(int folder, const QByteArray& fileName, const QList<QUrl>& protectedURLs)
{
    const FileIdentity folderIdentity = descriptorIdentity(folder);
    const QString name = QFile::decodeName(fileName);
    for (const QUrl& url : protectedURLs) {
        const QString path = standardisedPath(url);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A URL that is no local file gives an empty path, which has no slash and is skipped here.
        if (slash < 0 || QString::compare(path.mid(slash + 1), name, Qt::CaseInsensitive) != 0)
            continue;
        // For "/a.md" the part before the slash is empty, so the root must be named explicitly.
        const QString parentPath = slash == 0 ? QStringLiteral("/") : path.left(slash);
        const FileDescriptor parent(
            ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isValid()) {
            // A parent folder that does not exist cannot be the destination folder; other errors
            // leave the question open and therefore throw.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            throwErrno();
        }
        const FileIdentity parentIdentity = descriptorIdentity(parent.get());
        if (parentIdentity.device == folderIdentity.device && parentIdentity.inode == folderIdentity.inode)
            throw JournalError(JournalError::Kind::unsafeExportDestination);
    }
}

void writeAll(QByteArrayView bytes, int descriptor)
{
    throwOnError(recordDirectory::writeAllBytes(descriptor, bytes));
}

void unlinkRecordFile(const QByteArray& name, int directory)
{
    throwOnError(recordDirectory::unlinkReleasingLater(directory, name));
}

} // namespace journal
} // namespace lumaroo
