// Removing records of the pending-save journal and writing their parts out for the user.

#include "persistence/files/PosixFile.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "persistence/records/TemporaryFile.h"

#include "document/session/MarkdownFileURL.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

using namespace journal;

// Marked noreturn so that a function returning a value, such as partData(), can end in this call
// without a return after it.
[[noreturn]] void throwKind(JournalError::Kind kind)
{
    throw JournalError(kind);
}

// Takes an error number as a result, zero meaning success, as the TemporaryFile calls in the
// export return it; errno is not consulted.
void throwOnError(int errorNumber)
{
    if (errorNumber != 0)
        throw JournalError::fileSystem(errorNumber);
}

// The name is looked up relative to the open directory, so the folder locked is the folder
// changed. A name that is already gone counts as a failure too.
void unlinkOrThrow(const QByteArray& name, int directory)
{
    if (::unlinkat(directory, name.constData(), 0) != 0)
        throw JournalError::fileSystem(errno);
}

QByteArray resolvedPath(const QString& path)
{
    return QFile::encodeName(pathWithLinksResolved(path));
}

bool isSameOrBelow(const QByteArray& path, const QByteArray& folder)
{
    // The slash keeps a sibling with a longer name out: with folder "/a/journal", "/a/journal/x"
    // matches but "/a/journal-old" does not. The root already ends in a slash and gets no second
    // one.
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// The bytes of a part other than the record file itself.
QByteArray partData(const RecordSnapshot& record, ExportPart part)
{
    // A missing baseline throws instead of giving empty bytes, so an absent part cannot be
    // mistaken for an empty document.
    const auto dataOf = [](const auto& baseline) -> QByteArray {
        if (!baseline)
            throwKind(JournalError::Kind::unsupportedRecordOperation);
        return baseline->data;
    };
    // Cases that break reach the throw at the end. The record part is among them because
    // exportRecordPart() streams that file itself.
    switch (part) {
    case ExportPart::record:
        break;
    case ExportPart::attempted: {
        const std::optional<RecoveryContent> content = record.recoveryContent();
        if (!content)
            break;
        return content->data;
    }
    // The outcome of a save is used first; the outcome of a move is looked at only when there is
    // none.
    case ExportPart::observed:
        if (record.outcome)
            return record.outcome->observedSnapshot.data;
        return dataOf(record.moveOutcome ? record.moveOutcome->observedSnapshot : std::nullopt);
    case ExportPart::sourceObserved:
        return dataOf(record.moveOutcome ? record.moveOutcome->sourceObservedSnapshot : std::nullopt);
    case ExportPart::sourceBaseline:
        if (record.entry && record.entry->sourceBaseline)
            return record.entry->sourceBaseline->data;
        if (record.moveEntry)
            return record.moveEntry->sourceBaseline.data;
        break;
    case ExportPart::destinationBaseline:
        return dataOf(record.entry ? record.entry->destinationBaseline : std::nullopt);
    case ExportPart::previousBaseline:
        return dataOf(record.outcome ? record.outcome->previousSnapshot : std::nullopt);
    }
    throwKind(JournalError::Kind::unsupportedRecordOperation);
}

} // namespace

// Removes the attempt, its failure record, or both, whichever exist. Both are read and compared
// before either is unlinked, so an exception from a check leaves the pair as it was.
void MarkdownPendingSaveJournal::removeAttempt(const QUuid& requestID) const
{
    withLockedDirectory([&](int directory) {
        const QByteArray attemptName = recordFileName(requestID, attemptSuffix);
        const QByteArray failureName = recordFileName(requestID, failureSuffix);
        const bool hasAttempt = recordFileExists(attemptName, directory);
        const bool hasFailure = recordFileExists(failureName, directory);
        std::optional<Entry> attempt;
        if (hasAttempt)
            attempt = readAttempt(attemptName, directory);
        if (hasFailure) {
            const FailureOutcome failure = readFailure(failureName, directory);
            // A failure record carries its own copy of the attempt. The two are compared only when
            // the attempt file is there too; a failure on its own is accepted.
            if (attempt && *attempt != failure.attempt)
                throwKind(JournalError::Kind::invalidRecord);
        }
        // If the second unlink fails after this one, the failure record stays alone, and another
        // call can still remove it because a missing attempt is accepted.
        if (hasAttempt)
            unlinkRecordFile(attemptName, directory);
        if (hasFailure)
            unlinkRecordFile(failureName, directory);
        ::fsync(directory);
    });
}

void MarkdownPendingSaveJournal::removeRecord(const RecordSnapshot& record) const
{
    if (!record.isRemovable())
        throwKind(JournalError::Kind::unsupportedRecordOperation);
    withLockedDirectory([&](int directory) {
        // The snapshot was taken before this lock was held, so it is checked against the folder
        // again before its name is unlinked.
        revalidateRecord(record, directory);
        // A link is removed itself, never what it points to.
        unlinkOrThrow(record.fileName, directory);
        ::fsync(directory);
    });
}

// Writes one part to a new file at the destination. The bytes go to a temporary file in the
// destination folder first and get the final name only after the checks on source and destination
// have passed; a throw before that leaves no file under that name.
void MarkdownPendingSaveJournal::exportRecordPart(const RecordSnapshot& record, ExportPart part,
                                                  const QUrl& destination) const
{
    if (!record.exportParts().contains(part))
        throwKind(JournalError::Kind::unsupportedRecordOperation);
    withLockedDirectory([&](int directory) {
        // From here on the bytes, identities and protected locations come from this snapshot, read
        // under the lock, and not from the caller's older one.
        const RecordSnapshot fresh = revalidateRecord(record, directory);
        if (!isFileURL(destination))
            throwKind(JournalError::Kind::unsafeExportDestination);
        const QList<QUrl> protectedURLs = fresh.referencedLocations();

        // Cleaning comes before splitting: "/home/a/../b/notes.md" becomes "/home/b/notes.md",
        // giving parent "/home/b" and name "notes.md". For "/notes.md" the slash is at 0, so the
        // parent is "/".
        const QString path = QDir::cleanPath(destination.toLocalFile());
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString parentPath = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        const QByteArray name = QFile::encodeName(path.mid(slash + 1));
        // Links are resolved on both sides, so a linked path into the journal is refused as well
        // as a direct one.
        if (isSameOrBelow(resolvedPath(parentPath), resolvedPath(m_directory.toLocalFile())))
            throwKind(JournalError::Kind::unsafeExportDestination);

        // O_NOFOLLOW refuses a parent that is itself a link; links higher up the path are still
        // followed. The later steps work through this descriptor, so renaming the folder meanwhile
        // does not redirect them.
        const FileDescriptor parent(
            ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!parent.isValid())
            throw JournalError::fileSystem(errno);
        // By identity as well as by path: a hard-linked or bind-mounted way into the journal.
        if (isInsideDirectory(parent.get(), fresh.directoryIdentity))
            throwKind(JournalError::Kind::unsafeExportDestination);
        if (!isSafeRecordName(name))
            throwKind(JournalError::Kind::unsafeExportDestination);
        checkProtectedDestination(parent.get(), name, protectedURLs);
        // An existing file is refused, not replaced.
        if (recordFileExists(name, parent.get()))
            throwKind(JournalError::Kind::unsafeExportDestination);

        // Closed and its name removed however the export ends.
        TemporaryFile temporary(parent.get(), recordDirectory::temporaryName(".lumaroo-recovery-export-"));
        throwOnError(temporary.create());
        // The creation mode passes through the umask, which may take bits away but never adds any;
        // the recovered text is the user's alone either way.
        if (::fchmod(temporary.descriptor(), 0600) != 0)
            throw JournalError::fileSystem(errno);

        const auto write = [&temporary](QByteArrayView chunk) { throwOnError(temporary.write(chunk)); };
        if (part == ExportPart::record) {
            // The digest is taken in the same pass that feeds the temporary file, so it covers the
            // bytes written. A mismatch, or a snapshot with no digest, throws while the copy is
            // still unpublished.
            const QString digest = contentDigest(fresh.fileName, directory, fresh.fileIdentity, write);
            if (!fresh.contentSHA256 || digest != *fresh.contentSHA256)
                throwKind(JournalError::Kind::staleRecord);
        } else {
            write(partData(fresh, part));
        }
        // Checked after the copying, for every part, to catch a record file replaced under its
        // name in the meantime.
        if (entryIdentity(fresh.fileName, directory) != fresh.fileIdentity)
            throwKind(JournalError::Kind::staleRecord);
        // Synced before publishing, so that the final name does not appear ahead of the data on
        // disk.
        throwOnError(temporary.sync());
        // The destination folder is not ours to lock; look again just before the file appears.
        checkProtectedDestination(parent.get(), name, protectedURLs);
        throwOnError(temporary.publish(name));
    });
}

} // namespace lumaroo
