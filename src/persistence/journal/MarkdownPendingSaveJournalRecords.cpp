/*
 * Turns journal records into canonical JSON envelopes and back, and checks what comes back. The
 * appendRecord overloads describe each record once and write to an EncodingOutput that keeps,
 * streams or counts the bytes, so file text, digest and size agree. Decoding handles long Base64
 * members aside and remembers their stored text. decodeVerifiedEnvelope then encodes the record
 * again to see whether the digest of the stored bytes may count as the record's own. It reports
 * the result as a flag; callers check the version and run the validate functions.
 */
#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"
#include "document/buffer/UTF8.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/json/AsideDecoding.h"
#include "persistence/json/Base64.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValue.h"
#include "persistence/json/Sha256.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <optional>
#include <string_view>
#include <vector>

namespace lumaroo::journal {

// Base64 members whose bytes were decoded straight from their text in a record file, which proves
// that text to be exactly the encoding of those bytes: a record compared with its stored form
// needs no encoding of them again.
class ProvenBase64 {
public:
    // `text` is a view, so the stored bytes it points into must outlive this object. Empty data is
    // left out, because an empty array has no address that would identify it.
    void add(const QByteArray& bytes, QByteArrayView text)
    {
        if (!bytes.isEmpty())
            m_items.push_back({bytes, text});
    }

    // The stored text of the encoding of `bytes`, when these very bytes were read from it.
    std::optional<QByteArrayView> textOf(QByteArrayView bytes) const
    {
        for (const Item& item : m_items) {
            // Compares address and size, not contents, so a lookup stays cheap for megabytes of
            // data. It relies on QByteArray sharing its buffer: the record and the item point at
            // the same bytes. If the record's copy has been detached, nothing is found and the
            // bytes are simply encoded.
            if (item.bytes.constData() == bytes.data() && item.bytes.size() == bytes.size())
                return item.text;
        }
        return std::nullopt;
    }

private:
    struct Item {
        // Held, so that no other bytes can come to stand at the same address meanwhile.
        QByteArray bytes;
        QByteArrayView text;
    };
    std::vector<Item> m_items;
};

// Where an encoding goes: into one buffer that keeps all of it, or to a sink in pieces of about
// chunkBytes through one small buffer, so that a record of many megabytes is hashed and written
// without ever being held whole: touching tens of megabytes of fresh memory costs a large record
// more than encoding it.
class EncodingOutput {
public:
    // 262,144 bytes. A piece can be longer, since the buffer is emptied after an append and not
    // before it.
    static constexpr qsizetype chunkBytes = qsizetype(1) << 18;

    // Counts the bytes instead of keeping them; Base64 is then counted without being written.
    struct Counting {};

    // Appends to whatever the buffer already holds and passes nothing on. finish() then returns
    // the size of the entire buffer, earlier contents included.
    explicit EncodingOutput(QByteArray& whole) : m_buffer(whole) {}
    // Keeps a pointer to the sink, which therefore has to live as long as this output. Twice the
    // chunk size is reserved because the buffer may run past chunkBytes before it is emptied.
    EncodingOutput(QByteArray& buffer, const ChunkObserver& sink) : m_buffer(buffer), m_sink(&sink)
    {
        m_buffer.reserve(2 * chunkBytes);
    }
    // The buffer is not written in this mode; it is there because the reference member needs an
    // object.
    EncodingOutput(QByteArray& unused, Counting) : m_buffer(unused), m_counting(true) {}

    bool isCounting() const { return m_counting; }
    void count(qsizetype bytes) { m_flushed += bytes; }

    // Base64 texts already known to be the encoding of their bytes, handed on as they stand.
    void useProvenBase64(const ProvenBase64* proven) { m_proven = proven; }
    // Offered only when there is a sink, because appendInPlace passes the text to it directly.
    std::optional<QByteArrayView> provenText(QByteArrayView bytes) const
    {
        return m_proven && m_sink ? m_proven->textOf(bytes) : std::nullopt;
    }
    // Hands a long run of bytes to the sink as it is, after what is waiting before it.
    void appendInPlace(QByteArrayView bytes)
    {
        // What is waiting must go out first, or the sink would receive the bytes in the wrong
        // order. The run that follows is one piece of any length, so a sink must not count on
        // chunkBytes as a limit.
        flush();
        (*m_sink)(bytes);
        m_flushed += bytes.size();
    }

    EncodingOutput& append(QByteArrayView bytes)
    {
        if (m_counting) {
            count(bytes.size());
            return *this;
        }
        m_buffer.append(bytes);
        flushIfFull();
        return *this;
    }
    // Does not check for a full buffer. Single characters may push it slightly past chunkBytes
    // until the next longer append, settle() or finish().
    EncodingOutput& append(char byte)
    {
        if (m_counting) {
            count(1);
            return *this;
        }
        m_buffer.append(byte);
        return *this;
    }

    // Room for at most `count` bytes at the end; settle() keeps what was written up to `end`.
    char* claim(qsizetype count)
    {
        // The pointer is good until the buffer changes again, so settle() should follow before any
        // other append. Counting has no room to claim; appendBase64 returns before it gets here in
        // that mode.
        const qsizetype start = m_buffer.size();
        m_buffer.resize(start + count);
        return m_buffer.data() + start;
    }
    void settle(const char* end)
    {
        // The distance from the buffer's start to `end` is the length to keep. A block of 4096
        // groups without a slash writes 16,384 characters, and the rest of the claimed room is
        // dropped.
        m_buffer.truncate(end - m_buffer.constData());
        flushIfFull();
    }

    // Hands what is left to the sink; returns the number of bytes produced in all.
    qint64 finish()
    {
        // While counting, m_flushed is the complete count. With a sink the remaining bytes have to
        // go out first, so a caller that leaves out finish() loses the end of the encoding.
        if (m_counting)
            return m_flushed;
        if (!m_sink)
            return m_buffer.size();
        flush();
        return m_flushed;
    }

private:
    void flushIfFull()
    {
        if (m_sink && m_buffer.size() >= chunkBytes)
            flush();
    }
    void flush()
    {
        // An empty piece is not handed on. The view given to the sink is good only during the
        // call, because the buffer is then reused for the next piece.
        if (m_buffer.isEmpty())
            return;
        (*m_sink)(m_buffer);
        m_flushed += m_buffer.size();
        m_buffer.truncate(0);
    }

    QByteArray& m_buffer;
    const ChunkObserver* m_sink = nullptr;
    const ProvenBase64* m_proven = nullptr;
    // Bytes already handed to the sink or, while counting, all bytes so far.
    qint64 m_flushed = 0;
    bool m_counting = false;
};

namespace {

[[noreturn]] void throwInvalidRecord()
{
    throw JournalError(JournalError::Kind::invalidRecord);
}

// The one text form of a URL here: it is what gets written and what sameURL compares.
QByteArray urlString(const QUrl& url)
{
    return url.toEncoded(QUrl::FullyEncoded);
}

bool sameURLs(const QList<QUrl>& a, const QList<QUrl>& b)
{
    // With both ends given, lists of different lengths are unequal. The order of the URLs counts.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameURL);
}

// Dates compare as the doubles they are stored as: -0 and 0 are written differently.
bool sameDate(double a, double b)
{
    // Comparing bits also makes a NaN equal to itself, which == on doubles would not.
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

bool sameOptionalDate(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || sameDate(*a, *b));
}

// ---- Encoding ----

// Writes one object member by member. The callers give the keys in ascending byte order, exactly
// as the canonical encoder sorts them; the tests hold every record type against
// encodeSortedKeysJSON of the same value.
class ObjectWriter {
public:
    explicit ObjectWriter(EncodingOutput& out) : m_out(out) { m_out.append('{'); }
    // The closing brace is written when the writer goes out of scope, so finish() has to come
    // after that. Each appendRecord call has its own writer, so a nested object is closed before
    // the outer one writes its next key.
    ~ObjectWriter() { m_out.append('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // Keys are plain ASCII names that need no escaping.
    EncodingOutput& key(QByteArrayView name)
    {
        // The comma goes before every key but the first, so optional members can be left out
        // without a stray comma.
        if (!m_first)
            m_out.append(',');
        m_first = false;
        return m_out.append('"').append(name).append(QByteArrayView("\":"));
    }

private:
    EncodingOutput& m_out;
    bool m_first = true;
};

// Scalars go through the one canonical encoder, so that their text cannot drift from it.
void appendCanonical(EncodingOutput& out, const JsonValue& value)
{
    // A value the encoder refuses becomes an invalid record, so callers need not know about
    // JsonError.
    try {
        out.append(encodeSortedKeysJSON(value));
    } catch (const JsonError&) {
        throwInvalidRecord();
    }
}

void appendText(EncodingOutput& out, const QString& text)
{
    try {
        out.append(encodeSortedKeysJSON(JsonValue(text)));
    } catch (const JsonError&) {
        throwInvalidRecord();
    }
}

void appendURL(EncodingOutput& out, const QUrl& url)
{
    // A fully encoded URL is ASCII; only its slashes need escaping.
    appendCanonical(out, JsonValue::fromUtf8(urlString(url)));
}

void appendUuid(EncodingOutput& out, const QUuid& uuid)
{
    // The text consists of hexadecimal digits and hyphens, so it can be quoted without escaping.
    out.append('"').append(canonicalUuidString(uuid)).append('"');
}

void appendBool(EncodingOutput& out, bool value)
{
    out.append(QByteArrayView(value ? "true" : "false"));
}

// Base64 of the bytes as a JSON string, written in one pass without an intermediate Base64 copy:
// exactly what encodeSortedKeysJSON writes for JsonValue::fromData (standard alphabet, padding,
// every "/" escaped).
void appendBase64(EncodingOutput& out, QByteArrayView bytes)
{
    // The size is worked out from the bytes directly. It must equal what the code below would
    // write, since EncodedEnvelope takes its size from the count.
    if (out.isCounting()) {
        out.count(base64JSONStringSize(bytes));
        return;
    }
    // The stored text already has its slashes escaped and lacks just the quotes. It passes through
    // as a view, without a copy.
    if (const std::optional<QByteArrayView> text = out.provenText(bytes)) {
        out.append('"');
        out.appendInPlace(*text);
        out.append('"');
        return;
    }
    // Whole groups of three bytes per block, so that only the very end needs padding.
    constexpr qsizetype blockGroups = 4096;
    out.append('"');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    // A block covers 4096 groups, or 12,288 bytes. For 20,000 bytes there are 6,666 groups: a
    // block of 4,096, a block of 2,570, and 2 bytes left for the tail.
    const qsizetype groups = bytes.size() / 3;
    for (qsizetype start = 0; start < groups; start += blockGroups) {
        const qsizetype count = std::min(groups - start, blockGroups);
        // Every digit may be an escaped slash; the unused room is given back by settle().
        char* p = out.claim(base64::maximumEscapedGroupsSize(count));
        out.settle(base64::writeEscapedGroups(in + 3 * start, count, p));
    }
    // One or two bytes remain, which make one last group of four characters. Eight places are
    // enough even if each character were written as two.
    if (const qsizetype rest = bytes.size() - 3 * groups; rest > 0) {
        char* p = out.claim(8);
        out.settle(base64::writeEscapedTail(in + 3 * groups, rest, p));
    }
    out.append('"');
}

void appendDate(EncodingOutput& out, double seconds)
{
    appendCanonical(out, JsonValue(seconds));
}

// A missing file size or date leaves its key out; no null is written. Decoding reads the missing
// key back as an empty optional.
void appendRecord(EncodingOutput& out, const Baseline& value)
{
    ObjectWriter object(out);
    appendBase64(object.key("data"), value.data);
    if (value.fileSize)
        appendCanonical(object.key("fileSize"), JsonValue(*value.fileSize));
    if (value.modificationDate)
        appendDate(object.key("modificationDate"), *value.modificationDate);
    appendURL(object.key("url"), value.url);
}

// The order of these calls is part of the stored form and of the digest. Byte order puts capitals
// by their code, so \"destinationBaseline\" stands before \"destinationURL\" (B before U), and
// \"requestID\" before \"revision\" (q before v). A new member has to go in its sorted place.
void appendRecord(EncodingOutput& out, const Entry& value)
{
    ObjectWriter object(out);
    appendBase64(object.key("attemptedData"), value.attemptedData);
    appendDate(object.key("createdAt"), value.createdAt);
    if (value.destinationBaseline)
        appendRecord(object.key("destinationBaseline"), *value.destinationBaseline);
    appendURL(object.key("destinationURL"), value.destinationURL);
    appendUuid(object.key("documentID"), value.documentID);
    appendText(object.key("fallbackLineEnding"), value.fallbackLineEnding);
    appendBool(object.key("hasUTF8BOM"), value.hasUTF8BOM);
    appendCanonical(object.key("purpose"), JsonValue::fromUtf8(purposeRawValue(value.purpose)));
    appendUuid(object.key("requestID"), value.requestID);
    appendCanonical(object.key("revision"), JsonValue(value.revision));
    if (value.sourceBaseline)
        appendRecord(object.key("sourceBaseline"), *value.sourceBaseline);
    appendBool(object.key("sourceNeedsDiskReconciliation"), value.sourceNeedsDiskReconciliation);
}

// Holds the complete attempt, which lets reconcileFailures restore it when its own file is gone.
// The key \"attempt\" comes before \"attemptSHA256\" because a prefix sorts first.
void appendRecord(EncodingOutput& out, const FailureOutcome& value)
{
    ObjectWriter object(out);
    appendRecord(object.key("attempt"), value.attempt);
    appendText(object.key("attemptSHA256"), value.attemptSHA256);
    appendDate(object.key("createdAt"), value.createdAt);
    appendRecord(object.key("observedSnapshot"), value.observedSnapshot);
    if (value.previousSnapshot)
        appendRecord(object.key("previousSnapshot"), *value.previousSnapshot);
}

void appendRecord(EncodingOutput& out, const MoveEntry& value)
{
    ObjectWriter object(out);
    EncodingOutput& folders = object.key("assetDirectories");
    folders.append('[');
    // The folders are written in the order of the list, so two lists in different order give
    // different digests. An empty list becomes [].
    for (qsizetype i = 0; i < value.assetDirectories.size(); ++i) {
        if (i > 0)
            folders.append(',');
        appendURL(folders, value.assetDirectories[i]);
    }
    folders.append(']');
    appendBase64(object.key("attemptedData"), value.attemptedData);
    appendDate(object.key("createdAt"), value.createdAt);
    appendURL(object.key("destinationURL"), value.destinationURL);
    appendUuid(object.key("documentID"), value.documentID);
    appendText(object.key("fallbackLineEnding"), value.fallbackLineEnding);
    appendBool(object.key("hasUTF8BOM"), value.hasUTF8BOM);
    appendUuid(object.key("requestID"), value.requestID);
    appendCanonical(object.key("revision"), JsonValue(value.revision));
    appendRecord(object.key("sourceBaseline"), value.sourceBaseline);
}

// The actual places stand beside the attempt's planned ones. Their keys come first because
// \"actual\" sorts before \"attempt\" (c before t).
void appendRecord(EncodingOutput& out, const MoveLocation& value)
{
    ObjectWriter object(out);
    appendURL(object.key("actualDestinationURL"), value.actualDestinationURL);
    appendURL(object.key("actualSourceURL"), value.actualSourceURL);
    appendRecord(object.key("attempt"), value.attempt);
}

void appendRecord(EncodingOutput& out, const MoveFailureOutcome& value)
{
    ObjectWriter object(out);
    appendURL(object.key("actualDestinationURL"), value.actualDestinationURL);
    appendURL(object.key("actualSourceURL"), value.actualSourceURL);
    appendRecord(object.key("attempt"), value.attempt);
    if (value.observedSnapshot)
        appendRecord(object.key("observedSnapshot"), *value.observedSnapshot);
    if (value.sourceObservedSnapshot)
        appendRecord(object.key("sourceObservedSnapshot"), *value.sourceObservedSnapshot);
}

// Bytes of data the record carries, to size a whole encoding in one allocation.
qsizetype dataBytes(const Baseline& value)
{
    return value.data.size();
}

qsizetype dataBytes(const std::optional<Baseline>& value)
{
    return value ? value->data.size() : 0;
}

qsizetype dataBytes(const Entry& value)
{
    return value.attemptedData.size() + dataBytes(value.sourceBaseline) + dataBytes(value.destinationBaseline);
}

qsizetype dataBytes(const FailureOutcome& value)
{
    return dataBytes(value.attempt) + value.observedSnapshot.data.size() + dataBytes(value.previousSnapshot);
}

qsizetype dataBytes(const MoveEntry& value)
{
    return value.attemptedData.size() + value.sourceBaseline.data.size();
}

qsizetype dataBytes(const MoveLocation& value)
{
    return dataBytes(value.attempt);
}

qsizetype dataBytes(const MoveFailureOutcome& value)
{
    return dataBytes(value.attempt) + dataBytes(value.sourceObservedSnapshot) + dataBytes(value.observedSnapshot);
}

// Base64 makes four characters of three bytes, and about one character in 64 is an escaped slash.
template <typename Record> qsizetype estimatedEncodingSize(const Record& value)
{
    // For 3,000 bytes of data this gives 4,000 characters of Base64, 125 more for slashes and
    // 4,096 for everything else: 8,221. The allowance for slashes is twice the expected share. Too
    // low an estimate costs a reallocation and nothing else.
    const qsizetype base64 = (dataBytes(value) + 2) / 3 * 4;
    return 4096 + base64 + base64 / 32;
}

// The encoding streamed through SHA-256: its digest and length without holding it.
template <typename Record> std::pair<QString, qint64> digestRecordEncoding(const Record& value)
{
    Sha256Hasher hasher;
    const ChunkObserver sink = [&hasher](QByteArrayView chunk) { sha256UpdateWithData(hasher, chunk); };
    QByteArray buffer;
    EncodingOutput out(buffer, sink);
    appendRecord(out, value);
    // finish() has to come before the hasher's result, or the bytes still waiting in the buffer
    // would be missing from the digest.
    const qint64 size = out.finish();
    return {sha256HexString(hasher.result()), size};
}

// The length of the record's encoding, counted without making it: the Base64 of its data is
// counted from the data's length and its slash digits.
template <typename Record> qint64 encodedSize(const Record& value)
{
    // Runs the same appendRecord as the real encoding, so keys and optional members are counted as
    // they are written.
    QByteArray unused;
    EncodingOutput out(unused, EncodingOutput::Counting{});
    appendRecord(out, value);
    return out.finish();
}

// ---- Decoding ----

QUrl decodeURL(const JsonValue& value)
{
    const QString text = value.toString();
    // Strict parsing refuses a malformed URL, where the tolerant mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throwInvalidRecord();
    return url;
}

std::optional<double> decodeOptionalDate(const JsonValue* value)
{
    if (!value)
        return std::nullopt;
    return value->toDouble();
}

Purpose decodePurpose(const JsonValue& value)
{
    // Must accept the same texts that purposeRawValue writes. Anything else makes the record
    // invalid, with no default purpose.
    const QByteArray& text = value.utf8();
    if (text == "save")
        return Purpose::save;
    if (text == "copy")
        return Purpose::copy;
    throwInvalidRecord();
}

// Bytes of a Base64 member and, when they were decoded straight from the text in the record, that text.
struct DecodedData {
    QByteArray bytes;
    // A null view means that the bytes came another way and their stored text proves nothing.
    QByteArrayView provenText;
};

// The keys of a record's Base64 members, whose long strings are read in place.
const JsonEscapedStrings& escapedDataMembers()
{
    // The two names cover the attempted bytes of both attempt types and the data of every
    // Baseline. Strings from 262,144 bytes on are the ones left in place.
    static const JsonEscapedStrings members{.keys = {"attemptedData", "data"}, .minimumBytes = qsizetype(1) << 18};
    return members;
}

// The Base64 member `key` of the object (none when null) decoded as data: beside the rest of the
// decoding when it is long, else when it is taken.
AsideDecoding<DecodedData> asideData(const JsonValue* object, QByteArrayView key)
{
    // Looks at the member just to decide whether to decode it aside. A missing member or a wrong
    // type is not reported here; the error arises when the data is taken.
    const JsonValue* member =
        object && object->type() == JsonValue::Type::object ? object->optionalMember(key) : nullptr;
    const bool aside = member && member->type() == JsonValue::Type::escapedString;
    // The task reads through `object`, so the parsed value must outlive it. With a null object the
    // data must not be taken. The callers keep to that: they take nothing for an absent baseline,
    // and a value that is no object fails on an earlier member.
    return AsideDecoding<DecodedData>(
        [object, key] {
            const JsonValue& value = object->member(key);
            if (value.type() == JsonValue::Type::escapedString) {
                // Only a successful strict decoding proves the text to be the encoding of the
                // bytes. If it fails, toData() below decides whether the string is acceptable at
                // all, and no text is kept as proof.
                if (std::optional<QByteArray> bytes = base64::decodeEscapedCanonical(value.escapedText()))
                    return DecodedData{std::move(*bytes), value.escapedText()};
            }
            return DecodedData{value.toData(), {}};
        },
        aside);
}

QByteArray takeData(AsideDecoding<DecodedData>& data, ProvenBase64* proven)
{
    DecodedData decoded = data.take();
    // Added before the bytes are moved out. The copy held there and the record's array share one
    // buffer, and textOf later recognises the data by that address.
    if (proven && !decoded.provenText.isNull())
        proven->add(decoded.bytes, decoded.provenText);
    return std::move(decoded.bytes);
}

Baseline decodeBaseline(const JsonValue& value, AsideDecoding<DecodedData>& data, ProvenBase64* proven)
{
    Baseline baseline;
    // The URL is read before the data is taken, so a bad URL is reported first even if the data
    // was already being decoded aside.
    baseline.url = decodeURL(value.member("url"));
    baseline.data = takeData(data, proven);
    baseline.modificationDate = decodeOptionalDate(value.optionalMember("modificationDate"));
    if (const JsonValue* size = value.optionalMember("fileSize"))
        baseline.fileSize = size->toInt64();
    return baseline;
}

Baseline decodeBaseline(const JsonValue& value, ProvenBase64* proven)
{
    // For a baseline that stands alone: its data is started here and taken after the URL has been
    // read.
    AsideDecoding<DecodedData> data = asideData(&value, "data");
    return decodeBaseline(value, data, proven);
}

std::optional<Baseline> decodeOptionalBaseline(const JsonValue* value, ProvenBase64* proven)
{
    if (!value)
        return std::nullopt;
    return decodeBaseline(*value, proven);
}

std::optional<Baseline> decodeOptionalBaseline(const JsonValue* value, AsideDecoding<DecodedData>& data,
                                               ProvenBase64* proven)
{
    // Returns without touching `data`, whose task would have no object to read in this case.
    if (!value)
        return std::nullopt;
    return decodeBaseline(*value, data, proven);
}

// The members a save attempt (Entry) and a move attempt (MoveEntry) share, read alike.
template <typename Attempt>
void decodeAttemptMembers(const JsonValue& value, Attempt& attempt, AsideDecoding<DecodedData>& attemptedData,
                          ProvenBase64* proven)
{
    // requestID is read first. This is where a value that is not an object is refused, before any
    // data is taken.
    attempt.requestID = value.member("requestID").toUuid();
    attempt.documentID = value.member("documentID").toUuid();
    attempt.revision = value.member("revision").toUInt64();
    attempt.createdAt = value.member("createdAt").toDouble();
    attempt.attemptedData = takeData(attemptedData, proven);
    attempt.hasUTF8BOM = value.member("hasUTF8BOM").toBool();
    attempt.fallbackLineEnding = value.member("fallbackLineEnding").toString();
}

// The optional object member `key`, or null; null also where the value is no object, which its
// first member read in order refuses.
const JsonValue* optionalObjectMember(const JsonValue& value, QByteArrayView key)
{
    return value.type() == JsonValue::Type::object ? value.optionalMember(key) : nullptr;
}

Entry decodeEntry(const JsonValue& value, ProvenBase64* proven)
{
    // The attempted bytes and the two baselines' bytes, nearly all of a record, are decoded side by
    // side; each error is still met where a decoding in order meets it.
    AsideDecoding<DecodedData> attemptedData = asideData(&value, "attemptedData");
    // All three decodings are set up before the first one is taken, so the long members can
    // overlap. The source and destination data wait until their baselines are reached below.
    AsideDecoding<DecodedData> sourceData = asideData(optionalObjectMember(value, "sourceBaseline"), "data");
    AsideDecoding<DecodedData> destinationData = asideData(optionalObjectMember(value, "destinationBaseline"), "data");
    Entry entry;
    decodeAttemptMembers(value, entry, attemptedData, proven);
    entry.destinationURL = decodeURL(value.member("destinationURL"));
    entry.purpose = decodePurpose(value.member("purpose"));
    entry.sourceBaseline = decodeOptionalBaseline(value.optionalMember("sourceBaseline"), sourceData, proven);
    entry.destinationBaseline =
        decodeOptionalBaseline(value.optionalMember("destinationBaseline"), destinationData, proven);
    entry.sourceNeedsDiskReconciliation = value.member("sourceNeedsDiskReconciliation").toBool();
    return entry;
}

FailureOutcome decodeFailureOutcome(const JsonValue& value, ProvenBase64* proven)
{
    FailureOutcome outcome;
    // The attempt is decoded completely before the data of the observed and the previous snapshot
    // is begun, so the overlap stays within the attempt.
    outcome.attempt = decodeEntry(value.member("attempt"), proven);
    outcome.attemptSHA256 = value.member("attemptSHA256").toString();
    outcome.createdAt = value.member("createdAt").toDouble();
    outcome.observedSnapshot = decodeBaseline(value.member("observedSnapshot"), proven);
    outcome.previousSnapshot = decodeOptionalBaseline(value.optionalMember("previousSnapshot"), proven);
    return outcome;
}

MoveEntry decodeMoveEntry(const JsonValue& value, ProvenBase64* proven)
{
    AsideDecoding<DecodedData> attemptedData = asideData(&value, "attemptedData");
    AsideDecoding<DecodedData> sourceData = asideData(optionalObjectMember(value, "sourceBaseline"), "data");
    MoveEntry entry;
    decodeAttemptMembers(value, entry, attemptedData, proven);
    entry.sourceBaseline = decodeBaseline(value.member("sourceBaseline"), sourceData, proven);
    entry.destinationURL = decodeURL(value.member("destinationURL"));
    // Keeps the order of the array, which the comparison and the digest depend on. An empty array
    // gives an empty list, but the member itself must be there.
    for (const JsonValue& folder : value.member("assetDirectories").array())
        entry.assetDirectories.append(decodeURL(folder));
    return entry;
}

MoveLocation decodeMoveLocation(const JsonValue& value, ProvenBase64* proven)
{
    // The members of a braced list are evaluated in the order written, so an error in the attempt
    // is met before one in the URLs.
    return MoveLocation{
        .attempt = decodeMoveEntry(value.member("attempt"), proven),
        .actualSourceURL = decodeURL(value.member("actualSourceURL")),
        .actualDestinationURL = decodeURL(value.member("actualDestinationURL")),
    };
}

MoveFailureOutcome decodeMoveFailureOutcome(const JsonValue& value, ProvenBase64* proven)
{
    return MoveFailureOutcome{
        .attempt = decodeMoveEntry(value.member("attempt"), proven),
        .actualSourceURL = decodeURL(value.member("actualSourceURL")),
        .actualDestinationURL = decodeURL(value.member("actualDestinationURL")),
        .sourceObservedSnapshot = decodeOptionalBaseline(value.optionalMember("sourceObservedSnapshot"), proven),
        .observedSnapshot = decodeOptionalBaseline(value.optionalMember("observedSnapshot"), proven),
    };
}

// Gives each record type its key in the envelope and its decoder. The keys are part of the stored
// form, so changing one makes existing files unreadable. All three move types use \"value\": the
// envelope does not tell them apart, and the reader picks the type by the suffix of the file name.
template <typename Record> struct RecordCoding;
template <> struct RecordCoding<Entry> {
    static constexpr QByteArrayView key = "entry";
    static Entry decode(const JsonValue& value, ProvenBase64* proven) { return decodeEntry(value, proven); }
};
template <> struct RecordCoding<FailureOutcome> {
    static constexpr QByteArrayView key = "outcome";
    static FailureOutcome decode(const JsonValue& value, ProvenBase64* proven)
    {
        return decodeFailureOutcome(value, proven);
    }
};
template <> struct RecordCoding<MoveEntry> {
    static constexpr QByteArrayView key = "value";
    static MoveEntry decode(const JsonValue& value, ProvenBase64* proven) { return decodeMoveEntry(value, proven); }
};
template <> struct RecordCoding<MoveLocation> {
    static constexpr QByteArrayView key = "value";
    static MoveLocation decode(const JsonValue& value, ProvenBase64* proven)
    {
        return decodeMoveLocation(value, proven);
    }
};
template <> struct RecordCoding<MoveFailureOutcome> {
    static constexpr QByteArrayView key = "value";
    static MoveFailureOutcome decode(const JsonValue& value, ProvenBase64* proven)
    {
        return decodeMoveFailureOutcome(value, proven);
    }
};

// ---- Invariants ----

void require(bool condition)
{
    if (!condition)
        throwInvalidRecord();
}

bool isLineEnding(const QString& text)
{
    return text == QLatin1String("\n") || text == QLatin1String("\r\n") || text == QLatin1String("\r");
}

bool startsWithByteOrderMark(const QByteArray& data)
{
    return data.startsWith("\xEF\xBB\xBF");
}

// What a save attempt and a move attempt must both hold.
template <typename Attempt> void validateAttemptMembers(const Attempt& value)
{
    require(isFileURL(value.destinationURL));
    // The scan of pending operations sorts by this date, and a NaN would break the ordering.
    require(std::isfinite(value.createdAt));
    require(isLineEnding(value.fallbackLineEnding));
    require(isValidUTF8(value.attemptedData));
    // Checked in one direction: the flag demands the mark at the start of the data, but data that
    // begins with the mark passes without the flag. The attempted bytes therefore include the
    // mark.
    require(!value.hasUTF8BOM || startsWithByteOrderMark(value.attemptedData));
}

void validateOptionalBaselineURL(const std::optional<Baseline>& baseline)
{
    // An absent baseline passes; one that is present must refer to a local file.
    require(!baseline || isFileURL(baseline->url));
}

void validateActualURLs(const QUrl& source, const QUrl& destination)
{
    // A move whose source and destination are the same URL is refused.
    require(isFileURL(source) && isFileURL(destination) && !sameURL(source, destination));
}

// Covers just the members both attempt types have. The callers add the URLs, the baselines and
// whatever else is particular to their type.
template <typename Attempt> bool sameAttemptMembers(const Attempt& a, const Attempt& b)
{
    return a.requestID == b.requestID && a.documentID == b.documentID && a.revision == b.revision &&
           sameDate(a.createdAt, b.createdAt) && a.attemptedData == b.attemptedData && a.hasUTF8BOM == b.hasUTF8BOM &&
           a.fallbackLineEnding == b.fallbackLineEnding;
}

// The source URL is passed in because the two attempt types find it differently: a save may have
// no source baseline, a move has one.
template <typename Attempt> RecoveryContent recoveryContentOf(const Attempt& attempt, const QUrl& sourceURL)
{
    return RecoveryContent{
        .data = attempt.attemptedData,
        .hasUTF8BOM = attempt.hasUTF8BOM,
        .fallbackLineEnding = attempt.fallbackLineEnding,
        .requestID = attempt.requestID,
        .documentID = attempt.documentID,
        .revision = attempt.revision,
        .createdAt = attempt.createdAt,
        .sourceURL = sourceURL,
        .destinationURL = attempt.destinationURL,
    };
}

} // namespace

bool sameURL(const QUrl& a, const QUrl& b)
{
    // Compares the encoded text, the same text that is written to a record. It does not consult
    // the file system, so two paths that lead to one file through a link are different URLs.
    return urlString(a) == urlString(b);
}

QByteArray purposeRawValue(Purpose purpose)
{
    return purpose == Purpose::save ? "save" : "copy";
}

Baseline Baseline::fromSnapshot(const MarkdownFileSnapshot& snapshot)
{
    Baseline baseline{
        .url = snapshot.url, .data = snapshot.data, .modificationDate = {}, .fileSize = snapshot.fileSize};
    // A date that is missing or invalid is left out of the baseline, so no unusable number reaches
    // the record.
    if (snapshot.modificationDate && snapshot.modificationDate->isValid())
        baseline.modificationDate = secondsSinceReferenceDate(*snapshot.modificationDate);
    return baseline;
}

// Equality follows the stored form: URLs by their encoded text and dates by their bits. Baselines
// that compare equal are therefore also written alike.
bool operator==(const Baseline& a, const Baseline& b)
{
    return sameURL(a.url, b.url) && a.data == b.data && sameOptionalDate(a.modificationDate, b.modificationDate) &&
           a.fileSize == b.fileSize;
}

bool operator==(const Entry& a, const Entry& b)
{
    return sameAttemptMembers(a, b) && sameURL(a.destinationURL, b.destinationURL) && a.purpose == b.purpose &&
           a.sourceBaseline == b.sourceBaseline && a.destinationBaseline == b.destinationBaseline &&
           a.sourceNeedsDiskReconciliation == b.sourceNeedsDiskReconciliation;
}

bool operator==(const MoveEntry& a, const MoveEntry& b)
{
    return sameAttemptMembers(a, b) && a.sourceBaseline == b.sourceBaseline &&
           sameURL(a.destinationURL, b.destinationURL) && sameURLs(a.assetDirectories, b.assetDirectories);
}

bool operator==(const MoveLocation& a, const MoveLocation& b)
{
    return a.attempt == b.attempt && sameURL(a.actualSourceURL, b.actualSourceURL) &&
           sameURL(a.actualDestinationURL, b.actualDestinationURL);
}

bool operator==(const MoveFailureOutcome& a, const MoveFailureOutcome& b)
{
    return a.attempt == b.attempt && sameURL(a.actualSourceURL, b.actualSourceURL) &&
           sameURL(a.actualDestinationURL, b.actualDestinationURL) &&
           a.sourceObservedSnapshot == b.sourceObservedSnapshot && a.observedSnapshot == b.observedSnapshot;
}

bool operator==(const RecoveryContent& a, const RecoveryContent& b)
{
    return a.data == b.data && a.hasUTF8BOM == b.hasUTF8BOM && a.fallbackLineEnding == b.fallbackLineEnding &&
           a.requestID == b.requestID && a.documentID == b.documentID && a.revision == b.revision &&
           sameDate(a.createdAt, b.createdAt) && sameURL(a.sourceURL, b.sourceURL) &&
           sameURL(a.destinationURL, b.destinationURL);
}

QByteArray recordKindRawValue(RecordKind kind)
{
    // There is no default branch, so that a compiler's switch warning can point out a kind added
    // later without a name.
    switch (kind) {
    case RecordKind::attempt:
        return "attempt";
    case RecordKind::outcome:
        return "outcome";
    case RecordKind::moveAttempt:
        return "moveAttempt";
    case RecordKind::moveLocation:
        return "moveLocation";
    case RecordKind::moveOutcome:
        return "moveOutcome";
    case RecordKind::invalid:
        return "invalid";
    case RecordKind::symbolicLink:
        return "symbolicLink";
    case RecordKind::directory:
        return "directory";
    case RecordKind::other:
        return "other";
    }
    // Reached only by a value outside the enumerators, which gives an empty name.
    return {};
}

QByteArray exportPartRawValue(ExportPart part)
{
    switch (part) {
    case ExportPart::record:
        return "record";
    case ExportPart::attempted:
        return "attempted";
    case ExportPart::observed:
        return "observed";
    case ExportPart::sourceObserved:
        return "sourceObserved";
    case ExportPart::sourceBaseline:
        return "sourceBaseline";
    case ExportPart::destinationBaseline:
        return "destinationBaseline";
    case ExportPart::previousBaseline:
        return "previousBaseline";
    }
    return {};
}

bool RecordSnapshot::isRemovable() const
{
    // Demands a content digest, so there is something to hold the file against before it is
    // removed. The kind invalid is no obstacle: a damaged record in a regular file can be removed.
    return contentSHA256.has_value() && (fileIdentity.isRegularFile() || kind == RecordKind::symbolicLink);
}

std::optional<RecoveryContent> RecordSnapshot::recoveryContent() const
{
    // A save without a source baseline, such as one with no earlier file, names its destination as
    // the source as well.
    if (entry)
        return recoveryContentOf(*entry, entry->sourceBaseline ? entry->sourceBaseline->url : entry->destinationURL);
    if (moveEntry)
        return recoveryContentOf(*moveEntry, moveEntry->sourceBaseline.url);
    return std::nullopt;
}

// Lists the URLs as they occur, with repetitions. A move failure with an observed snapshot names
// its actual destination twice, since validation demands that the two agree. The asset folders of
// a move are not included.
QList<QUrl> RecordSnapshot::referencedLocations() const
{
    QList<QUrl> urls;
    const auto add = [&urls](const QUrl& url) { urls.append(url); };
    if (entry) {
        add(entry->destinationURL);
        if (entry->sourceBaseline)
            add(entry->sourceBaseline->url);
        if (entry->destinationBaseline)
            add(entry->destinationBaseline->url);
    }
    if (outcome) {
        add(outcome->observedSnapshot.url);
        if (outcome->previousSnapshot)
            add(outcome->previousSnapshot->url);
    }
    // classifyRecord sets moveEntry for all three move kinds, so a location record gives four URLs
    // here: the planned source and destination, then the actual ones.
    if (moveEntry) {
        add(moveEntry->sourceBaseline.url);
        add(moveEntry->destinationURL);
    }
    if (moveLocation) {
        add(moveLocation->actualSourceURL);
        add(moveLocation->actualDestinationURL);
    }
    if (moveOutcome) {
        add(moveOutcome->actualSourceURL);
        add(moveOutcome->actualDestinationURL);
        if (moveOutcome->sourceObservedSnapshot)
            add(moveOutcome->sourceObservedSnapshot->url);
        if (moveOutcome->observedSnapshot)
            add(moveOutcome->observedSnapshot->url);
    }
    return urls;
}

QList<ExportPart> RecordSnapshot::exportParts() const
{
    // Nothing is offered without a content digest or for a directory. A symbolic link with a
    // digest offers the record part alone, because it has no decoded contents.
    if (!isRemovable())
        return {};
    QList<ExportPart> parts{ExportPart::record};
    if (recoveryContent())
        parts.append(ExportPart::attempted);
    // For a move failure with both snapshots the list is record, attempted, observed,
    // sourceObserved and sourceBaseline.
    if (outcome || (moveOutcome && moveOutcome->observedSnapshot))
        parts.append(ExportPart::observed);
    if (moveOutcome && moveOutcome->sourceObservedSnapshot)
        parts.append(ExportPart::sourceObserved);
    if ((entry && entry->sourceBaseline) || moveEntry)
        parts.append(ExportPart::sourceBaseline);
    if (entry && entry->destinationBaseline)
        parts.append(ExportPart::destinationBaseline);
    if (outcome && outcome->previousSnapshot)
        parts.append(ExportPart::previousBaseline);
    return parts;
}

QByteArray canonicalUuidString(const QUuid& uuid)
{
    // Qt writes the hexadecimal digits in lower case. The upper-case form without braces is used
    // in file names and inside records alike, so a change here would orphan existing files.
    return uuid.toByteArray(QUuid::WithoutBraces).toUpper();
}

QByteArray recordFileName(const QUuid& requestID, QByteArrayView suffix)
{
    return canonicalUuidString(requestID).append(suffix);
}

// Parses the identifier and writes it again, and accepts the name only if the same text comes out.
// A UUID in lower case or in braces parses but is refused, so one request cannot have two valid
// names.
std::optional<QUuid> canonicalRequestID(QByteArrayView fileName, QByteArrayView suffix)
{
    if (!fileName.endsWith(suffix))
        return std::nullopt;
    const QByteArrayView identifier = fileName.chopped(suffix.size());
    // A name that parses to no UUID gives the null UUID, whose canonical form it is not (unless
    // it is exactly that form).
    const QUuid uuid = QUuid::fromString(QLatin1StringView(identifier.data(), identifier.size()));
    if (canonicalUuidString(uuid) != identifier)
        return std::nullopt;
    return uuid;
}

std::optional<QUuid> requestIDFromFileName(QByteArrayView fileName)
{
    // The first suffix that fits settles the matter: if what stands before it is no UUID, the
    // shorter suffixes are not tried.
    for (const QByteArrayView suffix :
         {moveLocationSuffix, moveFailureSuffix, moveAttemptSuffix, failureSuffix, attemptSuffix}) {
        if (!fileName.endsWith(suffix))
            continue;
        const QByteArrayView identifier = fileName.chopped(suffix.size());
        // Looser than canonicalRequestID, because the spelling is not compared. The ID found here
        // serves to describe an entry and does not make it a valid record.
        if (!isUuidText(identifier))
            return std::nullopt;
        return QUuid::fromString(QLatin1StringView(identifier.data(), identifier.size()));
    }
    return std::nullopt;
}

template <typename Record> QByteArray encodeRecord(const Record& value)
{
    QByteArray bytes;
    // One allocation for the expected size avoids repeated copying of a large encoding while it
    // grows.
    bytes.reserve(estimatedEncodingSize(value));
    EncodingOutput out(bytes);
    appendRecord(out, value);
    return bytes;
}

// The templates are defined in this source file, so the types used elsewhere have to be
// instantiated here. A Baseline can be encoded and digested, but RecordCoding has no key for it
// and it gets no envelope.
template QByteArray encodeRecord(const Baseline&);
template QByteArray encodeRecord(const Entry&);
template QByteArray encodeRecord(const FailureOutcome&);
template QByteArray encodeRecord(const MoveEntry&);
template QByteArray encodeRecord(const MoveLocation&);
template QByteArray encodeRecord(const MoveFailureOutcome&);

template <typename Record> QString recordDigest(const Record& value)
{
    // Hashes the record's own encoding, without the envelope around it. This is the value stored
    // as contentSHA256.
    return digestRecordEncoding(value).first;
}

template QString recordDigest(const Baseline&);
template QString recordDigest(const Entry&);
template QString recordDigest(const FailureOutcome&);
template QString recordDigest(const MoveEntry&);
template QString recordDigest(const MoveLocation&);
template QString recordDigest(const MoveFailureOutcome&);

namespace {

// The envelope's members in key order: the digest first, then the record and the version in the
// order of their keys. What stands before and after the record's own encoding:
template <typename Record> bool recordBeforeVersion()
{
    const QByteArrayView key = RecordCoding<Record>::key;
    // \"entry\" sorts before \"formatVersion\", while \"outcome\" and \"value\" sort after it.
    // This decides on which side of the record the version is written.
    return std::string_view(key.data(), size_t(key.size())) < "formatVersion";
}

// With a digest of 64 characters the prefix has 92 bytes for \"entry\", 112 for \"outcome\" and
// 110 for \"value\". The last two include the version member. The length does not depend on the
// digest's value, which storedRecordSpan makes use of.
template <typename Record> QByteArray envelopePrefix(QByteArrayView hexDigest)
{
    QByteArray prefix = "{\"contentSHA256\":\"" + hexDigest.toByteArray() + "\",";
    if (!recordBeforeVersion<Record>())
        prefix.append("\"formatVersion\":1,");
    return prefix.append('"').append(RecordCoding<Record>::key).append("\":");
}

template <typename Record> QByteArrayView envelopeSuffix()
{
    // 19 bytes with the version for an Entry, otherwise the closing brace alone. Together with the
    // prefix, the version appears exactly once.
    return recordBeforeVersion<Record>() ? ",\"formatVersion\":1}" : "}";
}

// SHA-256 has 32 bytes, written as two hexadecimal digits each.
constexpr qsizetype hexDigestLength = 64;

// Whether encoding the record gives exactly the stored bytes, compared piece by piece as they are
// encoded so that the encoding is never held whole. Base64 members decoded straight from the
// stored text are that text's own encoding, so the text stands for itself.
template <typename Record> bool encodingEquals(const Record& value, QByteArrayView stored, const ProvenBase64& proven)
{
    qsizetype offset = 0;
    bool same = true;
    const ChunkObserver compare = [&](QByteArrayView chunk) {
        // The length is tested first, so the comparison does not read past the stored bytes. A
        // proven text that lies at the expected position is the same memory and needs no
        // comparison; at any other position its bytes are compared. Once a piece differs, `same`
        // stays false and the later pieces are not looked at.
        same = same && chunk.size() <= stored.size() - offset &&
               (chunk.data() == stored.data() + offset ||
                std::memcmp(chunk.data(), stored.data() + offset, size_t(chunk.size())) == 0);
        offset += chunk.size();
    };
    QByteArray buffer;
    EncodingOutput out(buffer, compare);
    out.useProvenBase64(&proven);
    appendRecord(out, value);
    // Hands over the last piece. Without it the end of the encoding would not be compared, and the
    // offset would fall short.
    out.finish();
    // The offset falls short of the stored size when the stored bytes go on after the end of the
    // encoding, which is a difference too.
    return same && offset == stored.size();
}

} // namespace

// Holds a reference to the record in both functions below, so the record must outlive the envelope
// and stay unchanged, or size, digest and body would no longer belong together. The size is known
// at once, while the digest is not computed before head() is called.
template <typename Record> EncodedEnvelope::EncodedEnvelope(const Record& value)
{
    // Zeros stand in for the digest, since only the length of the prefix matters here.
    m_headSize = envelopePrefix<Record>(QByteArray(hexDigestLength, '0')).size();
    m_suffix = envelopeSuffix<Record>().toByteArray();
    m_size = m_headSize + encodedSize(value) + m_suffix.size();
    m_writeRecord = [&value](EncodingOutput& out) { appendRecord(out, value); };
    m_head = [&value] { return envelopePrefix<Record>(digestRecordEncoding(value).first.toLatin1()); };
}

template EncodedEnvelope::EncodedEnvelope(const Entry&);
template EncodedEnvelope::EncodedEnvelope(const FailureOutcome&);
template EncodedEnvelope::EncodedEnvelope(const MoveEntry&);
template EncodedEnvelope::EncodedEnvelope(const MoveLocation&);
template EncodedEnvelope::EncodedEnvelope(const MoveFailureOutcome&);

// Every call encodes and hashes the whole record again, so a caller that needs the head more than
// once should keep it.
QByteArray EncodedEnvelope::head() const
{
    return m_head();
}

// Writes the record and the suffix, without the head. The result is that of finish(): the body's
// length with a sink, but the length of the entire buffer when the output keeps everything.
qint64 EncodedEnvelope::writeBodyTo(EncodingOutput& out) const
{
    m_writeRecord(out);
    out.append(m_suffix);
    return out.finish();
}

qint64 EncodedEnvelope::writeBody(const ChunkObserver& sink) const
{
    QByteArray buffer;
    EncodingOutput out(buffer, sink);
    return writeBodyTo(out);
}

// Encodes the record twice, once for the digest in the head and once for the body, because the
// digest stands in front of the bytes it covers. The returned count includes both parts.
qint64 EncodedEnvelope::write(const ChunkObserver& sink) const
{
    const QByteArray first = head();
    sink(first);
    return first.size() + writeBody(sink);
}

QByteArray EncodedEnvelope::bytes() const
{
    QByteArray bytes;
    // The exact size is already known, so the buffer need not grow while the body is appended.
    bytes.reserve(m_size);
    bytes.append(head());
    EncodingOutput out(bytes);
    writeBodyTo(out);
    return bytes;
}

namespace {

// Parses the envelope and takes its members as they are: neither the version nor the digest is
// checked here. `proven` may be null when no comparison with the stored text will follow.
template <typename Record> DecodedEnvelope<Record> decodeEnvelope(QByteArrayView bytes, ProvenBase64* proven)
{
    try {
        // The parsed tree ends with this function while the proven texts live on, so those texts
        // must be views into `bytes`.
        const JsonValue envelope = decodeJSON(bytes, {}, escapedDataMembers());
        return DecodedEnvelope<Record>{
            .contentSHA256 = envelope.member("contentSHA256").toString(),
            .formatVersion = envelope.member("formatVersion").toInt64(),
            .value = RecordCoding<Record>::decode(envelope.member(RecordCoding<Record>::key), proven),
        };
    } catch (const JsonError&) {
        throwInvalidRecord();
    }
}

} // namespace

template <typename Record> DecodedEnvelope<Record> decodeEnvelope(QByteArrayView bytes)
{
    return decodeEnvelope<Record>(bytes, nullptr);
}

template DecodedEnvelope<Entry> decodeEnvelope(QByteArrayView);
template DecodedEnvelope<FailureOutcome> decodeEnvelope(QByteArrayView);
template DecodedEnvelope<MoveEntry> decodeEnvelope(QByteArrayView);
template DecodedEnvelope<MoveLocation> decodeEnvelope(QByteArrayView);
template DecodedEnvelope<MoveFailureOutcome> decodeEnvelope(QByteArrayView);

// Position and length of the record's encoding, provided the file has the written form; nothing is
// read to confirm that. An Entry file of 1,000 bytes gives offset 92 and length 889. A file
// shorter than the envelope's frame gives a negative length, which callers have to expect.
template <typename Record> std::pair<qsizetype, qsizetype> storedRecordSpan(qsizetype fileSize)
{
    const qsizetype prefixSize = envelopePrefix<Record>(QByteArray(hexDigestLength, '0')).size();
    return {prefixSize, fileSize - prefixSize - envelopeSuffix<Record>().size()};
}

template std::pair<qsizetype, qsizetype> storedRecordSpan<Entry>(qsizetype);
template std::pair<qsizetype, qsizetype> storedRecordSpan<FailureOutcome>(qsizetype);
template std::pair<qsizetype, qsizetype> storedRecordSpan<MoveEntry>(qsizetype);
template std::pair<qsizetype, qsizetype> storedRecordSpan<MoveLocation>(qsizetype);
template std::pair<qsizetype, qsizetype> storedRecordSpan<MoveFailureOutcome>(qsizetype);

// Decodes the envelope and decides whether its digest fits. `storedDigest` supplies the digest of
// the bytes in storedRecordSpan, usually computed meanwhile by another thread. A mismatch is
// returned as a flag, while a record that cannot be decoded throws.
template <typename Record>
VerifiedEnvelope<Record> decodeVerifiedEnvelope(QByteArrayView bytes, const std::function<QString()>& storedDigest)
{
    const auto [offset, length] = storedRecordSpan<Record>(bytes.size());
    // Such a file has no room for the written form and could not be sliced below. The decoded
    // record is encoded and hashed instead, and storedDigest is not called.
    if (length < 0) {
        DecodedEnvelope<Record> envelope = decodeEnvelope<Record>(bytes);
        const bool matches = envelope.contentSHA256 == recordDigest(envelope.value);
        return {std::move(envelope), matches};
    }
    // The digest of the stored bytes counts only if they are the record's encoding: the file must
    // have the written form, which the decoded record encoded again proves, its long Base64
    // members by the very text they were decoded from.
    const QByteArrayView stored = bytes.sliced(offset, length);
    ProvenBase64 proven;
    DecodedEnvelope<Record> envelope = decodeEnvelope<Record>(bytes, &proven);
    // The prefix is rebuilt with the digest the file itself states, so this tests the frame's
    // exact bytes, key order and version 1 included. The costly comparison of the record runs
    // last, and only if the frame fits.
    const bool writtenForm = bytes.startsWith(envelopePrefix<Record>(envelope.contentSHA256.toLatin1())) &&
                             bytes.endsWith(envelopeSuffix<Record>()) && encodingEquals(envelope.value, stored, proven);
    // Fetched once, whether or not it will count. The shorter overload passes a future, whose
    // get() may be called only one time.
    const QString digest = storedDigest();
    // A file with other spacing or key order is not refused for that: its decoded record is
    // encoded in the written form and hashed, and the digest can still match.
    const bool matches =
        writtenForm ? envelope.contentSHA256 == digest : envelope.contentSHA256 == recordDigest(envelope.value);
    return {std::move(envelope), matches};
}

template <typename Record> VerifiedEnvelope<Record> decodeVerifiedEnvelope(QByteArrayView bytes)
{
    const auto [offset, length] = storedRecordSpan<Record>(bytes.size());
    // Small records are handled on this thread alone, by encoding the decoded record and hashing
    // that.
    if (length < parallelDigestBytes) {
        DecodedEnvelope<Record> envelope = decodeEnvelope<Record>(bytes);
        const bool matches = envelope.contentSHA256 == recordDigest(envelope.value);
        return {std::move(envelope), matches};
    }
    // Where the record's encoding stands if the file has the written form; the digest of those
    // bytes is needed only then, and is taken while the rest is decoded and compared.
    const QByteArrayView stored = bytes.sliced(offset, length);
    // The future of std::async waits for its thread when it is destroyed. If decoding throws, the
    // hashing therefore still ends before the caller can release the bytes that `stored` points
    // into.
    std::future<QString> storedDigest = std::async(std::launch::async, [stored] { return sha256HexDigest(stored); });
    return decodeVerifiedEnvelope<Record>(bytes, [&storedDigest] { return storedDigest.get(); });
}

template VerifiedEnvelope<Entry> decodeVerifiedEnvelope(QByteArrayView);
template VerifiedEnvelope<FailureOutcome> decodeVerifiedEnvelope(QByteArrayView);
template VerifiedEnvelope<MoveEntry> decodeVerifiedEnvelope(QByteArrayView);
template VerifiedEnvelope<MoveLocation> decodeVerifiedEnvelope(QByteArrayView);
template VerifiedEnvelope<MoveFailureOutcome> decodeVerifiedEnvelope(QByteArrayView);
template VerifiedEnvelope<Entry> decodeVerifiedEnvelope(QByteArrayView, const std::function<QString()>&);
template VerifiedEnvelope<FailureOutcome> decodeVerifiedEnvelope(QByteArrayView, const std::function<QString()>&);
template VerifiedEnvelope<MoveEntry> decodeVerifiedEnvelope(QByteArrayView, const std::function<QString()>&);
template VerifiedEnvelope<MoveLocation> decodeVerifiedEnvelope(QByteArrayView, const std::function<QString()>&);
template VerifiedEnvelope<MoveFailureOutcome> decodeVerifiedEnvelope(QByteArrayView, const std::function<QString()>&);

// The baselines need file URLs if they are present. Their data may be anything, while the
// attempted data must be UTF-8.
void validateEntry(const Entry& value)
{
    validateAttemptMembers(value);
    validateOptionalBaselineURL(value.sourceBaseline);
    validateOptionalBaselineURL(value.destinationBaseline);
}

void validateFailureOutcome(const FailureOutcome& value)
{
    validateEntry(value.attempt);
    // Ties the failure to one exact attempt: an attempt altered inside the record no longer has
    // the digest stated beside it. This encodes and hashes the attempt once more.
    require(value.attemptSHA256 == recordDigest(value.attempt));
    require(std::isfinite(value.createdAt));
    require(isFileURL(value.observedSnapshot.url));
    validateOptionalBaselineURL(value.previousSnapshot);
}

void validateMoveEntry(const MoveEntry& value)
{
    validateAttemptMembers(value);
    require(isFileURL(value.sourceBaseline.url));
    require(std::all_of(value.assetDirectories.begin(), value.assetDirectories.end(), isFileURL));
    // Stricter than a save attempt, whose baseline data is not checked: the source of a move must
    // itself be UTF-8 text.
    require(isValidUTF8(value.sourceBaseline.data));
}

// The actual places are checked for themselves and not held against the planned ones, so a move
// that ended somewhere else is still a valid record.
void validateMoveLocation(const MoveLocation& value)
{
    validateMoveEntry(value.attempt);
    validateActualURLs(value.actualSourceURL, value.actualDestinationURL);
}

void validateMoveFailureOutcome(const MoveFailureOutcome& value)
{
    validateMoveEntry(value.attempt);
    validateActualURLs(value.actualSourceURL, value.actualDestinationURL);
    // Each snapshot has to describe the place it was taken at: the source snapshot the actual
    // source, the other one the actual destination. Either may be missing.
    require(!value.sourceObservedSnapshot || sameURL(value.sourceObservedSnapshot->url, value.actualSourceURL));
    require(!value.observedSnapshot || sameURL(value.observedSnapshot->url, value.actualDestinationURL));
}

} // namespace lumaroo::journal
