#pragma once

#include "document/session/MarkdownFileMoveReceipt.h"
#include "document/session/MarkdownFileSaveReceipt.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileWriteExpectation.h"
#include "document/session/MarkdownFileWriteResult.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/journal/JournalCapacity.h"
#include "persistence/records/RecordDirectory.h"

#include <QByteArray>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace lumaroo {

// Reads and writes document files without ever guessing. Every operation runs under file
// coordination, compares the disk with what the caller believes is there before it changes
// anything, and reads the file back afterwards. A disk that does not match the caller's baseline
// is a typed refusal; a write or rename that happened but cannot be confirmed is reported with the
// evidence of both versions, so that nothing the user wrote is lost.
//
// Holds only its two primitives; synchronous, and safe to use from several threads at once.
// Failures are thrown: MarkdownFileStoreError, MarkdownEditingSessionError for the two same-file
// refusals of a save, FileSystemError for the platform's own read and write errors.
class MarkdownFileStore final {
public:
    // The largest document read or saved: what the pending-save journal can still record in its
    // largest record, a failed save's.
    static constexpr qint64 maximumDocumentBytes =
        journal::largestRecordableDocumentBytes(journal::defaultMaximumRecordBytes);

    // Whether the atomic write may replace what is at the destination.
    enum class WriteMode { replaceExisting, createNew };

    struct WriteOptions {
        WriteMode mode = WriteMode::replaceExisting;
        // What the destination was when its bytes were compared with the baseline. The write checks
        // it again just before the rename and fails with externalChange when anything differs, so
        // that another program's write made meanwhile stays in place.
        std::optional<FileIdentity> expectedIdentity;
    };

    // Puts the bytes at the URL in one step: the destination ends up holding either all of them or
    // what it held before. createNew never replaces anything and fails with destinationAlreadyExists.
    using WriteAtomically = std::function<void(const QByteArray& bytes, const QUrl& url, const WriteOptions& options)>;
    // Renames the item at the first URL to the second, never replacing an existing item.
    using MoveItem = std::function<void(const QUrl& source, const QUrl& destination)>;
    // Runs inside a move after every check passed and before the rename, with the standardised
    // source and destination; a failure stops the move with nothing moved.
    using BeforeMove = std::function<void(const QUrl& source, const QUrl& destination)>;

    struct FileSystemIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileSystemIdentity&) const = default;
    };

    MarkdownFileStore();
    MarkdownFileStore(WriteAtomically writeAtomically, MoveItem moveItem);

    // The whole file, refusing what is no regular file and anything above maximumDocumentBytes
    // with FileSystemError, and bytes that are not UTF-8 with invalidUTF8.
    MarkdownFileSnapshot readFileSnapshot(const QUrl& url) const;

    // Writes the request's bytes when the destination still holds what the request expects; does
    // nothing when it already holds the very bytes. More than maximumDocumentBytes are refused with
    // FileSystemError::documentTooLargeToSave before anything is touched. A copy never overwrites the document's own
    // file, and a save to the own file waits for the session to have read it again after a failure.
    MarkdownFileSaveReceipt storeSave(const MarkdownSaveRequest& request) const;
    // The same guarded write without a session's request.
    MarkdownFileWriteResult storeWrite(const QByteArray& bytes, const QUrl& url,
                                       const MarkdownFileWriteExpectation& expectation) const;
    // Renames a file whose bytes still equal the baseline; never onto an existing name.
    MarkdownFileMoveReceipt storeMove(const MarkdownFileSnapshot& sourceBaseline, const QUrl& destination,
                                      const std::optional<QUuid>& requestID, const BeforeMove& beforeMove) const;

    // Device and inode of the file the path leads to (links followed); absent when it or a folder on
    // the way does not exist.
    static std::optional<FileSystemIdentity> fileSystemIdentity(const QUrl& url);
    // True for two spellings of one path (links resolved as far as the path exists) or two paths to
    // one file.
    static bool urlsReferToSameFile(const QUrl& first, const QUrl& second);
    // accessDenied, or EACCES or EPERM among the first 16 errors of the chain of underlying errors.
    static bool isAccessDeniedError(const std::exception& error);
    static bool isAccessDeniedError(const std::exception_ptr& error);

    // Calls from inside the default primitives, for tests that must act at one moment of a write or
    // move: another program's write, a crash, a failing folder sync.
    struct Probe {
        // After the bytes are written to the temporary file, before it is synced and named.
        std::function<void()> afterWrite;
        // After the temporary file is named, before the destination is checked and replaced.
        std::function<void()> beforeRename;
        // Syncs the folder after a rename; returns 0 or an errno. fsync by default.
        std::function<int(int folder)> syncFolder;
    };

    // A snapshot of the bytes with the file's modification date and size, read by path now.
    static MarkdownFileSnapshot makeFileSnapshot(const QUrl& url, QByteArray data);

    // The default primitives. The write goes to an unnamed temporary file beside the destination (the
    // final file when the destination is a symbolic link), which gets the old file's permission bits,
    // is synced, named, renamed into place and followed by a sync of the folder; no temporary file
    // survives a failure, and a process killed before the file is complete leaves none behind. The
    // move renames without replacing, and across file systems copies and then removes. Once the
    // rename is done, a failing folder sync is logged, not reported: the file is in place.
    static void writeFileAtomically(const QByteArray& bytes, const QUrl& url, const WriteOptions& options);
    static void moveFileWithoutReplacing(const QUrl& source, const QUrl& destination);
    // The default primitives calling the probe at its moments.
    static WriteAtomically probedWriteAtomically(Probe probe);
    static MoveItem probedMoveItem(Probe probe);

private:
    static void writeWithProbe(const QByteArray& bytes, const QUrl& url, const WriteOptions& options,
                               const Probe& probe);
    static void moveWithProbe(const QUrl& source, const QUrl& destination, const Probe& probe);

    MarkdownFileWriteResult writeExpecting(const QByteArray& bytes, const QUrl& url,
                                           const MarkdownFileWriteExpectation& expectation) const;

    WriteAtomically m_writeAtomically;
    MoveItem m_moveItem;
};

} // namespace lumaroo
