// What a process killed in the middle of writing leaves behind, removed at the next launch where the
// journal proves it is no longer needed: record files it had not finished, and the complete temporary
// file of a document save that never got renamed into place.

#include "persistence/journal/PendingSaveJournalLeftovers.h"

#include "persistence/files/DocumentTemporaryFileName.h"
#include "persistence/files/MarkdownFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

using namespace journal;

constexpr QByteArrayView recordTemporaryPrefix = ".pending-";
constexpr QByteArrayView byteOrderMark = "\xEF\xBB\xBF";

bool isRecordTemporaryName(const QByteArray& name)
{
    if (!name.startsWith(recordTemporaryPrefix))
        return false;
    const QByteArray uuid = name.sliced(recordTemporaryPrefix.size());
    return uuid.size() == 36 && uuid == uuid.toUpper() && !QUuid::fromString(QLatin1String(uuid)).isNull();
}

// Whether the bytes are one record of any kind, whole and verified: such a file may hold the only copy
// of a save's text (a writer killed after the record was synced, before it was named), so it stays.
bool holdsCompleteRecord(const QByteArray& bytes)
{
    const auto verifies = [&bytes](auto record) {
        try {
            return decodeVerifiedEnvelope<decltype(record)>(bytes).digestMatches;
        } catch (...) {
            return false;
        }
    };
    return verifies(Entry{}) || verifies(FailureOutcome{}) || verifies(MoveEntry{}) || verifies(MoveLocation{}) ||
           verifies(MoveFailureOutcome{});
}

// The bytes of a regular file of one link that the user owns, read without following a link and
// without waiting on a pipe; nothing for anything else or past the limit.
std::optional<QByteArray> readOwnRegularFile(int folder, const QByteArray& name, qint64 limit,
                                             struct stat* status = nullptr)
{
    const FileDescriptor file(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        return std::nullopt;
    struct stat own {};
    if (::fstat(file.get(), &own) != 0 || !S_ISREG(own.st_mode) || own.st_nlink != 1 || own.st_uid != ::getuid() ||
        own.st_size > limit)
        return std::nullopt;
    QByteArray bytes(qsizetype(own.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        done += count;
    }
    if (status)
        *status = own;
    return bytes;
}

// The bytes a save of the attempt writes: the mark is added before a first U+FEFF of content that
// has none, as the file store does.
QByteArray writtenBytes(const Entry& attempt)
{
    if (!attempt.hasUTF8BOM && attempt.attemptedData.startsWith(byteOrderMark))
        return byteOrderMark.toByteArray() + attempt.attemptedData;
    return attempt.attemptedData;
}

} // namespace

int removeCutShortRecordTemporaries(const MarkdownPendingSaveJournal& journal)
{
    // Every writer holds the folder's lock from creating its temporary file until it is gone, so
    // under the lock none is being written: what is left was left by a process that died.
    return journal.withLockedDirectory([&](int directory) {
        int removed = 0;
        for (const QByteArray& name : listDirectoryNames(directory)) {
            if (!isRecordTemporaryName(name))
                continue;
            const std::optional<QByteArray> bytes = readOwnRegularFile(directory, name, journal.maximumRecordBytes());
            if (!bytes || holdsCompleteRecord(*bytes))
                continue;
            if (::unlinkat(directory, name.constData(), 0) == 0)
                ++removed;
        }
        return removed;
    });
}

int removeCompletedDocumentTemporaries(const PendingOperations& operations, const QDateTime& now,
                                       qint64 minimumAgeSeconds)
{
    QList<Entry> attempts = operations.attempts;
    for (const FailureOutcome& failure : operations.failures)
        attempts.append(failure.attempt);

    QHash<QString, QList<QByteArray>> keptBytesByDocument;
    for (const Entry& attempt : attempts) {
        if (!attempt.destinationURL.isLocalFile())
            continue;
        // The temporary file goes beside the final file, a link's target where the document is a link.
        const QString document = QFileInfo(attempt.destinationURL.toLocalFile()).canonicalFilePath();
        if (!document.isEmpty())
            keptBytesByDocument[document].append(writtenBytes(attempt));
    }

    int removed = 0;
    for (auto it = keptBytesByDocument.cbegin(); it != keptBytesByDocument.cend(); ++it) {
        const QFileInfo document(it.key());
        const FileDescriptor folder(
            ::open(QFile::encodeName(document.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.isValid())
            continue;
        const std::optional<QByteArray> onDisk = readOwnRegularFile(
            folder.get(), QFile::encodeName(document.fileName()), MarkdownFileStore::maximumDocumentBytes);
        if (!onDisk)
            continue;
        for (const QByteArray& name : listDirectoryNames(folder.get())) {
            if (!isDocumentTemporaryFileName(name))
                continue;
            struct stat status {};
            const std::optional<QByteArray> bytes =
                readOwnRegularFile(folder.get(), name, MarkdownFileStore::maximumDocumentBytes, &status);
            if (!bytes)
                continue;
            // A write names its temporary file only once it is complete and renames it at once; one that
            // has stood for a while belongs to no running save.
            const QDateTime modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
            if (modified.secsTo(now) < minimumAgeSeconds)
                continue;
            // Only a copy of what the document or the journal still holds may go.
            if (*bytes != *onDisk && !it.value().contains(*bytes))
                continue;
            if (::unlinkat(folder.get(), name.constData(), 0) == 0)
                ++removed;
        }
    }
    return removed;
}

} // namespace lumaroo
