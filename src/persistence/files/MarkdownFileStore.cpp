/*
 * Reads, saves and moves document files, and goes ahead only when the disk holds what the caller
 * expects. A save is validated, enters file coordination, compares the current bytes with the
 * baseline, writes a temporary file beside the target, renames it into place and reads the result
 * back. Inside coordination, values and exceptions go into a ResultSlot and come out once the
 * coordinator has returned. The write and move steps are replaceable functions, and a Probe can
 * hook into the built-in ones. The store keeps no state between calls.
 */
#include "persistence/files/MarkdownFileStore.h"
#include "document/buffer/UTF8.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/buffer/SavedFileBytes.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/PosixFile.h"
#include "persistence/files/ReplacementFile.h"
#include "persistence/records/RecordDirectory.h"
#include "persistence/records/TemporaryFile.h"
#include "platform/files/FileCoordinator.h"
#include "platform/files/FileSystemError.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumaroo {

namespace {

Q_LOGGING_CATEGORY(lcFileStore, "LumarooMarkdown.document-file-store")

using StoreError = MarkdownFileStoreError;

// How far the read buffer grows at a time when a file turns out longer than its reported size.
constexpr qint64 readChunkBytes = 65'536;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// The outcome the accessor recorded, if it ran: a value or the error it failed with.
template <typename Value> class ResultSlot final {
public:
    template <typename Body> void record(Body&& body)
    {
        // Whatever the body throws stays in the slot, so no exception travels through the
        // coordinator that called the accessor.
        try {
            m_value = body();
        } catch (...) {
            m_error = std::current_exception();
        }
        // Set after a failure too, so that take() can tell a body that failed from one that never
        // ran.
        m_recorded = true;
    }

    Value take()
    {
        if (!m_recorded)
            throw StoreError(StoreError::Case::coordinationDidNotRun);
        if (m_error)
            std::rethrow_exception(m_error);
        // Moves the value out, so a slot can be taken once.
        return std::move(*m_value);
    }

private:
    std::optional<Value> m_value;
    std::exception_ptr m_error;
    bool m_recorded = false;
};

// Opens without blocking (a FIFO or device must not hang the thread), checks the open descriptor
// and reads the whole regular file, refusing more than `limit` bytes even if it grows meanwhile.
// The identity, when asked for, is the file's right after the read.
QByteArray readRegularFile(const QString& path, qint64 limit, FileIdentity* identity = nullptr)
{
    const QByteArray native = nativePath(path);
    int descriptor;
    do {
        descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw FileSystemError(errno, path);
    const FileDescriptor file(descriptor);

    struct stat status {};
    // Asking the descriptor rather than the path describes the very file read below, even if the
    // name is given to another file meanwhile.
    if (::fstat(file.get(), &status) != 0)
        throw FileSystemError(errno, path);
    if (!S_ISREG(status.st_mode))
        throw FileSystemError::notARegularFile(path);
    if (status.st_size > limit)
        throw FileSystemError::fileTooLarge(path, limit);

    // One byte more than the size, so that the usual read ends without growing the buffer.
    QByteArray data(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        // For a 10-byte file the buffer has 11 bytes: the first read fills 10, the next finds the
        // end. If the file grew, the full buffer is enlarged. The total is at most the limit here,
        // so the new size is always larger and a read is never asked for zero bytes, which would
        // look like the end of the file.
        if (total == data.size())
            data.resize(qsizetype(std::min<qint64>(limit + 1, total + readChunkBytes)));
        const ssize_t count = ::read(file.get(), data.data() + total, size_t(data.size() - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileSystemError(errno, path);
        if (count == 0)
            break;
        total += count;
        // The buffer may hold one byte beyond the limit, and that byte is what reveals a file that
        // grew too large.
        if (total > limit)
            throw FileSystemError::fileTooLarge(path, limit);
    }
    data.truncate(qsizetype(total));
    if (identity) {
        // Taken from the descriptor, so it belongs to the file the bytes came from, whatever the
        // path names by now.
        if (const int error = recordDirectory::identityOfDescriptor(file.get(), *identity))
            throw FileSystemError(error, path);
    }
    return data;
}

bool fileOrLinkExists(const QUrl& url)
{
    struct stat status {};
    // lstat looks at a link itself, so a dangling link counts as existing. Any failure, such as a
    // folder that may not be searched, counts as absent.
    return ::lstat(nativePath(url.toLocalFile()).constData(), &status) == 0;
}

std::optional<MarkdownFileSnapshot> snapshotIfReadable(const QUrl& url, qint64 limit)
{
    // Mostly gathers evidence for an error already on its way, so a failed read becomes an empty
    // result and does not hide that error.
    try {
        return MarkdownFileStore::makeFileSnapshot(url, readRegularFile(url.toLocalFile(), limit));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads what the caller expects to be the baseline. A file larger than both the baseline and the
// document limit cannot hold the baseline's bytes, so it is an external change, not a failed read.
QByteArray readBaseline(const QUrl& url, const MarkdownFileSnapshot& baseline, FileIdentity* identity = nullptr)
{
    try {
        return readRegularFile(url.toLocalFile(),
                               std::max<qint64>(MarkdownFileStore::maximumDocumentBytes, baseline.data.size()),
                               identity);
    } catch (const FileSystemError& error) {
        if (error.reason() == FileSystemError::Reason::fileTooLarge)
            throw StoreError(StoreError::Case::externalChange);
        if (MarkdownFileStore::isAccessDeniedError(error))
            throw StoreError(StoreError::Case::accessDenied);
        // A missing file ends up here as well: a baseline that cannot be read is reported apart
        // from one whose bytes have changed.
        throw StoreError(StoreError::Case::baselineUnavailable);
    } catch (const std::exception& error) {
        if (MarkdownFileStore::isAccessDeniedError(error))
            throw StoreError(StoreError::Case::accessDenied);
        throw StoreError(StoreError::Case::baselineUnavailable);
    }
}

// Looks at the request alone, before coordination begins and before a temporary file exists, so a
// refused write leaves nothing behind.
void validateWrite(const QByteArray& bytes, const QUrl& destination, const MarkdownFileWriteExpectation& expectation)
{
    if (!isFileURL(destination))
        throw StoreError(StoreError::Case::notAFileURL);
    if (!isValidUTF8(bytes))
        throw StoreError(StoreError::Case::invalidUTF8);
    // Saved, it could not be opened again, and a failed save of it could not be journalled.
    if (bytes.size() > MarkdownFileStore::maximumDocumentBytes)
        throw FileSystemError::documentTooLargeToSave(destination.toLocalFile(),
                                                      MarkdownFileStore::maximumDocumentBytes);
    // Snapshots from makeFileSnapshot carry standardised URLs, so the destination is standardised
    // for the comparison: /notes/./a.md matches a baseline for /notes/a.md.
    if (expectation.isReplace() && expectation.replacedSnapshot()->url != standardizedFileURL(destination))
        throw StoreError(StoreError::Case::baselineBelongsToAnotherFile);
}

// After a rename the file is in place whatever the sync says; reporting the save or move as failed
// would make the next one believe the file changed behind its back.
void syncFolderAfterRename(int folder, const QByteArray& folderPath, const MarkdownFileStore::Probe& probe)
{
    // Syncing the folder is what makes a rename last through a power failure; syncing the file
    // covers only its contents. A probe's function stands in for fsync and returns an error
    // number, with 0 for success.
    const int error = probe.syncFolder ? probe.syncFolder(folder) : (::fsync(folder) == 0 ? 0 : errno);
    if (error != 0)
        qCWarning(lcFileStore) << "folder sync after a rename failed:" << QFile::decodeName(folderPath)
                               << std::strerror(error);
}

void syncFolderAfterRename(const QByteArray& folderPath, const MarkdownFileStore::Probe& probe)
{
    const int descriptor = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        qCWarning(lcFileStore) << "cannot open a folder to sync it after a rename:" << QFile::decodeName(folderPath)
                               << std::strerror(errno);
        return;
    }
    const FileDescriptor folder(descriptor);
    syncFolderAfterRename(folder.get(), folderPath, probe);
}

// Writes, syncs, names and closes the temporary file.
void completeTemporaryFile(TemporaryFile& temporary, QByteArrayView bytes, const QString& folderPath,
                           const MarkdownFileStore::Probe& probe)
{
    // Used only in error messages; the work itself goes through the temporary file's descriptor
    // and folder.
    const QString path = folderPath + QLatin1Char('/') + QFile::decodeName(temporary.name());
    if (const int error = temporary.write(bytes))
        throw FileSystemError(error, path);
    if (probe.afterWrite)
        probe.afterWrite();
    // The contents must reach the disk before the file gets its final name. Otherwise a crash
    // could leave the document's name on an empty or partial file.
    if (const int error = temporary.sync())
        throw FileSystemError(error, path);
    if (const int error = temporary.giveName())
        throw FileSystemError(error, path);
    // Some file systems report a failed write only on close, so the result is checked while the
    // document is still untouched.
    if (const int error = temporary.close())
        throw FileSystemError(error, path);
}

// Across file systems a rename cannot work: copy the regular file beside the destination, publish
// it without replacing anything, then remove the source.
void moveAcrossFileSystems(const QByteArray& source, const QByteArray& destination,
                           const MarkdownFileStore::Probe& probe)
{
    // A link is not followed. Anything but a regular file is refused below with EXDEV, the error
    // the plain rename gave.
    struct stat status {};
    if (::lstat(source.constData(), &status) != 0)
        throw FileSystemError(errno, QFile::decodeName(source));
    if (!S_ISREG(status.st_mode))
        throw FileSystemError(EXDEV, QFile::decodeName(source));
    // The file's own size counts when it is above the document limit, so an oversized file can
    // still be moved.
    const QByteArray bytes = readRegularFile(QFile::decodeName(source),
                                             std::max<qint64>(status.st_size, MarkdownFileStore::maximumDocumentBytes));

    const ReplacementTarget target = splitReplacementPath(destination);
    const FileDescriptor folder = openFolder(target.folder);
    const QString folderPath = QFile::decodeName(target.folder);
    TemporaryFile temporary(folder.get(), temporaryFileName());
    if (const int error = temporary.createUnnamed(status.st_mode & 07777))
        throw FileSystemError(error, folderPath);
    // The umask can take away bits at creation: 0664 under a umask of 022 becomes 0644. Setting
    // the mode again gives the copy the source's exact permissions.
    if (::fchmod(temporary.descriptor(), status.st_mode & 07777) != 0)
        throw FileSystemError(errno, folderPath);
    completeTemporaryFile(temporary, bytes, folderPath, probe);
    if (probe.beforeRename)
        probe.beforeRename();
    if (const int error = temporary.moveTo(target.name, false))
        throw FileSystemError(error, QFile::decodeName(destination));
    syncFolderAfterRename(folder.get(), target.folder, probe);
    // The source goes only after the copy has its final name. If removing it fails, both files
    // exist, and storeMove reports the outcome as uncertain with a snapshot of each.
    if (::unlink(source.constData()) != 0)
        throw FileSystemError(errno, QFile::decodeName(source));
    // The removal is a change to the source's folder, which needs a sync of its own.
    syncFolderAfterRename(splitReplacementPath(source).folder, probe);
}

} // namespace

// With an empty Probe no hook is called and folders are synced with fsync.
MarkdownFileStore::MarkdownFileStore() : MarkdownFileStore(probedWriteAtomically(Probe{}), probedMoveItem(Probe{})) {}

MarkdownFileStore::MarkdownFileStore(WriteAtomically writeAtomically, MoveItem moveItem)
    : m_writeAtomically(std::move(writeAtomically)), m_moveItem(std::move(moveItem))
{
}

// The date and size come from a separate stat of the path, not from the given bytes, so they can
// differ from the data if the file changes in between. When stat fails both stay empty and the
// snapshot is still returned.
MarkdownFileSnapshot MarkdownFileStore::makeFileSnapshot(const QUrl& url, QByteArray data)
{
    MarkdownFileSnapshot snapshot{standardizedFileURL(url), std::move(data), std::nullopt, std::nullopt};
    struct stat status {};
    if (::stat(nativePath(url.toLocalFile()).constData(), &status) == 0) {
        // Cuts the time to whole milliseconds: 1,700,000,000 s and 123,456,789 ns give
        // 1,700,000,000,123.
        const qint64 milliseconds = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
        snapshot.modificationDate = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
        snapshot.fileSize = qint64(status.st_size);
    }
    return snapshot;
}

MarkdownFileSnapshot MarkdownFileStore::readFileSnapshot(const QUrl& url) const
{
    if (!isFileURL(url))
        throw StoreError(StoreError::Case::notAFileURL);
    ResultSlot<MarkdownFileSnapshot> slot;
    FileCoordinator().coordinateReading(url, [&](const QUrl& handed) {
        slot.record([&] {
            // Works on the URL the coordinator hands over, which also becomes the snapshot's URL,
            // and not on the one asked for.
            QByteArray data = readRegularFile(handed.toLocalFile(), maximumDocumentBytes);
            if (!isValidUTF8(data))
                throw StoreError(StoreError::Case::invalidUTF8);
            return makeFileSnapshot(handed, std::move(data));
        });
    });
    return slot.take();
}

// Runs inside coordination, after validateWrite. The decision rests on bytes, not dates, so a file
// that was merely touched since the baseline does not count as changed.
MarkdownFileWriteResult MarkdownFileStore::writeExpecting(const QByteArray& bytes, const QUrl& url,
                                                          const MarkdownFileWriteExpectation& expectation) const
{
    WriteOptions options{.mode = WriteMode::createNew, .expectedIdentity = std::nullopt};
    if (expectation.isCreateNew()) {
        // An early answer before any work is done. A file that appears after this look is caught
        // by the built-in writer, whose rename refuses a taken name.
        if (fileOrLinkExists(url))
            throw StoreError(StoreError::Case::destinationAlreadyExists);
    } else {
        const MarkdownFileSnapshot& baseline = *expectation.replacedSnapshot();
        FileIdentity identity;
        QByteArray current = readBaseline(url, baseline, &identity);
        // Comes before the shortcut below: with baseline "a" and both the disk and the new text at
        // "b", the result is externalChange, not a silent success.
        if (current != baseline.data)
            throw StoreError(StoreError::Case::externalChange);
        // Nothing to write, so the file keeps its inode and date; false tells the caller that no
        // write took place.
        if (current == bytes)
            return {makeFileSnapshot(url, std::move(current)), false};
        // Hands on the identity of the file just compared, so that the writer can look once more
        // right before its rename.
        options = {.mode = WriteMode::replaceExisting, .expectedIdentity = identity};
    }

    m_writeAtomically(bytes, url, options);

    QByteArray readBack;
    try {
        readBack = readRegularFile(url.toLocalFile(), maximumDocumentBytes);
    } catch (const FileSystemError& error) {
        if (error.reason() != FileSystemError::Reason::fileTooLarge)
            throw;
        // Something larger than any document took the file's place. Its bytes are no evidence
        // worth keeping (they could not be recorded); its size and date say what is there.
        throw StoreError::writtenContentChanged({bytes, makeFileSnapshot(url, {}), expectation.replacedSnapshot()});
    }
    // The error carries the intended bytes, what was found and the replaced baseline, so the
    // caller can still recover each version.
    if (readBack != bytes)
        throw StoreError::writtenContentChanged(
            {bytes, makeFileSnapshot(url, std::move(readBack)), expectation.replacedSnapshot()});
    return {makeFileSnapshot(url, std::move(readBack)), true};
}

MarkdownFileSaveReceipt MarkdownFileStore::storeSave(const MarkdownSaveRequest& request) const
{
    const QByteArray bytes = savedFileBytes(request.snapshot);
    validateWrite(bytes, request.destination, request.expectation);

    // Applies the rules for saving onto the source. isSameFile is true only when the request has a
    // source baseline, which is why that may be dereferenced here.
    const auto saveInside = [&](const QUrl& writingURL, bool isSameFile) {
        MarkdownFileWriteExpectation expectation = request.expectation;
        if (isSameFile) {
            if (request.purpose == MarkdownSavePurpose::copy)
                throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::copyWouldReplaceSource);
            if (request.sourceNeedsDiskReconciliation)
                throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::needsDiskReconciliation);
            // The bytes to compare with are then those the session read from its source, whichever
            // path the destination uses for that file. A createNew expectation is left as it is
            // and fails while the file exists.
            if (expectation.isReplace())
                expectation = MarkdownFileWriteExpectation::replace(*request.sourceBaseline);
        }
        return writeExpecting(bytes, writingURL, expectation);
    };

    ResultSlot<MarkdownFileWriteResult> slot;
    FileCoordinator coordinator;
    // One coordinated write is enough without a separate source. Otherwise both files are
    // coordinated, and the destination may still prove to be the source under another path,
    // through a link for instance.
    if (!request.sourceBaseline || request.sourceBaseline->url == request.destination) {
        coordinator.coordinateWriting(
            request.destination, FileCoordinator::WritingOption::none, [&](const QUrl& writingURL) {
                slot.record([&] { return saveInside(writingURL, bool(request.sourceBaseline)); });
            });
    } else {
        coordinator.coordinateReadingAndWriting(
            request.sourceBaseline->url, request.destination, [&](const QUrl& readingURL, const QUrl& writingURL) {
                slot.record([&] { return saveInside(writingURL, urlsReferToSameFile(readingURL, writingURL)); });
            });
    }
    // take() rethrows a recorded failure, so a receipt exists only for a save that succeeded.
    return {request.id, request.documentID, request.revision, request.destination, slot.take()};
}

MarkdownFileWriteResult MarkdownFileStore::storeWrite(const QByteArray& bytes, const QUrl& url,
                                                      const MarkdownFileWriteExpectation& expectation) const
{
    validateWrite(bytes, url, expectation);
    ResultSlot<MarkdownFileWriteResult> slot;
    FileCoordinator().coordinateWriting(url, FileCoordinator::WritingOption::none, [&](const QUrl& handed) {
        slot.record([&] { return writeExpecting(bytes, handed, expectation); });
    });
    return slot.take();
}

// Moves a file only while it still holds the baseline's bytes and the destination is free. The
// destination is checked before coordination, for a quick answer, and again inside it, because the
// disk may change during the wait and the coordinator may hand over other URLs.
MarkdownFileMoveReceipt MarkdownFileStore::storeMove(const MarkdownFileSnapshot& sourceBaseline,
                                                     const QUrl& destination, const std::optional<QUuid>& requestID,
                                                     const BeforeMove& beforeMove) const
{
    if (!isFileURL(destination))
        throw StoreError(StoreError::Case::notAFileURL);
    const QUrl requestedDestination = standardizedFileURL(destination);
    if (sourceBaseline.url == requestedDestination)
        throw StoreError(StoreError::Case::moveDestinationMatchesSource);
    if (fileOrLinkExists(requestedDestination))
        throw StoreError(StoreError::Case::destinationAlreadyExists);

    const qint64 limit = std::max<qint64>(maximumDocumentBytes, sourceBaseline.data.size());
    ResultSlot<MarkdownFileMoveReceipt> slot;
    FileCoordinator coordinator;
    coordinator.coordinateWritingBoth(
        sourceBaseline.url, FileCoordinator::WritingOption::forMoving, requestedDestination,
        FileCoordinator::WritingOption::forReplacing, [&](const QUrl& source, const QUrl& target) {
            slot.record([&] {
                const QUrl actualSource = standardizedFileURL(source);
                const QUrl actualDestination = standardizedFileURL(target);
                if (actualSource == actualDestination)
                    throw StoreError(StoreError::Case::moveDestinationMatchesSource);
                if (fileOrLinkExists(target))
                    throw StoreError(StoreError::Case::destinationAlreadyExists);
                if (readBaseline(source, sourceBaseline) != sourceBaseline.data)
                    throw StoreError(StoreError::Case::externalChange);
                // Runs after all checks and before the move begins. It stands outside the try
                // below, so an exception from it stops the move and is reported as itself, not as
                // an uncertain outcome.
                if (beforeMove)
                    beforeMove(actualSource, actualDestination);

                coordinator.itemAtURLWillMove(source, target);
                try {
                    m_moveItem(source, target);
                } catch (const std::exception&) {
                    // A move across file systems can fail after the copy is in place, so an error
                    // does not prove that nothing moved. Snapshots of both paths show what is
                    // there.
                    throw StoreError::moveOutcomeUncertain({sourceBaseline, actualSource, actualDestination,
                                                            snapshotIfReadable(target, limit),
                                                            snapshotIfReadable(source, limit)});
                }
                coordinator.itemAtURLDidMove(source, target);

                std::optional<MarkdownFileSnapshot> moved = snapshotIfReadable(target, limit);
                // Success needs all three: the destination is readable, it holds the baseline's
                // bytes, and the source name is gone. A source that reappeared counts as
                // unverified too.
                if (!moved || moved->data != sourceBaseline.data || fileOrLinkExists(source))
                    throw StoreError::moveCompletedButUnverified(
                        {sourceBaseline, actualSource, actualDestination, moved, snapshotIfReadable(source, limit)});
                return MarkdownFileMoveReceipt{requestID, sourceBaseline, requestedDestination, actualSource,
                                               std::move(*moved)};
            });
        });
    return slot.take();
}

// Device and inode numbers together name one file, and stat follows links to it. A missing file
// gives an empty result; other failures throw, so that "cannot tell" is not taken for "absent".
std::optional<MarkdownFileStore::FileSystemIdentity> MarkdownFileStore::fileSystemIdentity(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty())
        throw FileSystemError::invalidFileName(url.toString());
    struct stat status {};
    if (::stat(nativePath(path).constData(), &status) == 0)
        return FileSystemIdentity{quint64(status.st_dev), quint64(status.st_ino)};
    if (errno == ENOENT || errno == ENOTDIR)
        return std::nullopt;
    throw FileSystemError(errno, path);
}

// Comparing resolved paths comes first and also works for files that do not exist yet. The
// identities then catch hard links, where two different paths share one device and inode.
bool MarkdownFileStore::urlsReferToSameFile(const QUrl& first, const QUrl& second)
{
    const auto resolved = [](const QUrl& url) {
        if (!url.isLocalFile())
            return standardizedFileURL(url);
        return standardizedFileURL(QUrl::fromLocalFile(pathWithLinksResolved(url.toLocalFile())));
    };
    if (resolved(first) == resolved(second))
        return true;
    const std::optional<FileSystemIdentity> firstIdentity = fileSystemIdentity(first);
    // Without this, two missing files would compare as equal empty results and pass for the same
    // file.
    if (!firstIdentity)
        return false;
    return fileSystemIdentity(second) == firstIdentity;
}

bool MarkdownFileStore::isAccessDeniedError(const std::exception& error)
{
    // A store error is judged by its case alone; the search through underlying errors is for file
    // system errors.
    if (const auto* storeError = dynamic_cast<const StoreError*>(&error))
        return storeError->errorCase() == StoreError::Case::accessDenied;

    constexpr int maximumErrorsLookedAt = 16;
    const std::exception* current = &error;
    std::exception_ptr keepAlive;
    std::vector<const std::exception*> lookedAt;
    for (int count = 0; count < maximumErrorsLookedAt; ++count) {
        // Together with the bound of 16, this ends the search if the chain of underlying errors
        // leads back to itself.
        if (std::find(lookedAt.begin(), lookedAt.end(), current) != lookedAt.end())
            return false;
        lookedAt.push_back(current);
        const auto* fileError = dynamic_cast<const FileSystemError*>(current);
        if (!fileError)
            return false;
        if (fileError->reason() == FileSystemError::Reason::systemCall &&
            (fileError->code() == EACCES || fileError->code() == EPERM))
            return true;
        if (!fileError->underlying())
            return false;
        // Keeps the exception object alive after the catch block, since current goes on pointing
        // to it in the next round.
        keepAlive = fileError->underlying();
        try {
            std::rethrow_exception(keepAlive);
        } catch (const std::exception& underlying) {
            current = &underlying;
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool MarkdownFileStore::isAccessDeniedError(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined, so no error is answered first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return isAccessDeniedError(thrown);
    } catch (...) {
        return false;
    }
}

void MarkdownFileStore::writeFileAtomically(const QByteArray& bytes, const QUrl& url, const WriteOptions& options)
{
    writeWithProbe(bytes, url, options, Probe{});
}

void MarkdownFileStore::moveFileWithoutReplacing(const QUrl& source, const QUrl& destination)
{
    moveWithProbe(source, destination, Probe{});
}

MarkdownFileStore::WriteAtomically MarkdownFileStore::probedWriteAtomically(Probe probe)
{
    // The closure owns its copy of the probe, so the hooks last as long as the store that holds
    // the function.
    return [probe = std::move(probe)](const QByteArray& bytes, const QUrl& url, const WriteOptions& options) {
        writeWithProbe(bytes, url, options, probe);
    };
}

MarkdownFileStore::MoveItem MarkdownFileStore::probedMoveItem(Probe probe)
{
    return [probe = std::move(probe)](const QUrl& source, const QUrl& destination) {
        moveWithProbe(source, destination, probe);
    };
}

void MarkdownFileStore::writeWithProbe(const QByteArray& bytes, const QUrl& url, const WriteOptions& options,
                                       const Probe& probe)
{
    // Saving through a link writes the file it leads to and keeps the link.
    const ReplacementTarget target =
        replacementTarget(nativePath(url.toLocalFile()), options.mode == WriteMode::replaceExisting);
    const QByteArray& path = target.path;
    const FileDescriptor folder = openFolder(target.folder);
    const QString folderPath = QFile::decodeName(target.folder);
    // The temporary file is made in the target's own folder, because a rename can swap it in
    // atomically only within one file system.
    TemporaryFile temporary(folder.get(), temporaryFileName());
    createReplacementFile(temporary, target);
    completeTemporaryFile(temporary, bytes, folderPath, probe);
    if (probe.beforeRename)
        probe.beforeRename();

    if (options.mode == WriteMode::createNew) {
        const int error = temporary.moveTo(target.name, false);
        // A file created since writeExpecting looked is left untouched and gets the same error as
        // that earlier check.
        if (error == EEXIST)
            throw StoreError(StoreError::Case::destinationAlreadyExists);
        if (error != 0)
            throw FileSystemError(error, QFile::decodeName(path));
    } else {
        // The last look before the rename: a write by another program since the baseline was read
        // changes the file's size, times or inode. Only a write in the instant between this look and
        // the rename goes unseen.
        if (options.expectedIdentity) {
            FileIdentity current;
            // A vanished entry counts as an external change as well. Without an expected identity
            // the file is replaced unconditionally.
            if (recordDirectory::identityOfEntry(folder.get(), target.name, current) != 0 ||
                current != *options.expectedIdentity)
                throw StoreError(StoreError::Case::externalChange);
        }
        if (const int error = temporary.moveTo(target.name, true))
            throw FileSystemError(error, QFile::decodeName(path));
    }
    syncFolderAfterRename(folder.get(), target.folder, probe);
}

void MarkdownFileStore::moveWithProbe(const QUrl& source, const QUrl& destination, const Probe& probe)
{
    const QByteArray from = nativePath(source.toLocalFile());
    const QByteArray to = nativePath(destination.toLocalFile());
    const int error = renameWithoutReplacing(AT_FDCWD, from, AT_FDCWD, to);
    // The rename changed nothing when it reports different file systems, so copying can start from
    // the original state.
    if (error == EXDEV) {
        moveAcrossFileSystems(from, to, probe);
        return;
    }
    if (error != 0)
        throw FileSystemError(error, destination.toLocalFile());
    // The destination's folder comes first, since it holds the new name. The source's folder is
    // synced only when it is another one; within one folder a single sync covers both names.
    syncFolderAfterRename(splitReplacementPath(to).folder, probe);
    if (splitReplacementPath(from).folder != splitReplacementPath(to).folder)
        syncFolderAfterRename(splitReplacementPath(from).folder, probe);
}

} // namespace lumaroo
