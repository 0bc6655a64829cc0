#pragma once

// The member bodies of BasicHistoryCheckpointStore. Include this only in the one source file that
// instantiates a store type explicitly; everyone else includes the class's own header.

#include "persistence/history/BasicHistoryCheckpointStore.h"

#include "persistence/files/PosixFile.h"
#include "persistence/history/HistoryRecord.h"
#include "persistence/history/HistoryRecordDirectory.h"
#include "persistence/history/StagedRecordFile.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/Sha256.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace lumaroo {

template <typename Checkpoint, typename Traits>
BasicHistoryCheckpointStore<Checkpoint, Traits>::BasicHistoryCheckpointStore(const QUrl& directory, WriteHook writeHook)
    : m_writeHook(std::move(writeHook))
{
    if (!directory.isLocalFile())
        throw StoreError(StoreError::Kind::invalidDirectory);
    m_path = QDir::cleanPath(directory.toLocalFile());
    if (!m_path.startsWith(QLatin1Char('/')))
        throw StoreError(StoreError::Kind::invalidDirectory);
    m_directory = QUrl::fromLocalFile(m_path);
    if (const int error = makeDirectories(QFile::encodeName(m_path), 0700))
        throw StoreError::fileSystem(error);
    validateDirectory();
}

template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::validateDirectory() const
{
    const historyDirectory::LockedDirectory folder(m_path);
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::inventory() -> Inventory
{
    const historyDirectory::LockedDirectory folder(m_path);
    return scan(folder.descriptor());
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::latestRecordsByPersistenceID(const Inventory& inventory)
    -> std::vector<RecordSnapshot>
{
    const QSet<QUuid> damaged = documentsWithIssues(inventory);
    std::map<QUuid, const RecordSnapshot*> newest;
    for (const RecordSnapshot& record : inventory.records) {
        if (damaged.contains(record.persistenceID))
            continue;
        const auto [found, inserted] = newest.try_emplace(record.persistenceID, &record);
        if (!inserted && record.generation > found->second->generation)
            found->second = &record;
    }
    std::vector<RecordSnapshot> latest;
    latest.reserve(newest.size());
    for (const auto& [document, record] : newest)
        latest.push_back(*record);
    std::sort(latest.begin(), latest.end(),
              [](const RecordSnapshot& a, const RecordSnapshot& b) { return a.fileName < b.fileName; });
    return latest;
}

template <typename Checkpoint, typename Traits>
Checkpoint BasicHistoryCheckpointStore<Checkpoint, Traits>::loadCheckpoint(const RecordSnapshot& record)
{
    const auto forgetParsedRecords = qScopeGuard([this] { dropRecordCacheUnlessScoped(); });
    const historyDirectory::LockedDirectory folder(m_path);
    return reloadRecord(record, folder.descriptor()).checkpoint;
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::saveCheckpoint(
    const Checkpoint& checkpoint, const Context& context, const std::optional<RecordSnapshot>& expectedLatest,
    const std::optional<EvictionPolicy>& policy) -> RecordSnapshot
{
    const auto forgetParsedRecords = qScopeGuard([this] { dropRecordCacheUnlessScoped(); });
    historyRecord::RecordEncoder encoder = startEncoding(checkpoint, context);
    // Proving that the checkpoint restores needs no disk and takes about as long as reading the
    // folder, so the two run side by side. Nothing in the folder changes before the proof and the
    // context have passed, and their errors come before any the folder gave, as if they had run
    // first.
    // Taking the proof's restored values apart is no part of the proof: the write goes on once the
    // proof has decided, and waits for the rest only before it returns.
    std::exception_ptr refusal;
    std::promise<void> decided;
    std::future<void> decision = decided.get_future();
    QFuture<void> proving = QtConcurrent::run([&checkpoint, &refusal, &decided] {
        bool told = false;
        const auto tell = [&] {
            if (!std::exchange(told, true))
                decided.set_value();
        };
        try {
            if constexpr (requires { Traits::verifyRestores(checkpoint, tell); })
                Traits::verifyRestores(checkpoint, tell);
            else
                Traits::verifyRestores(checkpoint);
        } catch (...) {
            refusal = std::current_exception();
        }
        tell();
    });
    const auto waitForProof = qScopeGuard([&proving] { proving.waitForFinished(); });
    const auto checkWithoutDisk = [&] {
        decision.wait();
        if (refusal)
            std::rethrow_exception(refusal);
        historyRecord::validateContext(context);
    };
    try {
        const historyDirectory::LockedDirectory folder(m_path);
        return writeCheckpointRecord(folder.descriptor(), checkpoint, expectedLatest, policy, encoder,
                                     checkWithoutDisk);
    } catch (...) {
        checkWithoutDisk();
        throw;
    }
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::clearRestoreOnLaunch(const RecordSnapshot& record,
                                                                           const std::optional<EvictionPolicy>& policy)
    -> RestoreFlagClearOutcome
{
    namespace outcome = historyRestoreFlag;
    if (!record.context.shouldRestoreOnLaunch)
        return outcome::AlreadyClear{};
    const auto forgetParsedRecords = qScopeGuard([this] { dropRecordCacheUnlessScoped(); });
    Context cleared = record.context;
    cleared.shouldRestoreOnLaunch = false;
    try {
        historyRecord::RecordEncoder encoder = checkBeforeWriting(record.checkpoint, cleared);
        const historyDirectory::LockedDirectory folder(m_path);
        return outcome::Cleared{
            writeCheckpointRecord(folder.descriptor(), record.checkpoint, record, policy, encoder).generation};
    } catch (const StoreError& error) {
        if (error.kind() == StoreError::Kind::storageLimit)
            return outcome::StorageLimit{};
        if (error.kind() != StoreError::Kind::invalidRecord && error.kind() != StoreError::Kind::staleRecord)
            return outcome::Failed{error.description()};
    } catch (const std::exception& error) {
        return outcome::Failed{QString::fromUtf8(error.what())};
    } catch (...) {
        return outcome::Failed{QStringLiteral("unknown error")};
    }
    // The write was refused because the document's records are not what the caller saw: say what
    // they are now.
    Inventory current;
    try {
        current = inventory();
    } catch (...) {
        return outcome::Failed{QStringLiteral("inventory")};
    }
    if (documentsWithIssues(current).contains(record.persistenceID))
        return outcome::Damaged{};
    const std::vector<RecordSnapshot> latest = latestRecordsByPersistenceID(current);
    if (const RecordSnapshot* newest = findDocument(latest, record.persistenceID)) {
        if (newest->context.shouldRestoreOnLaunch)
            return outcome::StillRequested{};
        return outcome::AlreadyClear{};
    }
    return outcome::NoRecord{};
}

template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::removeRecords(const RecordSnapshot& record)
{
    const auto forgetParsedRecords = qScopeGuard([this] { dropRecordCacheUnlessScoped(); });
    const historyDirectory::LockedDirectory folder(m_path);
    const int directory = folder.descriptor();
    reloadRecord(record, directory);
    const Inventory scanned = scan(directory);
    const std::vector<RecordSnapshot> latest = latestRecordsByPersistenceID(scanned);
    const RecordSnapshot* newest = findDocument(latest, record.persistenceID);
    if (!newest || !(*newest == record) || documentsWithIssues(scanned).contains(record.persistenceID))
        throw StoreError(StoreError::Kind::staleRecord);
    std::vector<const RecordSnapshot*> older;
    for (const RecordSnapshot& other : scanned.records) {
        if (other.persistenceID != record.persistenceID || other == record)
            continue;
        reloadRecord(other, directory);
        older.push_back(&other);
    }
    for (const RecordSnapshot* other : older)
        historyDirectory::unlinkEntry(directory, other->fileName.toLatin1());
    historyDirectory::syncDirectory(directory);
    reloadRecord(record, directory);
    historyDirectory::unlinkEntry(directory, record.fileName.toLatin1());
    historyDirectory::syncDirectory(directory);
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::reloadRecord(const RecordSnapshot& record, int directory)
    -> RecordSnapshot
{
    return reloadRecord(record, directory, nullptr);
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::reloadRecord(const RecordSnapshot& record, int directory,
                                                                   const QByteArray* bytesWithItsDigest)
    -> RecordSnapshot
{
    const QByteArray name = record.fileName.toLatin1();
    constexpr qint64 maximumBytes = historyRecord::maximumRecordBytes;
    // The same file with the same bytes: everything proved when it was read still holds, so the
    // record is not decoded and its checkpoint not replayed again. Bytes already found to hash to
    // the digest are compared instead of being hashed once more; neither needs the file in memory.
    historyDirectory::RecordFileStatus status;
    bool sameBytes = false;
    if (bytesWithItsDigest) {
        const historyDirectory::RecordFileComparison comparison =
            historyDirectory::compareRecordFile(name, directory, maximumBytes, m_observer, *bytesWithItsDigest);
        status = comparison.status;
        sameBytes = comparison.sameBytes;
    } else {
        const historyDirectory::RecordFileDigest hashed =
            historyDirectory::hashRecordFile(name, directory, maximumBytes, m_observer);
        status = hashed.status;
        sameBytes = hashed.digest == record.digest;
    }
    if (status.identity == record.identity && status.directoryIdentity == record.directoryIdentity && sameBytes) {
        RecordSnapshot same = record;
        same.retainedPreviousRecord = false;
        same.capacityCleanupIncomplete = false;
        return same;
    }
    // Anything else is read whole and judged as any record is: changed, it is stale.
    const historyDirectory::RecordFile file =
        historyDirectory::readRecordFile(name, directory, maximumBytes, m_observer);
    const RecordSnapshot fresh = decodeRecord(name, file);
    if (!(fresh == record))
        throw StoreError(StoreError::Kind::staleRecord);
    return fresh;
}

template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::beginRecordCacheScope()
{
    const std::lock_guard lock(m_recordCacheLock);
    ++m_recordCacheDepth;
}

template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::endRecordCacheScope()
{
    const std::lock_guard lock(m_recordCacheLock);
    if (--m_recordCacheDepth <= 0) {
        m_recordCacheDepth = 0;
        m_recordCache.clear();
    }
}

template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::dropRecordCacheUnlessScoped()
{
    const std::lock_guard lock(m_recordCacheLock);
    if (m_recordCacheDepth == 0)
        m_recordCache.clear();
}

// --- Reading ------------------------------------------------------------------------------------

template <typename Checkpoint, typename Traits>
historyRecord::RecordEncoder
BasicHistoryCheckpointStore<Checkpoint, Traits>::checkBeforeWriting(const Checkpoint& checkpoint,
                                                                    const Context& context) const
{
    // Everything that needs no disk is refused before the folder is opened.
    historyRecord::RecordEncoder encoder = startEncoding(checkpoint, context);
    Traits::verifyRestores(checkpoint);
    historyRecord::validateContext(context);
    return encoder;
}

template <typename Checkpoint, typename Traits>
QByteArray BasicHistoryCheckpointStore<Checkpoint, Traits>::takeSpareRoom() const
{
    const std::lock_guard lock(m_spareRoomLock);
    return std::exchange(m_spareRoom, QByteArray());
}

// Keeps the memory of a record no longer needed for the next write, unless it is too large to hold
// on to between writes.
template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::keepSpareRoom(QByteArray room) const
{
    constexpr qsizetype largestKept = qsizetype(16) << 20;
    if (room.capacity() > largestKept || room.isDetached() == false)
        return;
    const std::lock_guard lock(m_spareRoomLock);
    if (room.capacity() > m_spareRoom.capacity())
        m_spareRoom = std::move(room);
}

// Refuses a checkpoint or context over the budget, then starts encoding the record.
template <typename Checkpoint, typename Traits>
historyRecord::RecordEncoder
BasicHistoryCheckpointStore<Checkpoint, Traits>::startEncoding(const Checkpoint& checkpoint,
                                                               const Context& context) const
{
    historyRecord::Budget budget;
    Traits::addToBudget(checkpoint, budget);
    if (context.sourceBookmark)
        budget.add(context.sourceBookmark->size());
    if (context.typedEvidence)
        budget.add(context.typedEvidence->size());
    // The record is encoded and hashed on the thread pool while the checkpoint is proven and the
    // folder read; a refusal on the way stops it, and an error of the encoding waits for its turn.
    historyRecord::RecordEncoder encoder(
        [&checkpoint](QByteArray& out, qsizetype trailingBytes, const historyRecord::FinalBytes& finalUpTo) {
            if constexpr (requires { Traits::appendEncoded(out, checkpoint, trailingBytes, finalUpTo); })
                Traits::appendEncoded(out, checkpoint, trailingBytes, finalUpTo);
            else if constexpr (requires { Traits::appendEncoded(out, checkpoint, trailingBytes); })
                Traits::appendEncoded(out, checkpoint, trailingBytes);
            else
                appendSortedKeysJSON(out, Traits::encode(checkpoint), trailingBytes);
        },
        context, takeSpareRoom());
    return encoder;
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::readRecord(const QByteArray& name, int directory,
                                                                 WrittenRecord* written) -> RecordSnapshot
{
    constexpr qint64 maximumBytes = historyRecord::maximumRecordBytes;
    if (written) {
        // A file read back with exactly the bytes just written is what those bytes were judged to be.
        const historyDirectory::RecordFileComparison comparison =
            historyDirectory::compareRecordFile(name, directory, maximumBytes, m_observer, written->file.bytes);
        if (comparison.sameBytes) {
            written->judging.waitForFinished();
            if (written->refusal)
                std::rethrow_exception(written->refusal);
            RecordSnapshot snapshot = *written->judged;
            snapshot.identity = comparison.status.identity;
            snapshot.directoryIdentity = comparison.status.directoryIdentity;
            remember(snapshot);
            return snapshot;
        }
    }
    const historyDirectory::RecordFile file =
        historyDirectory::readRecordFile(name, directory, maximumBytes, m_observer);
    RecordSnapshot snapshot = decodeRecord(name, file);
    remember(snapshot);
    return snapshot;
}

// Reads the record the caller of a write holds as the document's newest. When its file still has
// that record's identity and bytes, everything proved when it was first read holds, as for
// reloadRecord; any other file is read as any record is.
template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::readExpectedRecord(const QByteArray& name, int directory,
                                                                         ExpectedRecord& expected) -> RecordSnapshot
{
    const historyDirectory::RecordFile file =
        historyDirectory::readRecordFile(name, directory, historyRecord::maximumRecordBytes, m_observer);
    const RecordSnapshot& record = *expected.snapshot;
    QString digest = sha256HexDigest(file.bytes);
    RecordSnapshot snapshot;
    if (file.identity == record.identity && file.directoryIdentity == record.directoryIdentity &&
        digest == record.digest) {
        snapshot = record;
        snapshot.retainedPreviousRecord = false;
        snapshot.capacityCleanupIncomplete = false;
        expected.bytes = file.bytes;
    } else {
        snapshot = decodeRecord(name, file, nullptr, std::move(digest));
    }
    remember(snapshot);
    return snapshot;
}

template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::remember(const RecordSnapshot& snapshot)
{
    if (m_disablesRecordBodyCache)
        return;
    const std::lock_guard lock(m_recordCacheLock);
    m_recordCache.insert_or_assign(snapshot.fileName, snapshot);
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::decodeRecord(const QByteArray& name,
                                                                   const historyDirectory::RecordFile& file,
                                                                   const WrittenRecord* written,
                                                                   std::optional<QString> fileDigest) const
    -> RecordSnapshot
{
    using Kind = StoreError::Kind;
    historyRecord::DecodedEnvelope envelope;
    std::optional<Checkpoint> decoded;
    std::optional<bool> checkpointsAlike;
    if (written && written->decodedApart && file.bytes.constData() == written->file.bytes.constData()) {
        // The checkpoint was decoded from these very bytes already; what stands around it decodes
        // to the values a decoding of the whole file gives, or the whole file is decoded for its error.
        try {
            envelope = historyRecord::decodeEnvelopeAroundCheckpoint(file.bytes, written->file.checkpointEnd);
            decoded = *written->decodedApart;
            checkpointsAlike = written->decodedApartAlike;
        } catch (...) {
        }
    }
    if (!decoded) {
        envelope = historyRecord::decodeEnvelope(file.bytes);
        decoded = Traits::decode(envelope.checkpoint);
    }
    Checkpoint& checkpoint = *decoded;
    const historyRecord::Header& header = envelope.header;
    if (header.formatVersion != historyRecord::formatVersion || header.generation == 0 ||
        header.persistenceID != Traits::persistenceID(checkpoint))
        throw StoreError(Kind::invalidRecord);
    if (name != historyRecord::recordFileName(header))
        throw StoreError(Kind::invalidRecord);
    if (!isRecordJustWritten(file, envelope, checkpoint, written, checkpointsAlike)) {
        // The digest covers the payload as this version encodes the decoded values, not the stored
        // bytes, so that only what the record means is compared.
        const QByteArray payload =
            encodeSortedKeysJSON(historyRecord::payloadJson(header, Traits::encode(checkpoint), envelope.context));
        if (sha256HexDigest(payload).toLatin1() != envelope.sha256)
            throw StoreError(Kind::invalidRecord);
        Traits::verifyRestores(checkpoint);
    }
    historyRecord::validateContext(envelope.context);
    return RecordSnapshot{
        .id = header.id,
        .persistenceID = header.persistenceID,
        .generation = header.generation,
        .checkpoint = std::move(checkpoint),
        .context = std::move(envelope.context),
        .fileName = QString::fromLatin1(name),
        .retainedPreviousRecord = false,
        .capacityCleanupIncomplete = false,
        .directoryIdentity = file.directoryIdentity,
        .identity = file.identity,
        .digest = fileDigest ? std::move(*fileDigest) : sha256HexDigest(file.bytes),
    };
}

// Whether a record read back holds exactly the bytes this write has just made, and the values
// decoded from them encode to those very bytes again. The decoded checkpoint is then the one that
// restored before it was written, as far as the record can tell them apart, so it needs no second
// proof; and the envelope's digest, written from the same payload, holds. Judging by the bytes
// leaves no list of members to keep in step with the checkpoint.
template <typename Checkpoint, typename Traits>
bool BasicHistoryCheckpointStore<Checkpoint, Traits>::isRecordJustWritten(
    const historyDirectory::RecordFile& file, const historyRecord::DecodedEnvelope& envelope,
    const Checkpoint& checkpoint, const WrittenRecord* written, std::optional<bool> checkpointsAlike) const
{
    if (!written || envelope.header != written->header)
        return false;
    const QByteArray& writtenBytes = written->file.bytes;
    if (file.bytes.constData() != writtenBytes.constData() && file.bytes != writtenBytes)
        return false;
    // The written file is {"payload":<payload>,"sha256":"<its digest>"}; the payload of the decoded
    // values must stand there byte for byte. "checkpoint" is the payload's first key, so the
    // checkpoint's own encoding is spliced in where a null holds its place.
    constexpr QByteArrayView envelopeStart = "{\"payload\":";
    constexpr QByteArrayView placeholderStart = "{\"checkpoint\":null";
    const QByteArray outline =
        encodeSortedKeysJSON(historyRecord::payloadJson(envelope.header, JsonValue(), envelope.context));
    if (!outline.startsWith(placeholderStart))
        return false;
    const QByteArrayView image(writtenBytes);
    const QByteArrayView rest = QByteArrayView(outline).sliced(placeholderStart.size());
    constexpr QByteArrayView checkpointStart = "{\"checkpoint\":";
    const qsizetype checkpointEnd = written->file.checkpointEnd;
    if constexpr (requires { Traits::encodesAlike(checkpoint, written->checkpoint); }) {
        // The file's checkpoint is the encoding of the checkpoint this write was given, which ends
        // at checkpointEnd. Values that encode alike encode to those same bytes, so the decoded
        // checkpoint is compared with the given one in memory instead of being encoded again.
        if (checkpointEnd > 0) {
            const qsizetype checkpointStartsAt = envelopeStart.size() + checkpointStart.size();
            return image.startsWith(envelopeStart) && image.sliced(envelopeStart.size()).startsWith(checkpointStart) &&
                   checkpointEnd >= checkpointStartsAt && image.size() > checkpointEnd + rest.size() &&
                   image.sliced(checkpointEnd).startsWith(rest) && image[checkpointEnd + rest.size()] == ',' &&
                   (checkpointsAlike ? *checkpointsAlike : Traits::encodesAlike(checkpoint, written->checkpoint));
        }
    }
    QByteArray payload = checkpointStart.toByteArray();
    if constexpr (requires(QByteArray & out) { Traits::appendEncoded(out, checkpoint, rest.size()); })
        Traits::appendEncoded(payload, checkpoint, rest.size());
    else
        appendSortedKeysJSON(payload, Traits::encode(checkpoint), rest.size());
    payload.append(rest);
    return image.startsWith(envelopeStart) && image.sliced(envelopeStart.size()).startsWith(payload) &&
           image.size() > envelopeStart.size() + payload.size() && image[envelopeStart.size() + payload.size()] == ',';
}

// Decodes the checkpoint of the record being written from its bytes on the thread pool, as soon
// as they are final, while the record's digests are still being taken. Its error is left for the
// judging, which decodes the whole file then and meets it in its turn.
template <typename Checkpoint, typename Traits>
void BasicHistoryCheckpointStore<Checkpoint, Traits>::decodeCheckpointApart(QByteArrayView fileUpToCheckpointEnd,
                                                                            WrittenRecord& written) const
{
    written.decodingApart = QtConcurrent::run([fileUpToCheckpointEnd, &written] {
        try {
            JsonValue value = historyRecord::decodeCheckpointJSON(fileUpToCheckpointEnd, fileUpToCheckpointEnd.size());
            Checkpoint decoded = Traits::decode(value);
            if constexpr (requires { Traits::encodesAlike(decoded, written.checkpoint); })
                written.decodedApartAlike = Traits::encodesAlike(decoded, written.checkpoint);
            written.decodedApart = std::move(decoded);
            // Taking the decoded tree apart is no part of the judging.
            QThreadPool::globalInstance()->start([value = std::move(value)] {});
        } catch (...) {
        }
    });
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::scan(int directory, ExpectedRecord* expected) -> Inventory
{
    FileIdentity folderIdentity;
    if (const int error = recordDirectory::identityOfDescriptor(directory, folderIdentity))
        throw StoreError::fileSystem(error);
    folderIdentity = folderIdentity.directoryIdentity();
    Inventory inventory;
    const std::vector<historyDirectory::Entry> entries = historyDirectory::listEntries(directory, inventory.usedBytes);
    inventory.usedEntries = static_cast<qint64>(entries.size());

    std::map<QString, RecordSnapshot> cache;
    for (const historyDirectory::Entry& entry : entries) {
        const QString fileName = QFile::decodeName(entry.name);
        std::optional<RecordSnapshot> cached;
        if (!m_disablesRecordBodyCache) {
            const std::lock_guard lock(m_recordCacheLock);
            const auto found = m_recordCache.find(fileName);
            if (found != m_recordCache.end() && found->second.identity == entry.identity &&
                found->second.directoryIdentity == folderIdentity)
                cached = found->second;
        }
        if (cached) {
            cache.insert_or_assign(fileName, *cached);
            inventory.records.push_back(std::move(*cached));
            continue;
        }
        try {
            RecordSnapshot record = expected && expected->snapshot && expected->snapshot->fileName == fileName
                                        ? readExpectedRecord(entry.name, directory, *expected)
                                        : readRecord(entry.name, directory);
            if (!m_disablesRecordBodyCache && record.identity == entry.identity &&
                record.directoryIdentity == folderIdentity)
                cache.insert_or_assign(fileName, record);
            inventory.records.push_back(std::move(record));
        } catch (const std::exception& error) {
            inventory.issues.push_back(
                Issue{fileName, historyRecord::persistenceIDOfName(entry.name), QString::fromUtf8(error.what())});
        }
    }
    if (!m_disablesRecordBodyCache) {
        const std::lock_guard lock(m_recordCacheLock);
        m_recordCache = std::move(cache);
    }

    std::map<std::pair<QUuid, quint64>, std::vector<const RecordSnapshot*>> generations;
    for (const RecordSnapshot& record : inventory.records)
        generations[{record.persistenceID, record.generation}].push_back(&record);
    for (const auto& [key, records] : generations) {
        if (records.size() < 2)
            continue;
        for (const RecordSnapshot* record : records)
            inventory.issues.push_back(
                Issue{record->fileName, record->persistenceID, QStringLiteral("Duplicate history generation")});
    }
    std::sort(inventory.records.begin(), inventory.records.end(),
              [](const RecordSnapshot& a, const RecordSnapshot& b) { return a.fileName < b.fileName; });
    return inventory;
}

// --- Writing ------------------------------------------------------------------------------------

template <typename Checkpoint, typename Traits>
historyRecord::RecordBytes
BasicHistoryCheckpointStore<Checkpoint, Traits>::encodeRecord(const historyRecord::Header& header,
                                                              historyRecord::RecordEncoder& encoder)
{
    historyRecord::RecordBytes record = encoder.finish(header);
    if (record.bytes.size() > historyRecord::maximumRecordBytes)
        throw StoreError(StoreError::Kind::storageLimit);
    return record;
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::writeCheckpointRecord(
    int directory, const Checkpoint& checkpoint, const std::optional<RecordSnapshot>& expectedLatest,
    const std::optional<EvictionPolicy>& policy, historyRecord::RecordEncoder& encoder,
    const std::function<void()>& beforeChanging) -> RecordSnapshot
{
    using Kind = StoreError::Kind;
    // The record's file is written without a name as its bytes are encoded, and its checkpoint
    // decoded for the judging as soon as it is whole: while the folder is read, the proof may still
    // run and the record's digests are taken. None of that shows in the folder, which changes only once the
    // proof has passed. Every error keeps its turn after the proof's.
    historyRecord::RecordBytes record;
    const auto keepRoom = qScopeGuard([&] { keepSpareRoom(std::move(record.bytes)); });
    historyRecord::Header header;
    // The judging below reads the name, so it must outlive the wait for that work on every way out.
    QByteArray name;
    WrittenRecord justWritten{record, header, checkpoint, std::nullopt, nullptr, {}, std::nullopt, std::nullopt, {}};
    historyDirectory::StagedRecordFile staged(directory);
    encoder.setCheckpointListener({
        .piece = [&staged](QByteArrayView piece) { staged.append(piece); },
        .checkpointFinal =
            [this, &staged, &justWritten](QByteArrayView fileUpToCheckpointEnd) {
                staged.syncWhatIsHandedOver();
                decodeCheckpointApart(fileUpToCheckpointEnd, justWritten);
            },
    });
    const auto waitForWork = qScopeGuard([&] {
        encoder.setCheckpointListener({});
        staged.stop();
        justWritten.decodingApart.waitForFinished();
        justWritten.judging.waitForFinished();
    });

    ExpectedRecord expected{expectedLatest ? &*expectedLatest : nullptr, std::nullopt};
    const Inventory scanned = scan(directory, &expected);
    Usage usage{scanned.usedEntries, scanned.usedBytes};
    const QUuid document = Traits::persistenceID(checkpoint);
    // A document with a damaged, unreadable or duplicated record cannot be written: its history is
    // in doubt, and a new generation would hide the damage.
    if (documentsWithIssues(scanned).contains(document))
        throw StoreError(Kind::invalidRecord);
    const std::vector<RecordSnapshot> latest = latestRecordsByPersistenceID(scanned);
    const RecordSnapshot* previous = findDocument(latest, document);
    if (previous && Traits::revision(checkpoint) < Traits::revision(previous->checkpoint))
        throw StoreError(Kind::staleRecord);
    if (expectedLatest && expectedLatest->persistenceID != document)
        throw StoreError(Kind::staleRecord);
    if (expectedLatest && previous && *expectedLatest == *previous)
        reloadRecord(*expectedLatest, directory, expected.bytesOf(*expectedLatest));
    else if (expectedLatest || previous)
        throw StoreError(Kind::staleRecord);
    // The record is finished, and judged as it will be read back while its file is synced.
    const bool generationsLeft = !previous || previous->generation != std::numeric_limits<quint64>::max();
    header = historyRecord::Header{
        .formatVersion = historyRecord::formatVersion,
        .id = QUuid::createUuid(),
        .persistenceID = document,
        .generation = generationsLeft && previous ? previous->generation + 1 : 1,
    };
    std::exception_ptr encodingError;
    if (generationsLeft) {
        try {
            record = encodeRecord(header, encoder);
        } catch (...) {
            encodingError = std::current_exception();
        }
    }
    name = historyRecord::recordFileName(header);
    if (generationsLeft && !encodingError) {
        staged.append(QByteArrayView(record.bytes).sliced(record.checkpointEnd));
        staged.finishWriting();
        justWritten.judging = QtConcurrent::run([&, this] {
            try {
                justWritten.decodingApart.waitForFinished();
                justWritten.judged =
                    decodeRecord(name, historyDirectory::RecordFile{record.bytes, {}, {}}, &justWritten, record.digest);
            } catch (...) {
                justWritten.refusal = std::current_exception();
            }
        });
    }
    if (beforeChanging)
        beforeChanging();
    if (!generationsLeft)
        throw StoreError(Kind::storageLimit);
    if (encodingError)
        std::rethrow_exception(encodingError);
    const qint64 newBytes = record.bytes.size();

    const std::set<QString> removed = finishSupersessions(directory, scanned, latest, usage);
    const EvictionPlan plan =
        makeRoom(directory, scanned, latest, document, previous, newBytes, policy, removed, usage);
    staged.publish(record.bytes, name, m_writeHook);
    RecordSnapshot written = readRecord(name, directory, &justWritten);
    usage.entries += 1;
    usage.bytes += newBytes;

    // Older records go only now that the new one has been read back intact.
    for (const RecordSnapshot& older : scanned.records) {
        if (older.persistenceID != document || removed.contains(older.fileName))
            continue;
        try {
            reloadRecord(older, directory, expected.bytesOf(older));
            historyDirectory::unlinkEntryReleasingLater(directory, older.fileName.toLatin1());
            historyDirectory::syncDirectory(directory);
            usage.entries -= 1;
            usage.bytes -= older.identity.size;
        } catch (const std::exception&) {
            written.retainedPreviousRecord = true;
        }
    }

    Usage planned = plan.usageAfterEviction;
    for (const EvictionGroup& group : plan.afterPublishing) {
        if (fitsAfterWrite(planned, previous, newBytes))
            break;
        const Usage freed = evictPersistenceGroup(directory, group);
        planned.entries -= freed.entries;
        planned.bytes -= freed.bytes;
        usage.entries -= freed.entries;
        usage.bytes -= freed.bytes;
    }
    if (usage.entries > historyRecord::maximumEntries || usage.bytes > historyRecord::maximumStorageBytes)
        written.capacityCleanupIncomplete = true;
    return written;
}

// A write that failed or crashed after publishing leaves older generations behind; they are
// removed once the newest record of their document has been read again and found intact. Any
// failure here only leaves them for a later write.
template <typename Checkpoint, typename Traits>
std::set<QString> BasicHistoryCheckpointStore<Checkpoint, Traits>::finishSupersessions(
    int directory, const Inventory& scanned, const std::vector<RecordSnapshot>& latest, Usage& usage)
{
    std::vector<const RecordSnapshot*> candidates;
    std::map<QUuid, const RecordSnapshot*> documents;
    for (const RecordSnapshot& record : scanned.records) {
        const RecordSnapshot* newest = findDocument(latest, record.persistenceID);
        if (newest && record.generation < newest->generation) {
            candidates.push_back(&record);
            documents.emplace(record.persistenceID, newest);
        }
    }
    QSet<QUuid> intact;
    for (const auto& [document, newest] : documents) {
        try {
            reloadRecord(*newest, directory);
            intact.insert(document);
        } catch (const std::exception&) {
        }
    }
    if (intact.isEmpty())
        return {};
    try {
        if (m_writeHook)
            m_writeHook(WriteStage::beforeSupersededUnlink);
        historyDirectory::syncDirectory(directory);
    } catch (...) {
        return {};
    }
    std::set<QString> removed;
    Usage freed;
    for (const RecordSnapshot* candidate : candidates) {
        if (!intact.contains(candidate->persistenceID))
            continue;
        try {
            reloadRecord(*candidate, directory);
            historyDirectory::unlinkEntry(directory, candidate->fileName.toLatin1());
            removed.insert(candidate->fileName);
            freed.entries += 1;
            freed.bytes += candidate->identity.size;
        } catch (const std::exception&) {
        }
    }
    if (removed.empty())
        return removed;
    try {
        if (m_writeHook)
            m_writeHook(WriteStage::afterSupersededUnlink);
        historyDirectory::syncDirectory(directory);
        usage.entries -= freed.entries;
        usage.bytes -= freed.bytes;
    } catch (...) {
    }
    return removed;
}

// Decides, before anything is published, which documents' histories go to make room, evicting at
// once what must go for the folder as it stands to be within its limits; the rest of the plan is
// evicted after publishing. Nothing is evicted when the plan cannot make the write fit.
template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::makeRoom(int directory, const Inventory& scanned,
                                                               const std::vector<RecordSnapshot>& latest,
                                                               const QUuid& writtenDocument,
                                                               const RecordSnapshot* previous, qint64 newBytes,
                                                               const std::optional<EvictionPolicy>& policy,
                                                               const std::set<QString>& removed, Usage& usage)
    -> EvictionPlan
{
    if (fitsAfterWrite(usage, previous, newBytes))
        return EvictionPlan{{}, usage};
    if (!policy || !policy->protection)
        throw StoreError(StoreError::Kind::storageLimit);
    const EvictionPolicy::Protection protection = policy->protection();
    QSet<QString> protectedPaths;
    for (const QUrl& url : protection.sourceURLs)
        protectedPaths.insert(historyDirectory::resolvedFilePath(url));

    std::vector<const RecordSnapshot*> candidates;
    for (const RecordSnapshot& record : latest) {
        if (isEvictionCandidate(record, writtenDocument, protection, protectedPaths))
            candidates.push_back(&record);
    }
    // The document whose newest record was written longest ago goes first.
    std::sort(candidates.begin(), candidates.end(), [](const RecordSnapshot* a, const RecordSnapshot* b) {
        return std::tie(a->identity.modifiedSeconds, a->identity.modifiedNanoseconds, a->fileName) <
               std::tie(b->identity.modifiedSeconds, b->identity.modifiedNanoseconds, b->fileName);
    });
    std::vector<EvictionGroup> groups;
    for (const RecordSnapshot* candidate : candidates) {
        EvictionGroup group;
        for (const RecordSnapshot& record : scanned.records) {
            if (record.persistenceID != candidate->persistenceID || removed.contains(record.fileName))
                continue;
            group.records.push_back(&record);
            group.files += 1;
            group.bytes += record.identity.size;
        }
        groups.push_back(std::move(group));
    }

    Usage trial = usage;
    for (size_t next = 0; !fitsAfterWrite(trial, previous, newBytes); ++next) {
        if (next == groups.size())
            throw StoreError(StoreError::Kind::storageLimit);
        trial.entries -= groups[next].files;
        trial.bytes -= groups[next].bytes;
    }
    size_t next = 0;
    while (usage.entries > historyRecord::maximumEntries || usage.bytes > historyRecord::maximumStorageBytes) {
        if (next == groups.size())
            throw StoreError(StoreError::Kind::storageLimit);
        const Usage freed = evictPersistenceGroup(directory, groups[next++]);
        usage.entries -= freed.entries;
        usage.bytes -= freed.bytes;
    }
    EvictionPlan plan{{}, usage};
    trial = usage;
    while (!fitsAfterWrite(trial, previous, newBytes)) {
        if (next == groups.size())
            throw StoreError(StoreError::Kind::storageLimit);
        trial.entries -= groups[next].files;
        trial.bytes -= groups[next].bytes;
        plan.afterPublishing.push_back(std::move(groups[next++]));
    }
    return plan;
}

// Removes one document's records, the newest last, and only when every one of them is still
// exactly as listed; returns what it removed.
template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::evictPersistenceGroup(int directory, const EvictionGroup& group)
    -> Usage
{
    if (group.records.empty())
        return {};
    const RecordSnapshot* newest = *std::max_element(
        group.records.begin(), group.records.end(),
        [](const RecordSnapshot* a, const RecordSnapshot* b) { return a->generation < b->generation; });
    try {
        for (const RecordSnapshot* record : group.records)
            reloadRecord(*record, directory);
    } catch (const std::exception&) {
        return {};
    }
    Usage freed;
    bool removedAllOlder = true;
    for (const RecordSnapshot* record : group.records) {
        if (record == newest)
            continue;
        if (::unlinkat(directory, record->fileName.toLatin1().constData(), 0) != 0) {
            removedAllOlder = false;
            break;
        }
        freed.entries += 1;
        freed.bytes += record->identity.size;
    }
    if (freed.entries > 0 && ::fsync(directory) != 0)
        return {};
    if (!removedAllOlder)
        return freed;
    try {
        reloadRecord(*newest, directory);
        historyDirectory::unlinkEntry(directory, newest->fileName.toLatin1());
        historyDirectory::syncDirectory(directory);
        freed.entries += 1;
        freed.bytes += newest->identity.size;
    } catch (const std::exception&) {
    }
    return freed;
}

template <typename Checkpoint, typename Traits>
bool BasicHistoryCheckpointStore<Checkpoint, Traits>::fitsAfterWrite(Usage usage, const RecordSnapshot* previous,
                                                                     qint64 newBytes) const
{
    constexpr qint64 maximumEntries = historyRecord::maximumEntries;
    constexpr qint64 maximumBytes = historyRecord::maximumStorageBytes;
    if (usage.entries > maximumEntries || usage.bytes > maximumBytes)
        return false;
    // The document's previous record is removed after the write, so it is replaced, not added to.
    if (previous)
        return usage.bytes - previous->identity.size + newBytes <= maximumBytes;
    return usage.entries + 1 <= maximumEntries && usage.bytes + newBytes <= maximumBytes;
}

template <typename Checkpoint, typename Traits>
bool BasicHistoryCheckpointStore<Checkpoint, Traits>::isEvictable(const RecordSnapshot& record)
{
    // Unsaved text, typed evidence, a recovery in progress and a tab to reopen are never evicted,
    // nor is an untitled document, whose history is all there is of it.
    const Context& context = record.context;
    return !context.shouldRestoreOnLaunch && !context.typedEvidence && !context.recoveryRequestID &&
           !context.recoverySourceURL && Traits::sourceURL(record.checkpoint).has_value() &&
           Traits::isClean(record.checkpoint);
}

template <typename Checkpoint, typename Traits>
bool BasicHistoryCheckpointStore<Checkpoint, Traits>::isEvictionCandidate(const RecordSnapshot& record,
                                                                          const QUuid& writtenDocument,
                                                                          const EvictionPolicy::Protection& protection,
                                                                          const QSet<QString>& protectedPaths)
{
    if (record.persistenceID == writtenDocument || protection.identities.contains(record.persistenceID) ||
        protection.extraProtectedIdentities.contains(record.persistenceID))
        return false;
    if (const std::optional<QUrl> source = Traits::sourceURL(record.checkpoint);
        source && protectedPaths.contains(historyDirectory::resolvedFilePath(*source)))
        return false;
    return isEvictable(record);
}

template <typename Checkpoint, typename Traits>
QSet<QUuid> BasicHistoryCheckpointStore<Checkpoint, Traits>::documentsWithIssues(const Inventory& inventory)
{
    QSet<QUuid> documents;
    for (const Issue& issue : inventory.issues) {
        if (issue.persistenceID)
            documents.insert(*issue.persistenceID);
    }
    return documents;
}

template <typename Checkpoint, typename Traits>
auto BasicHistoryCheckpointStore<Checkpoint, Traits>::findDocument(const std::vector<RecordSnapshot>& records,
                                                                   const QUuid& document) -> const RecordSnapshot*
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const RecordSnapshot& record) { return record.persistenceID == document; });
    return found == records.end() ? nullptr : &*found;
}

} // namespace lumaroo
