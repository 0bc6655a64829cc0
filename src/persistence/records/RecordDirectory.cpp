/*
 * Wraps the Linux calls the record stores need for folders and files: reading identities, listing
 * names, whole reads and writes, locking and removal. Failures come back as errno values, and
 * several functions build their result locally and hand it over only on success. Descriptors
 * passed in as plain integers stay the caller's; those opened here are held by a FileDescriptor
 * until ownership moves to the caller, a directory stream or a pool task.
 */
#include "persistence/records/RecordDirectory.h"

#include "persistence/json/LargeBuffer.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// One write or read call never asks for more than this; the loops do the rest.
constexpr size_t maximumTransferBytes = size_t(1) << 30;

// The change time is set by the kernel, so a rewrite that keeps the size and puts the modification
// time back still yields a different identity.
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

bool FileIdentity::isPrivateToUser() const
{
    // Mode 0600 leaves 0 under the mask and passes; 0640 leaves 040 and fails.
    return owner == ::getuid() && (mode & 077) == 0;
}

namespace recordDirectory {

int identityOfDescriptor(int descriptor, FileIdentity& identity)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return errno;
    identity = identityOf(status);
    return 0;
}

int identityOfEntry(int directory, const QByteArray& name, FileIdentity& identity)
{
    struct stat status {};
    if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    identity = identityOf(status);
    return 0;
}

int listEntryNames(int directory, QList<QByteArray>& names)
{
    names.clear();
    // closedir() closes the descriptor its stream was made from, so the stream gets a duplicate
    // rather than the caller's own.
    FileDescriptor duplicate(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!duplicate.isValid())
        return errno;
    DIR* stream = ::fdopendir(duplicate.get());
    if (!stream)
        return errno;
    // The stream owns the descriptor from here on; without the release it would be closed twice.
    duplicate.release();
    const auto closeStream = qScopeGuard([stream] { ::closedir(stream); });
    // The duplicate shares its position with the caller's descriptor, which may have been read.
    ::rewinddir(stream);
    QList<QByteArray> found;
    for (;;) {
        // readdir() returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            found.append(name);
    }
    if (errno != 0)
        return errno;
    names = std::move(found);
    return 0;
}

int writeAllBytes(int descriptor, QByteArrayView bytes)
{
    const char* next = bytes.data();
    size_t remaining = static_cast<size_t>(bytes.size());
    while (remaining > 0) {
        errno = 0;
        const ssize_t written = ::write(descriptor, next, std::min(remaining, maximumTransferBytes));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that writes nothing sets no errno of its own; report it as an I/O error rather
        // than as success.
        if (written <= 0)
            return errno != 0 ? errno : EIO;
        next += written;
        remaining -= static_cast<size_t>(written);
    }
    return 0;
}

int readUpTo(int descriptor, qint64 size, QByteArray& bytes)
{
    // A negative size counts as zero and reads nothing.
    bytes = makeLargeBuffer(static_cast<qsizetype>(std::max<qint64>(size, 0)));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const size_t wanted = std::min(static_cast<size_t>(bytes.size() - filled), maximumTransferBytes);
        const ssize_t count = ::read(descriptor, bytes.data() + filled, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, because later calls may overwrite errno. The bytes read before the
            // failure stay in the buffer.
            const int error = errno;
            bytes.truncate(filled);
            return error;
        }
        // The file ended early, which is success with fewer bytes; the caller has to compare the
        // sizes.
        if (count == 0)
            break;
        filled += count;
    }
    bytes.truncate(filled);
    return 0;
}

int openDirectory(const QByteArray& path, FileDescriptor& folder, FileIdentity& identity)
{
    FileDescriptor opened(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isValid())
        return errno;
    if (const int error = identityOfDescriptor(opened.get(), identity))
        return error;
    // Handed over only once the identity is read, so a failure leaves the caller's folder as it
    // was.
    folder = std::move(opened);
    return 0;
}

int ExclusiveLock::acquire(int descriptor)
{
    // A lock already held is given up first, so after a failed acquire() none is held.
    release();
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR)
            return errno;
    }
    // The descriptor is borrowed, not duplicated: it must stay open until release(), which unlocks
    // by this number.
    m_descriptor = descriptor;
    return 0;
}

void ExclusiveLock::release()
{
    if (m_descriptor >= 0)
        ::flock(m_descriptor, LOCK_UN);
    m_descriptor = -1;
}

QByteArray temporaryName(QByteArrayView prefix)
{
    // Only the UUID is upper-cased; the prefix keeps its letter case.
    return prefix.toByteArray() + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

int unlinkReleasingLater(int directory, const QByteArray& name)
{
    constexpr off_t largeFileBytes = off_t(1) << 20;
    // Not waiting for a writer should the entry be a pipe.
    FileDescriptor held(::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (::unlinkat(directory, name.constData(), 0) != 0)
        return errno;
    struct stat status {};
    // The task takes over the descriptor and closes it. Anything smaller than 1 MiB, or not a
    // regular file, is closed on return from this function.
    if (held.isValid() && ::fstat(held.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= largeFileBytes)
        QThreadPool::globalInstance()->start([descriptor = held.release()] { ::close(descriptor); });
    return 0;
}

} // namespace recordDirectory
} // namespace lumaroo
