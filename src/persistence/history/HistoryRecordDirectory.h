#pragma once

#include "persistence/history/HistoryStoreError.h"
#include "persistence/records/RecordDirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace lumaroo {

// The moments of one history write that a test hook can fail, in the order they happen when the
// write first removes leftovers of an earlier write and then publishes.
enum class HistoryWriteStage { beforePublish, afterPublish, beforeSupersededUnlink, afterSupersededUnlink };

// Told every stage of a write; throwing fails the write at that point. Called with the folder locked.
using HistoryWriteHook = std::function<void(HistoryWriteStage)>;

// One directory entry that is not a usable record.
struct HistoryRecordIssue {
    QString fileName;
    std::optional<QUuid> persistenceID; // when the name tells the document
    QString reason;                     // the failure's description

    bool operator==(const HistoryRecordIssue&) const = default;
};

// Whose history a write may evict when the folder is full. Asked only then, with the folder locked,
// so it must not call into the same store.
struct HistoryEvictionPolicy {
    struct Protection {
        QSet<QUuid> identities;
        // Documents whose checkpoint names one of these files (compared with links resolved).
        QList<QUrl> sourceURLs;
        QSet<QUuid> extraProtectedIdentities;
    };
    std::function<Protection()> protection;
};

// How clearing a record's restore-at-launch flag ended.
namespace historyRestoreFlag {
struct Cleared {
    quint64 generation = 0; // of the record written with the flag off
    bool operator==(const Cleared&) const = default;
};
struct Failed {
    QString reason; // the failure's description, or "inventory" when the follow-up listing failed
    bool operator==(const Failed&) const = default;
};
// The record, or the document's newer latest record, does not ask for restore.
struct AlreadyClear {
    bool operator==(const AlreadyClear&) const = default;
};
// The write was refused and the document's newer latest record still asks for restore.
struct StillRequested {
    bool operator==(const StillRequested&) const = default;
};
// The write was refused and the document has no record any more.
struct NoRecord {
    bool operator==(const NoRecord&) const = default;
};
// The write was refused and the document has a damaged, unreadable or duplicated record.
struct Damaged {
    bool operator==(const Damaged&) const = default;
};
struct StorageLimit {
    bool operator==(const StorageLimit&) const = default;
};
} // namespace historyRestoreFlag

using HistoryRestoreFlagClearOutcome =
    std::variant<historyRestoreFlag::Cleared, historyRestoreFlag::Failed, historyRestoreFlag::AlreadyClear,
                 historyRestoreFlag::StillRequested, historyRestoreFlag::NoRecord, historyRestoreFlag::Damaged,
                 historyRestoreFlag::StorageLimit>;

// The folder discipline of the history stores, apart from what a record means: opening and
// locking the folder, reading one record file with every check on the file itself, listing the
// entries, publishing a new file and removing one. Every failure is a HistoryStoreError.
namespace historyDirectory {

// The record folder, opened without following a link, checked to be private to the user and
// exclusively locked, for the span of one operation; unlocked and closed when the value goes away.
class LockedDirectory final {
public:
    // fileSystem when the folder cannot be opened (a link in its place: ELOOP), read or locked;
    // unsafeRecord when it is not owned by the user or open to others.
    explicit LockedDirectory(const QString& path);

    int descriptor() const { return m_folder.get(); }
    // Device and inode of the folder.
    const FileIdentity& identity() const { return m_identity; }

private:
    FileDescriptor m_folder;
    FileIdentity m_identity;
    recordDirectory::ExclusiveLock m_lock;
};

// A record file as read, with the identity it kept for the whole read.
struct RecordFile {
    QByteArray bytes;
    FileIdentity identity;
    FileIdentity directoryIdentity; // device and inode only
};

// Reads the named file whole after proving it a private, singly linked regular file no larger
// than the limit: unsafeRecord for an unsafe name or file, fileSystem when it cannot be opened (a
// symbolic link: ELOOP) or examined, storageLimit when too large, invalidRecord when it cannot be
// read to its full size, staleRecord when it changed during the read. The observer, if any, is told
// the name just before the body is read.
RecordFile readRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                          const std::function<void(const QString&)>& observer);

// The identities a record file kept while it was read piece by piece.
struct RecordFileStatus {
    FileIdentity identity;
    FileIdentity directoryIdentity; // device and inode only
};

// Reads the named file as readRecordFile does, with the same checks and errors, but hands its body
// to `consume` in pieces instead of keeping it, so that a file that only has to be hashed or
// compared never occupies memory whole.
RecordFileStatus streamRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                  const std::function<void(const QString&)>& observer,
                                  const std::function<void(QByteArrayView)>& consume);

// Whether the named file holds exactly `expected`, read piece by piece as streamRecordFile reads it.
struct RecordFileComparison {
    RecordFileStatus status;
    bool sameBytes = false;
};
RecordFileComparison compareRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                       const std::function<void(const QString&)>& observer, QByteArrayView expected);

// sha256HexDigest of the named file's bytes, read piece by piece as streamRecordFile reads it.
struct RecordFileDigest {
    RecordFileStatus status;
    QString digest;
};
RecordFileDigest hashRecordFile(const QByteArray& name, int directory, qint64 maximumRecordBytes,
                                const std::function<void(const QString&)>& observer);

struct Entry {
    QByteArray name;
    FileIdentity identity;
};

// Every entry of the folder with its identity, and the sum of their sizes (storageLimit should it
// overflow). fileSystem when the folder cannot be listed or an entry examined.
std::vector<Entry> listEntries(int directory, qint64& usedBytes);

// Writes the bytes under ".checkpoint-" + a new UUID (exclusive, 0600), syncs them, tells the hook
// beforePublish, renames them to the final name without replacing anything, syncs the folder and
// tells the hook afterPublish. The temporary name is always removed. A hook failure at
// beforePublish leaves nothing published; at afterPublish the record stays in place.
void publishRecordFile(int directory, QByteArrayView bytes, const QByteArray& name, const HistoryWriteHook& hook);

// Removes a name from the folder, and syncs the folder; each fileSystem on failure.
void unlinkEntry(int directory, const QByteArray& name);
// Removes a name, leaving the freeing of a large file's pages to a pool thread
// (recordDirectory::unlinkReleasingLater); fileSystem on failure. The caller syncs the folder.
void unlinkEntryReleasingLater(int directory, const QByteArray& name);
void syncDirectory(int directory);

// The file's path with "." and ".." removed and its links resolved as far as it exists.
QString resolvedFilePath(const QUrl& url);

} // namespace historyDirectory
} // namespace lumaroo
