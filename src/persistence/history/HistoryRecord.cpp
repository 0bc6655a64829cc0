/*
 * Writes a history record's file and reads it back, and applies the limits on its context and
 * size. When writing, RecordEncoder encodes the checkpoint on the thread pool and feeds each final
 * stretch to two hashers and an optional listener; finish() then waits for that task and appends
 * the other payload members and the payload's digest. Reading goes through envelopeMembers(),
 * either over the whole file or over a copy with null in the checkpoint's place while the
 * checkpoint is decoded apart. Both directions rely on the same fixed opening text, so the
 * checkpoint's value starts at the same offset in every record written here.
 */
#include "persistence/history/HistoryRecord.h"

#include "persistence/history/SideBySideJsonDecoding.h"
#include "persistence/json/BackgroundSha256.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/Sha256.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace lumaroo {

namespace {

using Kind = HistoryStoreError::Kind;

std::optional<QByteArray> optionalData(const JsonValue& object, QByteArrayView key)
{
    if (const JsonValue* member = object.optionalMember(key))
        return member->toData();
    return std::nullopt;
}

} // namespace

JsonValue HistoryRecordContext::toJson() const
{
    // The flag is written even when it is false, because fromJson() reads it as a required member.
    JsonValue::Object members{{"shouldRestoreOnLaunch", shouldRestoreOnLaunch}};
    if (displayName)
        members.emplace("displayName", JsonValue(*displayName));
    if (sourceBookmark)
        members.emplace("sourceBookmark", JsonValue::fromData(*sourceBookmark));
    if (recoverySourceURL)
        members.emplace("recoverySourceURL", JsonValue::fromUtf8(historyRecord::encodedURL(*recoverySourceURL)));
    if (typedEvidence)
        members.emplace("typedEvidence", JsonValue::fromData(*typedEvidence));
    if (recoveryRequestID)
        members.emplace("recoveryRequestID", JsonValue::fromUuid(*recoveryRequestID));
    return JsonValue(std::move(members));
}

HistoryRecordContext HistoryRecordContext::fromJson(const JsonValue& value)
{
    HistoryRecordContext context;
    context.shouldRestoreOnLaunch = value.member("shouldRestoreOnLaunch").toBool();
    if (const JsonValue* name = value.optionalMember("displayName"))
        context.displayName = name->toString();
    context.sourceBookmark = optionalData(value, "sourceBookmark");
    if (const JsonValue* url = value.optionalMember("recoverySourceURL")) {
        // Strict, so that text no encoder of ours writes is refused rather than repaired.
        QUrl parsed = QUrl::fromEncoded(url->utf8(), QUrl::StrictMode);
        if (!parsed.isValid())
            throw JsonError(JsonError::Kind::typeMismatch, -1, "recoverySourceURL");
        context.recoverySourceURL = std::move(parsed);
    }
    context.typedEvidence = optionalData(value, "typedEvidence");
    if (const JsonValue* request = value.optionalMember("recoveryRequestID"))
        context.recoveryRequestID = request->toUuid();
    return context;
}

namespace historyRecord {

namespace {

// Every member of the payload but the checkpoint, which sorts before all of them.
JsonValue::Object payloadMembersAfterCheckpoint(const Header& header, const HistoryRecordContext& context)
{
    return JsonValue::Object{
        {"context", context.toJson()},
        {"formatVersion", header.formatVersion},
        {"generation", header.generation},
        {"id", JsonValue::fromUuid(header.id)},
        {"persistenceID", JsonValue::fromUuid(header.persistenceID)},
    };
}

// These pieces must match the sorted, space-free encoding byte for byte, since the file is spliced
// together and not encoded as a whole. "payload" sorts before "sha256", and "checkpoint" before
// "context" because h comes before o.
constexpr QByteArrayView envelopeStart = "{\"payload\":";
constexpr QByteArrayView checkpointStart = "{\"checkpoint\":";
constexpr QByteArrayView digestStart = ",\"sha256\":\"";
constexpr QByteArrayView envelopeEnd = "\"}";
constexpr qsizetype digestLength = 64;

} // namespace

JsonValue payloadJson(const Header& header, const JsonValue& checkpoint, const HistoryRecordContext& context)
{
    JsonValue::Object members = payloadMembersAfterCheckpoint(header, context);
    members.emplace("checkpoint", checkpoint);
    return JsonValue(std::move(members));
}

QByteArray envelopeBytes(const QByteArray& encodedPayload)
{
    const QString digest = sha256HexDigest(encodedPayload);
    QByteArray bytes;
    // The envelope adds 11 bytes before the payload and 11 + 64 + 2 after it, 88 in all, so 96
    // spare bytes avoid a second allocation.
    bytes.reserve(encodedPayload.size() + 96);
    bytes.append("{\"payload\":");
    bytes.append(encodedPayload);
    bytes.append(",\"sha256\":\"");
    bytes.append(digest.toLatin1());
    bytes.append("\"}");
    return bytes;
}

// What the encoder and its pool task share. It lives on the heap because the task holds a plain
// pointer to it, which must stay good when the RecordEncoder is moved.
struct RecordEncoder::Work {
    HistoryRecordContext context;
    qsizetype contextBytes = 0;
    QByteArray bytes; // the envelope up to the end of the checkpoint, then the rest
    qsizetype checkpointEnd = 0;
    // Set by the pool task and read by finish() after the task has ended, so it needs no lock.
    std::exception_ptr error;
    std::atomic<bool> stopped = false;
    QFuture<void> done;
    // After the bytes, so that the threads stop before the bytes they read go away.
    BackgroundSha256 payloadHasher;
    BackgroundSha256 fileHasher;
    // Guards the listener, finalEnd and checkpointFinal, and is held while a listener is called. A
    // listener must therefore not call setCheckpointListener() from inside its own call.
    std::mutex listening;
    CheckpointListener listener;
    // How many bytes from the file's start the hashers and the listener have been given. It never
    // goes down.
    qsizetype finalEnd = 0;
    bool checkpointFinal = false;

    void encode(const AppendCheckpoint& appendCheckpoint)
    {
        // The encoder may be destroyed before the pool gets to this task; there is then nothing to
        // encode for.
        if (stopped)
            return;
        try {
            // The room asked for below must hold all that finish() appends. Besides the context,
            // the remaining members take at most 182 bytes, with 20 digits for each number and 38
            // characters for each quoted UUID, so 256 is enough.
            bytes.append(envelopeStart);
            bytes.append(checkpointStart);
            // Room for what finish() adds, so that the record is never moved to grow.
            appendCheckpoint(bytes, contextBytes + 256 + digestStart.size() + digestLength + envelopeEnd.size(),
                             [this](qsizetype end) { bytesFinal(end); });
            checkpointEnd = bytes.size();
        } catch (...) {
            // An exception is kept for finish() to rethrow on the caller's thread. The listener's
            // checkpointFinal is then not called.
            error = std::current_exception();
            return;
        }
        // Covers whatever appendCheckpoint did not announce itself, even if that is the whole
        // checkpoint. If it announced everything, this call finds nothing new and returns.
        bytesFinal(checkpointEnd);
        // bytesFinal() has released the lock by now, and it must, as the mutex is not recursive. A
        // listener set before this point is told here; one set later sees the flag and is told by
        // setCheckpointListener(), so neither misses the end nor hears it twice.
        const std::lock_guard lock(listening);
        checkpointFinal = true;
        if (listener.checkpointFinal)
            listener.checkpointFinal(QByteArrayView(bytes).first(checkpointEnd));
    }

    // The payload starts inside the file, so its digest and the file's are taken side by side.
    void bytesFinal(qsizetype end)
    {
        // The lock is held for the whole call, so that stretches reach both hashers and the
        // listener in file order even when ends are announced from several threads.
        const std::lock_guard lock(listening);
        if (stopped || end <= finalEnd)
            return;
        // Only the data pointer is read here: the encoding may still be appending to the buffer.
        const char* file = bytes.constData();
        const QByteArrayView piece(file + finalEnd, end - finalEnd);
        fileHasher.addData(piece);
        // The payload's digest leaves out the 11 bytes of envelopeStart. If the first stretch ends
        // at 100, the file's hasher gets bytes 0 to 99 and the payload's gets 11 to 99; from then
        // on both get the same bytes.
        const qsizetype payloadFrom = std::max(finalEnd, envelopeStart.size());
        if (end > payloadFrom)
            payloadHasher.addData(QByteArrayView(file + payloadFrom, end - payloadFrom));
        if (listener.piece)
            listener.piece(piece);
        finalEnd = end;
    }
};

RecordEncoder::RecordEncoder(AppendCheckpoint appendCheckpoint, const HistoryRecordContext& context, QByteArray room)
    : m_work(std::make_unique<Work>())
{
    // Copied, because finish() encodes the context later, when the caller's object may be gone.
    m_work->context = context;
    m_work->bytes = std::move(room);
    // Emptied with resize(0) and not clear(), which would give up the memory the caller passed in
    // for reuse.
    m_work->bytes.resize(0);
    try {
        // This encoding only measures the context, so that the pool task can reserve room for it.
        m_work->contextBytes = encodeSortedKeysJSON(context.toJson()).size();
    } catch (const JsonError&) {
        // finish() encodes the context again and throws then, after any error of the checkpoint.
    }
    Work* work = m_work.get();
    m_work->done = QtConcurrent::run([work, append = std::move(appendCheckpoint)] { work->encode(append); });
}

RecordEncoder::RecordEncoder(RecordEncoder&&) noexcept = default;

RecordEncoder::~RecordEncoder()
{
    // An encoder that was moved from has no work to stop.
    if (!m_work)
        return;
    // Set before waiting, so that a task not yet begun returns at once and a running one stops
    // hashing and telling. A running appendCheckpoint still goes on to its end. The wait is needed
    // because the task uses the Work and whatever appendCheckpoint reads.
    m_work->stopped = true;
    m_work->done.waitForFinished();
}

void RecordEncoder::setCheckpointListener(CheckpointListener listener)
{
    Work& work = *m_work;
    // The lock covers both the exchange and the catching up, so no stretch falls between them. If
    // 300,000 bytes are final after three calls, the new listener gets them as one piece, and its
    // next piece starts at 300,000.
    const std::lock_guard lock(work.listening);
    work.listener = std::move(listener);
    const char* file = work.bytes.constData();
    if (work.finalEnd > 0 && work.listener.piece)
        work.listener.piece(QByteArrayView(file, work.finalEnd));
    if (work.checkpointFinal && work.listener.checkpointFinal)
        work.listener.checkpointFinal(QByteArrayView(file, work.checkpointEnd));
}

RecordBytes RecordEncoder::finish(const Header& header)
{
    Work& work = *m_work;
    // After this wait the task no longer touches the Work, so the error, the bytes and the hashers
    // are used below without the lock.
    work.done.waitForFinished();
    if (work.error)
        std::rethrow_exception(work.error);
    QByteArray rest = encodeSortedKeysJSON(JsonValue(payloadMembersAfterCheckpoint(header, work.context)));
    // For example {"context":...} becomes ,"context":..., and its closing brace now closes the
    // payload.
    rest[0] = ','; // the checkpoint comes first; the rest follows it inside the same object
    // The digests' threads may still read the checkpoint's bytes: growing the buffer would move them.
    if (work.bytes.capacity() - work.bytes.size() <
        rest.size() + digestStart.size() + digestLength + envelopeEnd.size())
        throw std::logic_error("the record's end does not fit the room made for it");
    QByteArray& bytes = work.bytes;
    const qsizetype restStart = bytes.size();
    bytes.append(rest);
    const QByteArrayView appendedRest = QByteArrayView(bytes).sliced(restStart);
    work.payloadHasher.addData(appendedRest);
    work.fileHasher.addData(appendedRest);
    // The payload ended with the brace just hashed. What follows belongs to the envelope, so only
    // the file's hasher gets it, and the payload's digest must be finished first because the
    // file's digest covers its text.
    const qsizetype endStart = bytes.size();
    bytes.append(digestStart);
    bytes.append(work.payloadHasher.finish().toLatin1());
    bytes.append(envelopeEnd);
    work.fileHasher.addData(QByteArrayView(bytes).sliced(endStart));
    QString digest = work.fileHasher.finish();
    // Moving the array hands over the same memory, so pieces a listener was given stay readable in
    // the result. The encoder has no bytes left afterwards, which is why finish() is called only
    // once.
    return RecordBytes{std::move(bytes), std::move(digest), work.checkpointEnd};
}

namespace {

// Whether the payload holds the real checkpoint or the null that decodeEnvelopeAroundCheckpoint()
// puts in its place.
enum class CheckpointPlace { inside, decodedApart };

DecodedEnvelope envelopeMembers(const JsonValue& envelope, CheckpointPlace checkpoint)
{
    const JsonValue& payload = envelope.member("payload");
    DecodedEnvelope decoded;
    // The digest is only carried out of the envelope here; it is not compared with the payload.
    decoded.sha256 = envelope.member("sha256").utf8();
    // Types are checked before anything is compared, as a decoder of typed fields would.
    if (checkpoint == CheckpointPlace::inside)
        payload.member("checkpoint").object();
    else if (payload.member("checkpoint").type() != JsonValue::Type::null)
        throw JsonError(JsonError::Kind::typeMismatch, -1, "checkpoint");
    decoded.context = HistoryRecordContext::fromJson(payload.member("context"));
    decoded.header.formatVersion = payload.member("formatVersion").toInt64();
    decoded.header.generation = payload.member("generation").toUInt64();
    decoded.header.id = payload.member("id").toUuid();
    decoded.header.persistenceID = payload.member("persistenceID").toUuid();
    if (checkpoint == CheckpointPlace::inside)
        decoded.checkpoint = payload.member("checkpoint");
    return decoded;
}

// A record's lists of undo groups and raw edits are a few hundred kilobytes of small objects, as
// slow to decode as megabytes of long strings: they too go beside the rest.
constexpr SideBySideDecodingSizes recordDecodingSizes{.minimumSplitBytes = qsizetype(1) << 20,
                                                      .asideValueBytes = qsizetype(1) << 16};

// Where the checkpoint's value begins in a file, which opens with the envelope and the payload.
qsizetype checkpointValueStart(QByteArrayView fileBytes, qsizetype checkpointEnd)
{
    // The value starts at 11 + 14 = 25. The range and the envelope's opening are tested before
    // anything is sliced, so a short file or a wrong checkpointEnd ends in a JsonError.
    const qsizetype start = envelopeStart.size() + checkpointStart.size();
    if (checkpointEnd < start || checkpointEnd > fileBytes.size() || !fileBytes.startsWith(envelopeStart) ||
        !fileBytes.sliced(envelopeStart.size()).startsWith(checkpointStart))
        throw JsonError(JsonError::Kind::typeMismatch, -1, "checkpoint");
    return start;
}

} // namespace

DecodedEnvelope decodeEnvelope(QByteArrayView fileBytes)
{
    return envelopeMembers(decodeJSONSideBySide(fileBytes, {}, recordDecodingSizes), CheckpointPlace::inside);
}

JsonValue decodeCheckpointJSON(QByteArrayView fileBytes, qsizetype checkpointEnd)
{
    const qsizetype start = checkpointValueStart(fileBytes, checkpointEnd);
    // Inside the file the value stands under the envelope and the payload.
    JsonDecodingLimits limits;
    // Without this, a checkpoint nested too deeply for decodeEnvelope() could pass here: with a
    // limit of 100, the whole file leaves 98 levels for this value.
    limits.maximumDepth -= 2;
    return decodeJSONSideBySide(fileBytes.sliced(start, checkpointEnd - start), limits, recordDecodingSizes);
}

DecodedEnvelope decodeEnvelopeAroundCheckpoint(QByteArrayView fileBytes, qsizetype checkpointEnd)
{
    const qsizetype start = checkpointValueStart(fileBytes, checkpointEnd);
    QByteArray around;
    // Exactly the size needed. For a file of 1400 bytes whose checkpoint ends at 1025, that is 25
    // + 4 + 375 = 404 bytes.
    around.reserve(fileBytes.size() - (checkpointEnd - start) + 4);
    around.append(fileBytes.first(start));
    around.append("null");
    around.append(fileBytes.sliced(checkpointEnd));
    return envelopeMembers(decodeJSONSideBySide(around), CheckpointPlace::decodedApart);
}

QByteArray recordFileName(const Header& header)
{
    // A UUID without braces is 36 characters long, which is the stretch persistenceIDOfName()
    // reads back.
    return header.persistenceID.toByteArray(QUuid::WithoutBraces).toUpper() + '-' +
           QByteArray::number(header.generation) + '-' + header.id.toByteArray(QUuid::WithoutBraces).toUpper() +
           recordSuffix.toByteArray();
}

std::optional<QUuid> persistenceIDOfName(QByteArrayView name)
{
    // Nothing after the 36th character is looked at, so an entry whose name starts with a UUID is
    // attributed to that document whatever its ending.
    if (name.size() < 36 || !isUuidText(name.first(36)))
        return std::nullopt;
    const QByteArrayView prefix = name.first(36);
    return QUuid::fromString(QLatin1StringView(prefix));
}

QByteArray encodedURL(const QUrl& url)
{
    // toJson() and validateContext() both use this form, so the length limit applies to the very
    // bytes that are stored, percent escapes included.
    return url.toEncoded(QUrl::FullyEncoded);
}

void validateContext(const HistoryRecordContext& context)
{
    // The limits are inclusive: a name of exactly 4096 bytes passes.
    if (context.displayName && utf8Length(*context.displayName) > maximumDisplayNameBytes)
        throw HistoryStoreError(Kind::storageLimit);
    if (context.sourceBookmark && context.sourceBookmark->size() > maximumBookmarkBytes)
        throw HistoryStoreError(Kind::storageLimit);
    if (!context.recoverySourceURL)
        return;
    const QUrl& url = *context.recoverySourceURL;
    if (encodedURL(url).size() > maximumRecoveryURLBytes)
        throw HistoryStoreError(Kind::storageLimit);
    const QString host = url.host(QUrl::FullyEncoded);
    const bool plainLocalFile = url.scheme() == QLatin1String("file") && !url.isRelative() &&
                                url.path().startsWith(QLatin1Char('/')) && url.userName().isEmpty() &&
                                url.password().isEmpty() && url.port() == -1 && !url.hasQuery() && !url.hasFragment() &&
                                (host.isEmpty() || host == QLatin1String("localhost"));
    if (!plainLocalFile)
        throw HistoryStoreError(Kind::invalidRecord);
}

qint64 utf8Length(QStringView text)
{
    // The units U+0061 and U+20AC followed by the surrogate pair of U+1F600 count 1 + 3 + 4 = 8
    // bytes.
    qint64 length = 0;
    const qsizetype size = text.size();
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            length += 4;
            // The low half was counted with its pair; without this step it would be counted again
            // as a lone surrogate.
            ++i;
        } else {
            // A lone surrogate is written as U+FFFD, three bytes.
            length += 3;
        }
    }
    return length;
}

void Budget::add(qint64 byteCount)
{
    // Compared before subtracting, so m_remaining never drops below zero. A count equal to what
    // remains is accepted.
    if (byteCount > m_remaining)
        throw HistoryStoreError(Kind::storageLimit);
    m_remaining -= byteCount;
    // Less room is left now, so the waiting texts may no longer be sure to fit. On return their
    // upper bound is always within m_remaining.
    if (m_unmeasuredMost > m_remaining)
        measureTexts();
}

void Budget::addUTF8(QStringView text)
{
    constexpr qsizetype shortUnits = 4096;
    if (text.size() < shortUnits) {
        add(utf8Length(text));
        return;
    }
    // At least a byte a unit, at most three.
    if (text.size() > m_remaining)
        throw HistoryStoreError(Kind::storageLimit);
    // With the default limit of 134,217,728, a text of 10,000,000 units waits with a bound of
    // 30,000,000. A second one of 40,000,000 units raises the bound to 150,000,000, and both are
    // then measured.
    m_unmeasured.push_back(text);
    m_unmeasuredMost += 3 * qint64(text.size());
    if (m_unmeasuredMost > m_remaining)
        measureTexts();
}

void Budget::measureTexts()
{
    // The list and its bound are emptied before add() is called, since add() would otherwise start
    // measuring the same texts again.
    const std::vector<QStringView> texts = std::exchange(m_unmeasured, {});
    m_unmeasuredMost = 0;
    for (const QStringView text : texts)
        add(utf8Length(text));
}

} // namespace historyRecord
} // namespace lumaroo
