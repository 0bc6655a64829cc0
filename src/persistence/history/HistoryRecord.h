#pragma once

#include "persistence/history/HistoryStoreError.h"
#include "persistence/json/JsonValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumaroo {

// What a history record says about its document beside the editing checkpoint: whether to reopen
// it at launch, how to show it, and what makes it recovery evidence that must never be evicted.
struct HistoryRecordContext {
    bool shouldRestoreOnLaunch = false;
    std::optional<QString> displayName;       // at most 4096 UTF-8 bytes
    std::optional<QByteArray> sourceBookmark; // at most 1 MiB
    std::optional<QUrl> recoverySourceURL;    // a plain local file URL
    std::optional<QByteArray> typedEvidence;  // the projected-input recovery store's payload
    std::optional<QUuid> recoveryRequestID;

    bool operator==(const HistoryRecordContext&) const = default;

    // Keys "displayName", "recoveryRequestID", "recoverySourceURL", "shouldRestoreOnLaunch",
    // "sourceBookmark", "typedEvidence"; absent values left out, bytes as Base64, the URL as its
    // encoded absolute string. fromJson throws JsonError for a missing flag or a member of the
    // wrong type, reads null as absent and ignores unknown members.
    JsonValue toJson() const;
    static HistoryRecordContext fromJson(const JsonValue& value);
};

// The file format of the history record folders: one canonical JSON envelope per file,
// {"payload": {...}, "sha256": "<digest of the payload's canonical encoding>"}, named
// "<persistenceID>-<generation>-<id>.history.json". The checkpoint inside the payload is carried
// here in its JSON form, so that the format knows nothing of the editing model.
namespace historyRecord {

inline constexpr qint64 formatVersion = 1;
inline constexpr int maximumEntries = 128;
inline constexpr qint64 maximumStorageBytes = 536'870'912;
inline constexpr qint64 maximumRecordBytes = 134'217'728;
inline constexpr qint64 maximumDisplayNameBytes = 4096;
inline constexpr qint64 maximumBookmarkBytes = 1'048'576;
inline constexpr qint64 maximumRecoveryURLBytes = 4096;

inline constexpr QByteArrayView recordSuffix = ".history.json";
inline constexpr QByteArrayView temporaryPrefix = ".checkpoint-";

// The payload's members other than the checkpoint and the context.
struct Header {
    qint64 formatVersion = historyRecord::formatVersion;
    QUuid id;
    QUuid persistenceID;
    quint64 generation = 0;

    bool operator==(const Header&) const = default;
};

// A record file's envelope as decoded, before any rule of the format is checked.
struct DecodedEnvelope {
    Header header;
    JsonValue checkpoint;
    HistoryRecordContext context;
    QByteArray sha256;
};

// The payload object with its six members.
JsonValue payloadJson(const Header& header, const JsonValue& checkpoint, const HistoryRecordContext& context);

// The whole file for an encoded payload: the envelope around it and its digest. The payload's
// bytes are spliced in as they are, which is exactly what encoding the envelope would write.
QByteArray envelopeBytes(const QByteArray& encodedPayload);

// A whole record file as written, with the digest that identifies the file.
struct RecordBytes {
    QByteArray bytes;
    QString digest; // sha256HexDigest of bytes
    // Where the checkpoint's encoding ends in `bytes` (it starts right after the envelope's and the
    // payload's opening), or 0 when not known.
    qsizetype checkpointEnd = 0;
};

// The bytes of a record being written, made in two steps so that the long work overlaps the rest of
// the write. The checkpoint, nearly all of a record and the first member of its payload, is encoded
// and both digests are taken over it on the thread pool as soon as the encoder is made; the members
// that depend on what the write finds in the folder (the record's identifier and generation)
// follow in finish(). The bytes are those of envelopeBytes() for the payload's encoding.
// Told that the bytes of a buffer being appended to are final before `end`: called with growing
// ends, from any thread, one call at a time, and only once the buffer has all the room it will need,
// so that the bytes told stay where they are.
using FinalBytes = std::function<void(qsizetype end)>;

class RecordEncoder final {
public:
    // Appends the checkpoint's encoding to `out` and reserves room for `trailingBytes` more; it may
    // tell `finalUpTo` how far the bytes are final while it still appends.
    using AppendCheckpoint = std::function<void(QByteArray& out, qsizetype trailingBytes, const FinalBytes& finalUpTo)>;

    // `appendCheckpoint` runs on the thread pool; what it reads must stay alive and unchanged until
    // the encoder is finished or gone. Both digests are taken on threads of their own over the bytes
    // as they become final. The record is made in `room` when it is given: its bytes are dropped and
    // its memory reused.
    RecordEncoder(AppendCheckpoint appendCheckpoint, const HistoryRecordContext& context, QByteArray room = {});
    RecordEncoder(RecordEncoder&&) noexcept;
    RecordEncoder& operator=(RecordEncoder&&) = delete;
    // Stops the work on the pool and waits for it.
    ~RecordEncoder();

    // Told of the file's bytes as they become final, from its start to the end of the checkpoint:
    // on the encoding's threads as that happens, and at once of what is final already. Nothing more
    // is told once the checkpoint fails to encode. The bytes stay where they are, unchanged, in those
    // finish() returns. Setting another listener, or none, waits for a call under way.
    struct CheckpointListener {
        std::function<void(QByteArrayView piece)> piece;                           // each stretch, in order
        std::function<void(QByteArrayView fileUpToCheckpointEnd)> checkpointFinal; // once, at the end
    };
    void setCheckpointListener(CheckpointListener listener);

    // The whole file. Throws what encoding the checkpoint threw, then the encoder's JsonError for
    // the context. Called at most once.
    RecordBytes finish(const Header& header);

private:
    struct Work;
    std::unique_ptr<Work> m_work;
};

// Throws JsonError when the bytes are no envelope: not JSON, a member missing or of the wrong type.
DecodedEnvelope decodeEnvelope(QByteArrayView fileBytes);

// A file's envelope decoded in two parts: the checkpoint, which begins right after the envelope's
// and the payload's openings and ends at `checkpointEnd`, and everything around it. When both
// parts decode, the values are exactly those decodeEnvelope() gives, the checkpoint's here and the
// rest there (its checkpoint left null); a file that fails either way is one to decode whole, for
// its error. Throws JsonError.
JsonValue decodeCheckpointJSON(QByteArrayView fileBytes, qsizetype checkpointEnd);
DecodedEnvelope decodeEnvelopeAroundCheckpoint(QByteArrayView fileBytes, qsizetype checkpointEnd);

// persistenceID + "-" + generation + "-" + id + ".history.json", UUIDs in upper case.
QByteArray recordFileName(const Header& header);

// The document a directory entry belongs to, read from the first 36 characters of its name when
// they are a UUID (either letter case).
std::optional<QUuid> persistenceIDOfName(QByteArrayView name);

// storageLimit for a display name, bookmark or URL beyond its limit; invalidRecord for a recovery
// URL that is not a plain local file URL (no user, password, port, query or fragment; no host but
// "localhost"; an absolute path).
void validateContext(const HistoryRecordContext& context);

// The encoded absolute string of a URL, as a record stores it.
QByteArray encodedURL(const QUrl& url);

// The number of UTF-8 bytes of a text, without converting it.
qint64 utf8Length(QStringView text);

// The running estimate of a record's size before it is encoded: the byte counts of everything big
// that it carries. storageLimit as soon as the sum would pass the per-record limit.
//
// A long text is only measured once the room it may need, three bytes a unit, could be missing:
// measuring a document's text costs as long as a good part of encoding it, and a record far inside
// its limit needs no exact count. The texts must stay alive as long as the budget.
class Budget final {
public:
    explicit Budget(qint64 limit = maximumRecordBytes) : m_remaining(limit) {}
    void add(qint64 byteCount);
    void addUTF8(QStringView text);

private:
    void measureTexts();

    qint64 m_remaining;
    std::vector<QStringView> m_unmeasured;
    qint64 m_unmeasuredMost = 0; // three bytes for each of their units
};

} // namespace historyRecord
} // namespace lumaroo
