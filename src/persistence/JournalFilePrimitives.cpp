/*
 * Supplies descriptor-based file operations for journal records: writing a record, listing and
 * identifying entries, digesting their content and checking export destinations. Entry names are
 * resolved in a directory descriptor that stays the caller's to close. Identity snapshots taken
 * from stat calls link the steps: a digest compares them before, during and after reading and
 * reports a mismatch as stale. Failed system calls surface as JournalError with their errno.
 */
#include "persistence/JournalFilePrimitives.h"

#include "persistence/PosixFile.h"
#include "persistence/Sha256.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

constexpr qsizetype readChunkBytes = 65536;
constexpr qint64 maximumLinkTargetBytes = 0xFFFFF;
// Bounds the climb in isInsideDirectory, so that it ends even if folders are moved while it runs.
constexpr int maximumDirectoryLevels = 1024;
// One write call never asks for more than this; the loop writes the rest.
constexpr size_t maximumWriteBytes = size_t(1) << 30;

// Must directly follow the failed call, as another call in between could change errno.
[[noreturn]] void throwErrno()
{
    throw JournalError::fileSystem(errno);
}

[[noreturn]] void throwStale()
{
    throw JournalError(JournalError::Kind::staleRecord);
}

// The times make an identity stand for a state as well as a file: rewriting in place keeps the
// inode but normally moves the modification and change times.
FileIdentity identityOf(const struct stat& status)
{
    return FileIdentity{
        .device = static_cast<quint64>(status.st_dev),
        .inode = static_cast<quint64>(status.st_ino),
        .mode = static_cast<quint32>(status.st_mode),
        .owner = static_cast<quint32>(status.st_uid),
        .group = static_cast<quint32>(status.st_gid),
        .links = static_cast<quint64>(status.st_nlink),
        .size = static_cast<qint64>(status.st_size),
        .modifiedSeconds = static_cast<qint64>(status.st_mtim.tv_sec),
        .modifiedNanoseconds = static_cast<qint64>(status.st_mtim.tv_nsec),
        .changedSeconds = static_cast<qint64>(status.st_ctim.tv_sec),
        .changedNanoseconds = static_cast<qint64>(status.st_ctim.tv_nsec),
    };
}

// Closes the temporary file and removes its name however the write ends.
struct TemporaryRecord {
    // Borrowed from the caller; the destructor uses it but does not close it.
    int directory;
    QByteArray name;
    FileDescriptor file;
    // After a successful rename the temporary name no longer exists, so the unlink finds nothing
    // and its result is ignored.
    ~TemporaryRecord()
    {
        file.reset();
        ::unlinkat(directory, name.constData(), 0);
    }
};

// Digests the target text of the link itself and never opens what it points to.
void hashLinkTarget(const QByteArray& name, int directory, const FileIdentity& expected, QCryptographicHash& hasher,
                    const journal::ChunkObserver& observer)
{
    if (expected.size > maximumLinkTargetBytes)
        throw JournalError::storageLimit(JournalError::Limit::linkTooLong);
    // One byte more than expected shows a target that grew.
    QByteArray buffer(static_cast<qsizetype>(std::max<qint64>(expected.size, 0)) + 1, Qt::Uninitialized);
    // readlinkat cuts a long target without an error and adds no terminator, so the returned count
    // is the only sign of its length.
    const ssize_t count = ::readlinkat(directory, name.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (count < 0)
        throwErrno();
    // With an expected size of 10 the buffer holds 11 bytes; a count of 11 means that the target
    // grew and may have been cut.
    if (count == buffer.size())
        throwStale();
    const QByteArrayView target(buffer.constData(), count);
    sha256UpdateWithData(hasher, target);
    if (observer)
        observer(target);
}

void hashRegularFile(const QByteArray& name, int directory, const FileIdentity& expected, QCryptographicHash& hasher,
                     const journal::ChunkObserver& observer)
{
    const FileDescriptor file(::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        throwErrno();
    // The name could have been given to another file since it was checked, so the opened file has
    // to match as well.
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
        // Stops at the first excess, so that a file that keeps growing cannot prolong the loop.
        // The chunk that exceeds the size reaches neither the hasher nor the observer.
        if (total > expected.size)
            throwStale();
        const QByteArrayView chunk(buffer.constData(), count);
        sha256UpdateWithData(hasher, chunk);
        if (observer)
            observer(chunk);
    }
    // Catches a file that ended early as well as one rewritten at the same length while it was
    // read.
    if (total != expected.size || journal::descriptorIdentity(file.get()) != expected)
        throwStale();
}

// The path of the URL's file with "." and ".." resolved, or empty for a URL that names no local file.
QString standardisedPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

bool FileIdentity::isRegularFile() const
{
    return S_ISREG(mode);
}

bool FileIdentity::isSymbolicLink() const
{
    return S_ISLNK(mode);
}

bool FileIdentity::isDirectory() const
{
    return S_ISDIR(mode);
}

namespace journal {

// Writes and syncs the bytes under a temporary name before the rename, so that `fileName` never
// shows a half-written record. On an exception the destructor of `temporary` cleans up.
void writeRecordFile(QByteArrayView bytes, const QByteArray& fileName, int directory)
{
    if (!isSafeRecordName(fileName))
        throw JournalError(JournalError::Kind::invalidRecord);
    TemporaryRecord temporary{directory, ".pending-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper(),
                              FileDescriptor()};
    // O_EXCL makes the open fail if the name is taken, and 0600 gives access to the owner alone.
    temporary.file.reset(
        ::openat(directory, temporary.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!temporary.file.isValid())
        throwErrno();
    writeAll(bytes, temporary.file.get());
    if (::fsync(temporary.file.get()) != 0)
        throwErrno();
    if (const int error = renameWithoutReplacing(directory, temporary.name, directory, fileName))
        throw JournalError::fileSystem(error);
    // The new name is part of the directory's own data, which needs a sync of its own to outlast a
    // crash. If this fails, the exception comes although the record already has its final name.
    if (::fsync(directory) != 0)
        throwErrno();
}

QList<QByteArray> listDirectoryNames(int directory)
{
    // closedir closes the stream's descriptor, so the stream gets a duplicate and the caller's
    // stays open.
    FileDescriptor duplicate(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!duplicate.isValid())
        throwErrno();
    DIR* stream = ::fdopendir(duplicate.get());
    if (!stream)
        throwErrno();
    // The stream owns the descriptor from here on; without the release it would be closed twice.
    duplicate.release();
    const auto closeStream = qScopeGuard([stream] { ::closedir(stream); });
    // The duplicate shares its position with the caller's descriptor, which may have been read.
    ::rewinddir(stream);
    QList<QByteArray> names;
    for (;;) {
        // readdir returns null both at the end and on an error, and only an error sets errno.
        // Clearing it before each call lets the test after the loop tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    if (errno != 0)
        throwErrno();
    return names;
}

bool recordFileExists(const QByteArray& name, int directory)
{
    struct stat status {};
    // Looks at the entry itself, so a symbolic link whose target is missing still counts as
    // existing.
    if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Other errors leave the question open and must not pass for an absent record.
    if (errno == ENOENT)
        return false;
    throwErrno();
}

FileIdentity descriptorIdentity(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        throwErrno();
    return identityOf(status);
}

// Describes a symbolic link rather than its target, which contentDigest needs to tell links from
// regular files.
FileIdentity entryIdentity(const QByteArray& name, int directory)
{
    struct stat status {};
    if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throwErrno();
    return identityOf(status);
}

// Keeps a name to one entry directly in the folder: "/" would lead into another one, and a NUL
// would cut the name short once it is passed as a C string.
bool isSafeRecordName(QByteArrayView name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// Returns a digest only if the name had the expected identity both before and after hashing. The
// observer gets its chunks before the last check, so it must discard them if this throws.
QString contentDigest(const QByteArray& name, int directory, const FileIdentity& expected,
                      const ChunkObserver& observer)
{
    if (entryIdentity(name, directory) != expected)
        throwStale();
    QCryptographicHash hasher(QCryptographicHash::Sha256);
    if (expected.isSymbolicLink())
        hashLinkTarget(name, directory, expected, hasher, observer);
    else if (expected.isRegularFile())
        hashRegularFile(name, directory, expected, hasher, observer);
    else
        throw JournalError(JournalError::Kind::unsupportedRecordOperation);
    if (entryIdentity(name, directory) != expected)
        throwStale();
    return sha256HexString(hasher.resultView());
}

// Climbs through ".." until it meets `identity` or the root; a directory counts as inside itself.
// Only device and inode are compared, because times and link counts change while the folder stays
// the same.
bool isInsideDirectory(int directory, const FileIdentity& identity)
{
    // A duplicate, so that replacing `current` on the way up leaves the caller's descriptor open.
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
        // The root directory is its own parent, which marks the end of the climb.
        if (parentIdentity.device == currentIdentity.device && parentIdentity.inode == currentIdentity.inode)
            return false;
        current = std::move(parent);
    }
    throw JournalError(JournalError::Kind::unsafeExportDestination);
}

// Throws if the destination is one of the protected files: the names must match and both parents
// must be the same folder. Case is ignored, so "Notes.md" is refused where "notes.md" is
// protected, even on a file system that tells them apart.
void checkProtectedDestination(int folder, const QByteArray& fileName, const QList<QUrl>& protectedURLs)
{
    const FileIdentity folderIdentity = descriptorIdentity(folder);
    const QString name = QFile::decodeName(fileName);
    for (const QUrl& url : protectedURLs) {
        const QString path = standardisedPath(url);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // A URL that names no local file has an empty path, so its slash is -1 and it is skipped
        // here.
        if (slash < 0 || QString::compare(path.mid(slash + 1), name, Qt::CaseInsensitive) != 0)
            continue;
        // For "/a.md" the part before the slash is empty, so the root has to be named outright.
        const QString parentPath = slash == 0 ? QStringLiteral("/") : path.left(slash);
        const FileDescriptor parent(
            ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isValid()) {
            // A parent that does not exist cannot be the open destination folder; after other
            // errors that is unknown, so they throw.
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
    const char* next = bytes.data();
    size_t remaining = static_cast<size_t>(bytes.size());
    while (remaining > 0) {
        // Cleared so that a write of zero bytes does not report a leftover errno from an earlier
        // call.
        errno = 0;
        const ssize_t written = ::write(descriptor, next, std::min(remaining, maximumWriteBytes));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that writes nothing sets no errno of its own; report it as an I/O error rather
        // than as success.
        if (written <= 0)
            throw JournalError::fileSystem(errno != 0 ? errno : EIO);
        // A write may take only part of the bytes: if 4 of 10 are written, the next round starts 4
        // further with 6 remaining.
        next += written;
        remaining -= static_cast<size_t>(written);
    }
}

} // namespace journal
} // namespace lumaroo
