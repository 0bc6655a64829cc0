/*
 * Turns visual-editor input that was never confirmed into history-store records and back. Saving
 * builds a fresh session from the confirmed bytes, takes its checkpoint and puts the encoded
 * evidence in the record's context; reading passes the record through one strict check before its
 * payload is used. The evidence's UUID ties the two halves together, since payload and checkpoint
 * must both carry it. Listings and reloads go through two private helpers that ask the shared
 * store to drop its parsed records afterwards. Returning stored text or a session first reloads
 * the record under the directory lock.
 */
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"

#include "persistence/json/CanonicalJson.h"

#include <QScopeGuard>
#include <QStandardPaths>

namespace lumaroo {

namespace {

using Store = MarkdownHistoryCheckpointStore;
using RecoveryError = MarkdownProjectedInputRecoveryStore::RecoveryError;
using Payload = MarkdownProjectedInputRecoveryStore::Payload;

JsonValue rangeJson(const DocumentTextRange& range)
{
    return JsonValue(JsonValue::Array{range.location, range.length});
}

// Reads back what rangeJson writes, so [5, 3] is location 5 and length 3. An array of one or three
// elements is a type mismatch. The numbers are not compared with any text here.
DocumentTextRange rangeFromJson(const JsonValue& value)
{
    const JsonValue::Array& elements = value.array();
    if (elements.size() != 2)
        throw JsonError(JsonError::Kind::typeMismatch);
    return DocumentTextRange{elements[0].toInt64(), elements[1].toInt64()};
}

// An absent member gives nullopt, while an empty string stays a present value, so the two survive
// a round trip as different states.
std::optional<QString> optionalString(const JsonValue& object, QByteArrayView key)
{
    if (const JsonValue* member = object.optionalMember(key))
        return member->toString();
    return std::nullopt;
}

// Counts each part of the evidence against what is left of the per-record budget, in order.
class EvidenceBudget {
public:
    explicit EvidenceBudget(qint64 limit) : m_remaining(limit) {}
    // Compares before subtracting, so a refused part leaves the remainder as it was. With a limit
    // of 100, adding 60 leaves 40; then 40 more still fits and leaves 0, while 41 throws.
    void add(qint64 byteCount)
    {
        if (byteCount > m_remaining)
            throw HistoryStoreError(HistoryStoreError::Kind::storageLimit);
        m_remaining -= byteCount;
    }

private:
    qint64 m_remaining;
};

[[noreturn]] void refuse(RecoveryError::Kind kind)
{
    throw RecoveryError(kind);
}

} // namespace

// save compares these bytes with the stored ones to recognise evidence it already holds. The
// encoding must therefore stay deterministic: a changed key or number form would make identical
// evidence look stale.
QByteArray Payload::encode() const
{
    JsonValue::Object members{
        {"displaySelection", rangeJson(displaySelection)},
        {"displayText", JsonValue(displayText)},
        {"evidenceID", JsonValue::fromUuid(evidenceID)},
        {"formatVersion", formatVersion},
        {"kind", JsonValue(kind)},
        {"originalDocumentID", JsonValue::fromUuid(originalDocumentID)},
        {"sourceRevision", sourceRevision},
    };
    if (projectionSource)
        members.emplace("projectionSource", JsonValue(*projectionSource));
    if (confirmedDisplay)
        members.emplace("confirmedDisplay", JsonValue(*confirmedDisplay));
    if (originalCompositionRange)
        members.emplace("originalCompositionRange", rangeJson(*originalCompositionRange));
    if (nativeGeneration)
        members.emplace("nativeGeneration", *nativeGeneration);
    return encodeSortedKeysJSON(JsonValue(std::move(members)));
}

// Checks the shape only. An unknown format version or kind decodes without error here and is
// refused by decodeRecord.
Payload Payload::decode(QByteArrayView bytes)
{
    const JsonValue value = decodeJSON(bytes);
    Payload payload;
    payload.formatVersion = value.member("formatVersion").toInt64();
    payload.kind = value.member("kind").toString();
    payload.evidenceID = value.member("evidenceID").toUuid();
    payload.originalDocumentID = value.member("originalDocumentID").toUuid();
    payload.sourceRevision = value.member("sourceRevision").toUInt64();
    payload.displayText = value.member("displayText").toString();
    payload.displaySelection = rangeFromJson(value.member("displaySelection"));
    payload.projectionSource = optionalString(value, "projectionSource");
    payload.confirmedDisplay = optionalString(value, "confirmedDisplay");
    if (const JsonValue* range = value.optionalMember("originalCompositionRange"))
        payload.originalCompositionRange = rangeFromJson(*range);
    if (const JsonValue* generation = value.optionalMember("nativeGeneration"))
        payload.nativeGeneration = generation->toUInt64();
    return payload;
}

MarkdownProjectedInputRecoveryStore::RecoveryError::RecoveryError(Kind kind) : m_kind(kind)
{
    switch (kind) {
    case Kind::confirmedBytesUnavailable:
        m_description = "confirmedBytesUnavailable";
        break;
    case Kind::invalidEvidence:
        m_description = "invalidEvidence";
        break;
    case Kind::staleEvidence:
        m_description = "staleEvidence";
        break;
    }
}

MarkdownProjectedInputRecoveryStore::MarkdownProjectedInputRecoveryStore(std::shared_ptr<Store> store,
                                                                         qint64 maximumRecordBytes)
    : m_store(std::move(store)), m_maximumRecordBytes(maximumRecordBytes)
{
}

// GenericDataLocation is the data folder shared by applications and has no application name in it,
// so the path adds its own.
QUrl MarkdownProjectedInputRecoveryStore::defaultDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return {};
    return QUrl::fromLocalFile(dataHome + QStringLiteral("/LumarooMarkdown/ProjectedInputRecovery"));
}

auto MarkdownProjectedInputRecoveryStore::save(const Payload& payload, const QString& confirmedSourceText,
                                               const std::optional<MarkdownDocumentBuffer::Snapshot>& confirmedSnapshot,
                                               const std::optional<QString>& label) -> Record
{
    if (!confirmedSnapshot)
        refuse(RecoveryError::Kind::confirmedBytesUnavailable);
    // The raw image holds the byte-order mark, which counts like the content bytes.
    const QByteArray rawBytes = confirmedSnapshot->snapshotRawData();
    // Counted before the buffer and session are built, so oversized evidence is refused before
    // that work. The four parts share one limit: with 100 bytes allowed, 30 of display text, 30 of
    // projection source and 50 of raw bytes fail at the last part. JSON overhead is not counted.
    EvidenceBudget budget(m_maximumRecordBytes);
    budget.add(historyRecord::utf8Length(payload.displayText));
    budget.add(payload.projectionSource ? historyRecord::utf8Length(*payload.projectionSource) : 0);
    budget.add(payload.confirmedDisplay ? historyRecord::utf8Length(*payload.confirmedDisplay) : 0);
    budget.add(rawBytes.size());

    // The buffer is rebuilt from the raw bytes instead of trusting the snapshot's own text, so the
    // comparison below tests the bytes that the checkpoint will hold.
    const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBufferFromContent(
        rawBytes, confirmedSnapshot->hasUTF8BOM, confirmedSnapshot->fallbackLineEnding);
    // The session is created under the evidence identity because decodeRecord requires the
    // checkpoint's persistence and document identities to equal it.
    const MarkdownEditingSession session(buffer, payload.evidenceID);
    if (session.buffer.documentBufferText() != confirmedSourceText)
        refuse(RecoveryError::Kind::invalidEvidence);

    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
    // Only these two fields are set. decodeRecord refuses a context with a launch-restore flag, a
    // bookmark or a recovery URL.
    Store::Context context;
    context.displayName = label;
    context.typedEvidence = payload.encode();

    const Store::Inventory listed = storeInventory();
    const std::vector<Store::RecordSnapshot> latest = Store::latestRecordsByPersistenceID(listed);
    for (const Store::RecordSnapshot& existing : latest) {
        if (existing.persistenceID != payload.evidenceID)
            continue;
        Record stored = decodeRecord(existing);
        // Payload bytes, confirmed image and label must all match. The same evidence saved under
        // another label is therefore stale too, and the stored record is left as it is.
        if (stored.backing.context.typedEvidence != context.typedEvidence ||
            !(stored.backing.checkpoint.current == checkpoint.current) || stored.backing.context.displayName != label)
            refuse(RecoveryError::Kind::staleEvidence);
        // The listing was read in an earlier store operation, so the record is read again under
        // the lock before it is returned as stored.
        stored.backing = reloadUnderLock(existing);
        return stored;
    }
    return decodeRecord(m_store->saveCheckpoint(checkpoint, context, std::nullopt));
}

auto MarkdownProjectedInputRecoveryStore::inventory() -> Inventory
{
    const Store::Inventory listed = storeInventory();
    Inventory inventory;
    inventory.issues = listed.issues;
    inventory.usedEntries = listed.usedEntries;
    inventory.usedBytes = listed.usedBytes;
    for (const Store::RecordSnapshot& record : Store::latestRecordsByPersistenceID(listed)) {
        // Decoding is guarded per record, so one malformed record becomes an issue and the others
        // are still listed. The usage figures above come from the store's listing and still
        // include it.
        try {
            inventory.records.push_back(decodeRecord(record));
        } catch (const std::exception& error) {
            inventory.issues.push_back(
                HistoryRecordIssue{record.fileName, record.persistenceID, QString::fromUtf8(error.what())});
        }
    }
    return inventory;
}

auto MarkdownProjectedInputRecoveryStore::decodeRecord(const Store::RecordSnapshot& record) -> Record
{
    const Store::Context& context = record.context;
    if (!context.typedEvidence)
        refuse(RecoveryError::Kind::invalidEvidence);
    Payload payload = Payload::decode(*context.typedEvidence);
    if (payload.formatVersion != Payload::currentFormatVersion || payload.kind != Payload::unconfirmedProjectedInput)
        refuse(RecoveryError::Kind::invalidEvidence);
    const MarkdownEditingCheckpoint& checkpoint = record.checkpoint;
    if (payload.evidenceID != checkpoint.persistenceID || payload.evidenceID != checkpoint.documentID)
        refuse(RecoveryError::Kind::invalidEvidence);
    if (context.shouldRestoreOnLaunch || context.sourceBookmark || context.recoverySourceURL)
        refuse(RecoveryError::Kind::invalidEvidence);
    // save checkpoints a session that has no file, no saves and no edits, so any trace of these
    // marks a foreign record. A single undo step or a revision of 1 is enough to refuse it.
    if (checkpoint.sourceURL || checkpoint.sourceBaselineData || checkpoint.savedRevision ||
        checkpoint.hadPendingSave || checkpoint.needsDiskReconciliation || checkpoint.revision != 0 ||
        !checkpoint.rawEdits.isEmpty() || !checkpoint.history.undo.isEmpty() || !checkpoint.history.redo.isEmpty())
        refuse(RecoveryError::Kind::invalidEvidence);
    return Record{record, std::move(payload)};
}

QString MarkdownProjectedInputRecoveryStore::displayText(const Record& record)
{
    // The result is dropped because the call matters only for its failure, which must come before
    // any text is returned. The payload is then decoded afresh from the backing record, not taken
    // from the caller's copy.
    reloadUnderLock(record.backing);
    return decodeRecord(record.backing).payload.displayText;
}

MarkdownEditingSession MarkdownProjectedInputRecoveryStore::restoreSession(const Record& record)
{
    const Store::RecordSnapshot reloaded = reloadUnderLock(record.backing);
    decodeRecord(record.backing);
    // Both identities are newly generated, so the session does not reuse the evidence identity
    // that its record is stored under.
    return lumaroo::restoreSession(reloaded.checkpoint, std::nullopt, QUuid::createUuid(), QUuid::createUuid());
}

Store::RecordSnapshot MarkdownProjectedInputRecoveryStore::reloadUnderLock(const Store::RecordSnapshot& record)
{
    // Declared before the locked call, so it runs after that call has ended, whether by return or
    // by exception.
    const auto forgetParsedRecords = qScopeGuard([this] { m_store->dropRecordCacheUnlessScoped(); });
    return m_store->withLockedDirectory([&](int directory) { return m_store->reloadRecord(record, directory); });
}

Store::Inventory MarkdownProjectedInputRecoveryStore::storeInventory()
{
    // The history store keeps what it parsed for its next operation; evidence is read rarely, and
    // its records are large, so nothing is kept.
    const auto forgetParsedRecords = qScopeGuard([this] { m_store->dropRecordCacheUnlessScoped(); });
    return m_store->inventory();
}

} // namespace lumaroo
