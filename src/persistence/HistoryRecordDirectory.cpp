/*
 * Carries out the file operations of a history record folder relative to an open directory
 * descriptor, so that a name is looked up in that folder even if its path changes meanwhile.
 * LockedDirectory opens, checks and locks the folder; the functions that take a descriptor do no
 * locking of their own. Error numbers from the primitives become HistoryStoreError through
 * throwOnError.
 */
#include "persistence/HistoryRecordDirectory.h"

#include "persistence/HistoryRecord.h"
#include "persistence/JournalFilePrimitives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace lumaroo::historyDirectory {

namespace {

using Kind = HistoryStoreError::Kind;

void throwOnError(int errorNumber)
{
    if (errorNumber != 0)
        throw HistoryStoreError::fileSystem(errorNumber);
}

} // namespace

LockedDirectory::LockedDirectory(const QString& path)
{
    throwOnError(recordDirectory::openDirectory(QFile::encodeName(path), m_folder, m_identity));
    // Permissions are checked before the lock is taken, so a refused folder is never locked.
    if (!m_identity.isPrivateToUser())
        throw HistoryStoreError(Kind::unsafeRecord);
    throwOnError(m_lock.acquire(m_folder.get()));
    m_identity = m_identity.directoryIdentity();
}

RecordFile readRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                          const std::function<void(const QString&)>& observer)
{
    if (!journal::isSafeRecordName(name))
        throw HistoryStoreError(Kind::unsafeRecord);
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO
    // before the test for a regular file can reject it.
    const FileDescriptor file(::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        throw HistoryStoreError::fileSystem(errno);
    RecordFile record;
    FileIdentity before;
    throwOnError(recordDirectory::identityOfDescriptor(file.get(), before));
    throwOnError(recordDirectory::identityOfDescriptor(directory, record.directoryIdentity));
    record.directoryIdentity = record.directoryIdentity.directoryIdentity();
    // A second link would let the content be changed through another name; a count of 0 means that
    // the entry has already been removed.
    if (!before.isRegularFile() || !before.isPrivateToUser() || before.links != 1)
        throw HistoryStoreError(Kind::unsafeRecord);
    // Tested before reading, so that the limit also bounds how much is asked of readUpTo.
    if (before.size > maximumRecordBytes)
        throw HistoryStoreError(Kind::storageLimit);
    // Runs between the first identity and the read, so the comparisons below also cover changes
    // made during the call.
    if (observer)
        observer(QFile::decodeName(name));
    if (recordDirectory::readUpTo(file.get(), before.size, record.bytes) != 0 || record.bytes.size() != before.size)
        throw HistoryStoreError(Kind::invalidRecord);
    // Taken from the same descriptor after the read; a difference from `before` means that the
    // bytes may mix two states of the file.
    if (recordDirectory::identityOfDescriptor(file.get(), record.identity) != 0 || record.identity != before)
        throw HistoryStoreError(Kind::staleRecord);
    return record;
}

std::vector<Entry> listEntries(int directory, qint64& usedBytes)
{
    QList<QByteArray> names;
    throwOnError(recordDirectory::listEntryNames(directory, names));
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(names.size()));
    usedBytes = 0;
    for (QByteArray& name : names) {
        Entry entry{std::move(name), {}};
        throwOnError(recordDirectory::identityOfEntry(directory, entry.name, entry.identity));
        const qint64 size = std::max<qint64>(entry.identity.size, 0);
        // Compared with the room left, because adding first could overflow the signed sum.
        if (size > std::numeric_limits<qint64>::max() - usedBytes)
            throw HistoryStoreError(Kind::storageLimit);
        usedBytes += size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void publishRecordFile(int directory, QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook)
{
    recordDirectory::TemporaryRecordFile temporary(directory,
                                                   recordDirectory::temporaryName(historyRecord::temporaryPrefix));
    throwOnError(temporary.create());
    throwOnError(temporary.write(bytes));
    throwOnError(temporary.sync());
    // The content is synced by now but not yet published as `name`, so an exception from this hook
    // keeps the record from appearing there.
    if (hook)
        hook(HistoryWriteStage::beforePublish);
    throwOnError(temporary.publish(name));
    if (hook)
        hook(HistoryWriteStage::afterPublish);
}

void unlinkEntry(int directory, const QByteArray& name)
{
    if (::unlinkat(directory, name.constData(), 0) != 0)
        throw HistoryStoreError::fileSystem(errno);
}

void syncDirectory(int directory)
{
    if (::fsync(directory) != 0)
        throw HistoryStoreError::fileSystem(errno);
}

QString resolvedFilePath(const QUrl& url)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The canonical path is empty for a file that does not exist; the cleaned path then stands in,
    // with its symbolic links unresolved.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace lumaroo::historyDirectory
