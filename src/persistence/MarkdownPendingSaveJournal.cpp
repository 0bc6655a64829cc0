/*
 * Manages access to the folder of pending save records and the limits on what it may hold. The
 * constructor validates its arguments, creates the folder and runs one empty action under
 * withLockedDirectory. checkCapacity and writeRecord are separate steps on a descriptor from the
 * caller, so the check must come first and both belong under one lock, or another writer could use
 * up the room in between.
 */
#include "persistence/MarkdownPendingSaveJournal.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

MarkdownPendingSaveJournal::MarkdownPendingSaveJournal(const QUrl& directory, qint64 maximumRecordBytes,
                                                       qint64 maximumStorageBytes, int maximumEntries)
    : m_maximumRecordBytes(maximumRecordBytes), m_maximumStorageBytes(maximumStorageBytes),
      m_maximumEntries(maximumEntries)
{
    if (!directory.isLocalFile() || maximumRecordBytes <= 0 || maximumStorageBytes <= 0 || maximumEntries <= 0)
        throw JournalError(JournalError::Kind::invalidDirectory);
    const QString path = QDir::cleanPath(directory.toLocalFile());
    // A relative path would change its meaning with the working directory.
    if (!path.startsWith(QLatin1Char('/')))
        throw JournalError(JournalError::Kind::invalidDirectory);
    m_directory = QUrl::fromLocalFile(path);
    // Mode 0700 fits the test in openCheckedDirectory, which refuses a folder with group or other
    // permissions.
    if (const int error = makeDirectories(QFile::encodeName(path), 0700))
        throw JournalError::fileSystem(error);
    withLockedDirectory([](int) {});
}

QUrl MarkdownPendingSaveJournal::defaultDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The constructor rejects the empty URL as invalidDirectory, since it names no local file.
    if (dataHome.isEmpty())
        return {};
    return QUrl::fromLocalFile(dataHome + QStringLiteral("/LumarooMarkdown/PendingFileSaves"));
}

FileDescriptor MarkdownPendingSaveJournal::openCheckedDirectory() const
{
    FileDescriptor folder(::open(QFile::encodeName(m_directory.toLocalFile()).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        throw JournalError::fileSystem(errno);
    const FileIdentity identity = journal::descriptorIdentity(folder.get());
    // Tested on the open descriptor, so the result holds for the very folder returned. Mode 0750 &
    // 077 leaves 050 and is refused, while 0700 leaves 0.
    if (identity.owner != ::getuid() || (identity.mode & 077) != 0)
        throw JournalError(JournalError::Kind::unsafePermissions);
    return folder;
}

MarkdownPendingSaveJournal::LockHolder::LockHolder(int descriptor) : descriptor(descriptor)
{
    // LOCK_EX waits until other holders let go; a signal can interrupt the wait, which is then
    // resumed.
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw JournalError::fileSystem(errno);
    }
}

MarkdownPendingSaveJournal::LockHolder::~LockHolder()
{
    ::flock(descriptor, LOCK_UN);
}

void MarkdownPendingSaveJournal::checkCapacity(qint64 byteCount, int directory) const
{
    if (byteCount > m_maximumRecordBytes)
        throw JournalError::storageLimit(JournalError::Limit::recordTooLarge);
    const QList<QByteArray> names = journal::listDirectoryNames(directory);
    qint64 total = 0;
    // Entries count whatever their name, so a temporary file left behind takes up room too.
    for (const QByteArray& name : names) {
        const qint64 size = std::max<qint64>(journal::entryIdentity(name, directory).size, 0);
        // A sparse file may claim any size; the sum saturates rather than wrap around to room.
        total = size > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + size;
    }
    // Equality already fails, because the new record adds an entry: with a limit of 3, two entries
    // leave room and three do not.
    if (names.size() >= m_maximumEntries)
        throw JournalError::storageLimit(JournalError::Limit::tooManyEntries);
    // The record is subtracted from the limit, since adding it to a saturated total would
    // overflow. With a limit of 100 and 30 bytes to write, a total of 70 passes and 71 throws.
    if (total > m_maximumStorageBytes - byteCount)
        throw JournalError::storageLimit(JournalError::Limit::tooManyBytes);
}

void MarkdownPendingSaveJournal::writeRecord(QByteArrayView bytes, const QByteArray& fileName, int directory) const
{
    journal::writeRecordFile(bytes, fileName, directory);
}

} // namespace lumaroo
