#pragma once

#include "persistence/history/HistoryRecord.h"
#include "persistence/history/HistoryRecordDirectory.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lumaroo {

// What a history store must know of the checkpoint type it keeps; specialised for each type:
//   static JsonValue encode(const C&);                          its JSON form (encoded canonically by the store)
//   static C decode(const JsonValue&);                          throws the decoder's own error
//   static void verifyRestores(const C&);                       restores a throwaway session; throws its error
//                                                               (optionally told, by a second argument, once the
//                                                               restore has passed and before its teardown)
//   static void addToBudget(const C&, historyRecord::Budget&);  adds the byte counts of what it carries
//   static QUuid persistenceID(const C&);                       the document's identity across launches
//   static quint64 revision(const C&);
//   static std::optional<QUrl> sourceURL(const C&);             the document's file, if it has one
//   static bool isClean(const C&);                              no unsaved change, no pending save or reconciliation
// and optionally:
//   static void appendEncoded(QByteArray&, const C&, qsizetype trailingBytes, const historyRecord::FinalBytes& = {});
//                                                               appends the canonical encoding of encode(c),
//                                                               telling how far it is final as it goes
template <typename Checkpoint> struct HistoryCheckpointTraits;

// The member bodies are in BasicHistoryCheckpointStoreDefinitions.h, included only where a store
// type is instantiated explicitly (MarkdownHistoryCheckpointStore.cpp), so that every other user
// compiles the declarations alone.

// One private folder of history records: each record holds one document's editing checkpoint at
// one moment, and only the newest record of a document counts. Everything the store believes is
// checked again on disk when it is used: a record is trusted only while its file keeps the
// identity and the bytes it was read with, a new record is published by an exclusive rename before
// anything older is removed, and every operation holds the folder's exclusive lock, which orders
// the work of all threads and processes on it.
//
// The store keeps no descriptor open between operations. Its only state is a cache of parsed
// records, trusted only for files whose status has not changed, which lives from one listing to
// the next write, clear, removal or load, or to the end of a cache scope.
template <typename Checkpoint, typename Traits = HistoryCheckpointTraits<Checkpoint>>
class BasicHistoryCheckpointStore final {
public:
    using StoreError = HistoryStoreError;
    using Context = HistoryRecordContext;
    using WriteStage = HistoryWriteStage;
    using WriteHook = HistoryWriteHook;
    using Issue = HistoryRecordIssue;
    using EvictionPolicy = HistoryEvictionPolicy;
    using RestoreFlagClearOutcome = HistoryRestoreFlagClearOutcome;

    // One verified record file. Two snapshots are equal when they name the same unchanged file: the
    // same id, file name, whole-file digest, folder and file identity.
    struct RecordSnapshot {
        QUuid id;
        QUuid persistenceID;
        quint64 generation = 0;
        Checkpoint checkpoint;
        Context context;
        QString fileName;
        bool retainedPreviousRecord = false;    // a write left an older record of the document in place
        bool capacityCleanupIncomplete = false; // a write left the folder over a limit
        FileIdentity directoryIdentity;         // device and inode of the folder it was read from
        FileIdentity identity;                  // of the file when it was read
        QString digest;                         // SHA-256 of the whole file as read

        bool operator==(const RecordSnapshot& other) const
        {
            return id == other.id && fileName == other.fileName && digest == other.digest &&
                   directoryIdentity == other.directoryIdentity && identity == other.identity;
        }
    };

    struct Inventory {
        std::vector<RecordSnapshot> records; // ascending file name
        std::vector<Issue> issues;
        qint64 usedEntries = 0; // every name in the folder, temporary and foreign ones included
        qint64 usedBytes = 0;
        qint64 maximumEntries = historyRecord::maximumEntries;
        qint64 maximumStorageBytes = historyRecord::maximumStorageBytes;
        qint64 maximumRecordBytes = historyRecord::maximumRecordBytes;
    };

    // Creates the folder and any missing folder above it owner-only (an existing one is taken as it
    // is) and checks it once under its lock. invalidDirectory for a URL that is no local file;
    // otherwise the errors of opening the folder (unsafeRecord, fileSystem).
    explicit BasicHistoryCheckpointStore(const QUrl& directory, WriteHook writeHook = {});
    BasicHistoryCheckpointStore(const BasicHistoryCheckpointStore&) = delete;
    BasicHistoryCheckpointStore& operator=(const BasicHistoryCheckpointStore&) = delete;

    const QUrl& directory() const { return m_directory; }
    qint64 maximumEntries() const { return historyRecord::maximumEntries; }
    qint64 maximumStorageBytes() const { return historyRecord::maximumStorageBytes; }
    qint64 maximumRecordBytes() const { return historyRecord::maximumRecordBytes; }

    // Opens, checks and locks the folder, then releases it.
    void validateDirectory() const;

    // Every record and issue of the folder, read under its lock. A bad entry becomes an issue; only
    // a folder that cannot be opened, locked, listed or examined entry by entry fails the listing.
    Inventory inventory();

    // For each document without an issue, its newest record; ascending file name. A document with
    // any damaged, unreadable or duplicated record has none, even when older valid records exist.
    static std::vector<RecordSnapshot> latestRecordsByPersistenceID(const Inventory& inventory);

    // The checkpoint of a listed record, after proving its file unchanged.
    Checkpoint loadCheckpoint(const RecordSnapshot& record);

    // Writes a new record of the document and returns it as read back. `expectedLatest` is the
    // record the caller believes is the document's newest (none for a first write): staleRecord
    // when that is not so, or when the checkpoint is older than the stored one. The document's older
    // records are removed after the new one is in place. When the folder would be over its limits,
    // the policy (without one: storageLimit) lets the write evict the whole history of other
    // documents that carry no unsaved work, oldest first. Throws StoreError, the checkpoint's own
    // restore error, or the write hook's error.
    RecordSnapshot saveCheckpoint(const Checkpoint& checkpoint, const Context& context,
                                  const std::optional<RecordSnapshot>& expectedLatest,
                                  const std::optional<EvictionPolicy>& policy = std::nullopt);

    // Rewrites the record with its restore-at-launch flag off. Never throws.
    RestoreFlagClearOutcome clearRestoreOnLaunch(const RecordSnapshot& record,
                                                 const std::optional<EvictionPolicy>& policy = std::nullopt);

    // Removes every record of the record's document, the given newest one last, so that an
    // interrupted removal leaves the document its newest record. staleRecord unless the record is
    // still the document's intact newest one.
    void removeRecords(const RecordSnapshot& record);

    // Runs body(folder descriptor) with the folder opened, checked and locked; for stores built on
    // this one that prove a record unchanged before they act on it.
    template <typename Body> decltype(auto) withLockedDirectory(Body&& body)
    {
        const historyDirectory::LockedDirectory folder(m_path);
        return body(folder.descriptor());
    }

    // Inside withLockedDirectory: the record read again, when it is still the same file with the
    // same bytes; staleRecord otherwise, or the error of reading it (fileSystem(ENOENT) when gone).
    RecordSnapshot reloadRecord(const RecordSnapshot& record, int directory);

    // Keep parsed records between operations until the matching end; scopes nest.
    void beginRecordCacheScope();
    void endRecordCacheScope();
    // Forgets parsed records unless a cache scope is open.
    void dropRecordCacheUnlessScoped();

    // For tests: told the name of every record whose body is read; and a switch that keeps parsed
    // records out of the cache altogether.
    void setRecordBodyReadObserver(std::function<void(const QString&)> observer) { m_observer = std::move(observer); }
    void setDisablesRecordBodyCache(bool disables) { m_disablesRecordBodyCache = disables; }

private:
    struct EvictionGroup {
        std::vector<const RecordSnapshot*> records; // ascending file name
        qint64 files = 0;
        qint64 bytes = 0;
    };

    // What the write may count on: entries and bytes in the folder as the write goes on.
    struct Usage {
        qint64 entries = 0;
        qint64 bytes = 0;
    };

    struct EvictionPlan {
        std::vector<EvictionGroup> afterPublishing;
        Usage usageAfterEviction; // counting neither the new record nor its document's removals
    };

    // The record a write expects to find: once its file has been read under the lock and found to hash to
    // its digest, those bytes stand for it, and reading the file again only compares bytes.
    struct ExpectedRecord {
        const RecordSnapshot* snapshot = nullptr;
        std::optional<QByteArray> bytes; // set once they have been found to hash to the snapshot's digest

        const QByteArray* bytesOf(const RecordSnapshot& record) const
        {
            return snapshot && bytes && record.fileName == snapshot->fileName && record.digest == snapshot->digest
                       ? &*bytes
                       : nullptr;
        }
    };

    // A record as this write has just encoded it, from a checkpoint proven to restore. The write
    // judges it from these bytes on the thread pool while it writes and syncs them, so that a file
    // read back with exactly these bytes has been judged already.
    struct WrittenRecord {
        const historyRecord::RecordBytes& file;
        const historyRecord::Header& header;
        const Checkpoint& checkpoint;         // the one encoded into `file`, proven to restore
        std::optional<RecordSnapshot> judged; // without the identities, which only the file read back has
        std::exception_ptr refusal;
        QFuture<void> judging;
        // The checkpoint decoded from the file's own bytes as soon as they were encoded, while the
        // rest of the record was still being made, and whether it encodes alike to `checkpoint`;
        // unset when that decoding failed, which the judging then meets in its turn.
        std::optional<Checkpoint> decodedApart;
        std::optional<bool> decodedApartAlike;
        QFuture<void> decodingApart;
    };

    historyRecord::RecordEncoder startEncoding(const Checkpoint& checkpoint, const Context& context) const;
    QByteArray takeSpareRoom() const;
    void keepSpareRoom(QByteArray room) const;
    historyRecord::RecordEncoder checkBeforeWriting(const Checkpoint& checkpoint, const Context& context) const;
    RecordSnapshot readRecord(const QByteArray& name, int directory, WrittenRecord* written = nullptr);
    RecordSnapshot readExpectedRecord(const QByteArray& name, int directory, ExpectedRecord& expected);
    RecordSnapshot decodeRecord(const QByteArray& name, const historyDirectory::RecordFile& file,
                                const WrittenRecord* written = nullptr,
                                std::optional<QString> fileDigest = std::nullopt) const;
    bool isRecordJustWritten(const historyDirectory::RecordFile& file, const historyRecord::DecodedEnvelope& envelope,
                             const Checkpoint& checkpoint, const WrittenRecord* written,
                             std::optional<bool> checkpointsAlike) const;
    void decodeCheckpointApart(QByteArrayView fileUpToCheckpointEnd, WrittenRecord& written) const;
    RecordSnapshot reloadRecord(const RecordSnapshot& record, int directory, const QByteArray* bytesWithItsDigest);
    void remember(const RecordSnapshot& snapshot);
    Inventory scan(int directory, ExpectedRecord* expected = nullptr);
    static historyRecord::RecordBytes encodeRecord(const historyRecord::Header& header,
                                                   historyRecord::RecordEncoder& encoder);

    RecordSnapshot writeCheckpointRecord(int directory, const Checkpoint& checkpoint,
                                         const std::optional<RecordSnapshot>& expectedLatest,
                                         const std::optional<EvictionPolicy>& policy,
                                         historyRecord::RecordEncoder& encoder,
                                         const std::function<void()>& beforeChanging = {});
    std::set<QString> finishSupersessions(int directory, const Inventory& scanned,
                                          const std::vector<RecordSnapshot>& latest, Usage& usage);
    EvictionPlan makeRoom(int directory, const Inventory& scanned, const std::vector<RecordSnapshot>& latest,
                          const QUuid& writtenDocument, const RecordSnapshot* previous, qint64 newBytes,
                          const std::optional<EvictionPolicy>& policy, const std::set<QString>& removed, Usage& usage);
    Usage evictPersistenceGroup(int directory, const EvictionGroup& group);
    bool fitsAfterWrite(Usage usage, const RecordSnapshot* previous, qint64 newBytes) const;
    static bool isEvictable(const RecordSnapshot& record);
    static bool isEvictionCandidate(const RecordSnapshot& record, const QUuid& writtenDocument,
                                    const EvictionPolicy::Protection& protection, const QSet<QString>& protectedPaths);

    static QSet<QUuid> documentsWithIssues(const Inventory& inventory);
    static const RecordSnapshot* findDocument(const std::vector<RecordSnapshot>& records, const QUuid& document);

    QUrl m_directory;
    QString m_path;
    WriteHook m_writeHook;
    std::function<void(const QString&)> m_observer;
    bool m_disablesRecordBodyCache = false;

    std::mutex m_recordCacheLock;
    std::map<QString, RecordSnapshot> m_recordCache;
    int m_recordCacheDepth = 0;

    // The memory of the last record written, kept for the next: memory touched for the first time
    // costs as much as writing the record into it.
    mutable std::mutex m_spareRoomLock;
    mutable QByteArray m_spareRoom;
};

} // namespace lumaroo
