#pragma once

#include "document/session/MarkdownFileSnapshot.h"
#include "persistence/journal/JournalError.h"
#include "persistence/journal/JournalFilePrimitives.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace lumaroo::journal {

// The records of the pending-save journal, their one canonical JSON form and the rules that make a
// record believable. The journal object (MarkdownPendingSaveJournal) exposes every type here under
// its own name, for example MarkdownPendingSaveJournal::Entry.
//
// Dates are kept as they are stored, seconds since 2001-01-01 00:00:00 UTC as a double: a record
// is verified by encoding what was read again, so a date rounded on the way in would break it.
// URLs compare by their full encoded string, the form they are stored in.

// Whether two URLs are the same: their full encoded strings are equal.
bool sameURL(const QUrl& a, const QUrl& b);

enum class Purpose { save, copy };
QByteArray purposeRawValue(Purpose purpose);

// A file as it was read or observed; the journal's copy of a MarkdownFileSnapshot.
struct Baseline {
    QUrl url;
    QByteArray data;
    std::optional<double> modificationDate;
    std::optional<qint64> fileSize;

    static Baseline fromSnapshot(const MarkdownFileSnapshot& snapshot);
    friend bool operator==(const Baseline& a, const Baseline& b);
};

// A save attempt, written before the save touches its destination.
struct Entry {
    QUuid requestID;
    QUuid documentID;
    quint64 revision = 0;
    double createdAt = 0;
    QByteArray attemptedData; // byte-order mark included
    bool hasUTF8BOM = false;
    QString fallbackLineEnding; // "\n", "\r\n" or "\r"
    QUrl destinationURL;
    Purpose purpose = Purpose::save;
    std::optional<Baseline> sourceBaseline;
    // What the destination must still hold; absent when the save creates a new file.
    std::optional<Baseline> destinationBaseline;
    bool sourceNeedsDiskReconciliation = false;

    friend bool operator==(const Entry& a, const Entry& b);
};

// What the destination held after a save failed in a way that may have changed it.
struct FailureOutcome {
    Entry attempt;
    QString attemptSHA256;
    double createdAt = 0;
    Baseline observedSnapshot;
    std::optional<Baseline> previousSnapshot;

    bool operator==(const FailureOutcome&) const = default;
};

// A move (rename) attempt, written before the file moves.
struct MoveEntry {
    QUuid requestID;
    QUuid documentID;
    quint64 revision = 0;
    double createdAt = 0;
    QByteArray attemptedData;
    bool hasUTF8BOM = false;
    QString fallbackLineEnding;
    Baseline sourceBaseline;
    QUrl destinationURL;
    // Standardised, without duplicates, ascending by their full string.
    QList<QUrl> assetDirectories;

    friend bool operator==(const MoveEntry& a, const MoveEntry& b);
};

// Where the move really takes the file, written just before it moves.
struct MoveLocation {
    MoveEntry attempt;
    QUrl actualSourceURL;
    QUrl actualDestinationURL;

    friend bool operator==(const MoveLocation& a, const MoveLocation& b);
};

// What was found after a move whose outcome could not be verified.
struct MoveFailureOutcome {
    MoveEntry attempt;
    QUrl actualSourceURL;
    QUrl actualDestinationURL;
    std::optional<Baseline> sourceObservedSnapshot;
    std::optional<Baseline> observedSnapshot;

    friend bool operator==(const MoveFailureOutcome& a, const MoveFailureOutcome& b);
};

// What a directory entry of the journal is.
enum class RecordKind {
    attempt,
    outcome,
    moveAttempt,
    moveLocation,
    moveOutcome,
    invalid,
    symbolicLink,
    directory,
    other
};
QByteArray recordKindRawValue(RecordKind kind);

// A piece of a record that the recovery manager can write out; in this order.
enum class ExportPart {
    record,
    attempted,
    observed,
    sourceObserved,
    sourceBaseline,
    destinationBaseline,
    previousBaseline
};
inline constexpr ExportPart allExportParts[] = {
    ExportPart::record,           ExportPart::attempted,      ExportPart::observed,
    ExportPart::sourceObserved,   ExportPart::sourceBaseline, ExportPart::destinationBaseline,
    ExportPart::previousBaseline,
};
QByteArray exportPartRawValue(ExportPart part);

// A file the pending-operations scan could not use, and why.
struct Issue {
    QByteArray fileName;
    JournalError reason;

    bool operator==(const Issue&) const = default;
};

struct Capacity {
    int fileCount = 0;
    qint64 byteCount = 0;
    int maximumFileCount = 0;
    qint64 maximumStorageBytes = 0;
    qint64 maximumRecordBytes = 0;

    bool operator==(const Capacity&) const = default;
};

// The bytes a record lets the user get back, with where they came from and were going.
struct RecoveryContent {
    QByteArray data;
    bool hasUTF8BOM = false;
    QString fallbackLineEnding;
    QUuid requestID;
    QUuid documentID;
    quint64 revision = 0;
    double createdAt = 0;
    QUrl sourceURL;
    QUrl destinationURL;

    friend bool operator==(const RecoveryContent& a, const RecoveryContent& b);
};

// One directory entry as the journal saw it, whatever it is. Names are the raw bytes of the file
// system, so an entry whose name is no UTF-8 is still listed and can be removed.
struct RecordSnapshot {
    QByteArray fileName;
    RecordKind kind = RecordKind::invalid;
    qint64 byteCount = 0;
    std::optional<Entry> entry;
    std::optional<FailureOutcome> outcome;
    std::optional<MoveEntry> moveEntry;
    std::optional<MoveLocation> moveLocation;
    std::optional<MoveFailureOutcome> moveOutcome;
    // Why the entry is no usable record; absent for a record that read well.
    std::optional<JournalError> issue;
    // From the name, in either letter case; filled for invalid entries too.
    std::optional<QUuid> requestID;
    FileIdentity directoryIdentity;
    FileIdentity fileIdentity;
    // Of the content as read (a link's target text); absent when it was not read.
    std::optional<QString> contentSHA256;

    // A regular file or a link whose content was read: the recovery manager may remove it.
    bool isRemovable() const;
    // The attempted bytes of a save or move, the save's entry taking precedence.
    std::optional<RecoveryContent> recoveryContent() const;
    // What the recovery manager may export, in ExportPart order; nothing unless removable.
    QList<ExportPart> exportParts() const;
    // Every file the record refers to, as recorded: an export must never land on one of them.
    QList<QUrl> referencedLocations() const;

    bool operator==(const RecordSnapshot&) const = default;
};

struct Inventory {
    QList<RecordSnapshot> records;
    Capacity capacity;

    bool operator==(const Inventory&) const = default;
};

// The saves and moves that never finished, reconciled with each other, and the files that could
// not be used.
struct PendingOperations {
    QList<Entry> attempts;
    QList<FailureOutcome> failures;
    QList<MoveEntry> moveAttempts;
    QList<MoveLocation> moveLocations;
    QList<MoveFailureOutcome> moveFailures;
    QList<Issue> issues;

    bool operator==(const PendingOperations&) const = default;
};

// ---- File names ----

inline constexpr QByteArrayView attemptSuffix = ".json";
inline constexpr QByteArrayView failureSuffix = ".failure.json";
inline constexpr QByteArrayView moveAttemptSuffix = ".move.json";
inline constexpr QByteArrayView moveLocationSuffix = ".move-location.json";
inline constexpr QByteArrayView moveFailureSuffix = ".move-failure.json";

// The UUID's canonical form: 36 upper-case characters 8-4-4-4-12.
QByteArray canonicalUuidString(const QUuid& uuid);
// ID + suffix.
QByteArray recordFileName(const QUuid& requestID, QByteArrayView suffix);
// The UUID of a name that is exactly its canonical form followed by the suffix; none otherwise.
std::optional<QUuid> canonicalRequestID(QByteArrayView fileName, QByteArrayView suffix);
// The UUID before the first matching record suffix, in either letter case; none when no suffix
// matches or the rest is no UUID.
std::optional<QUuid> requestIDFromFileName(QByteArrayView fileName);

// ---- Canonical encoding ----

// The record's own canonical JSON encoding (sorted keys, escaped slashes, Base64 data, dates as
// shortest round-trip seconds): the bytes its digest is taken over. Throws invalidRecord for a
// value that has no JSON form (a date that is not finite). For Baseline and every record type.
template <typename Record> QByteArray encodeRecord(const Record& value);

// sha256HexString of the SHA-256 of the record's encoding.
template <typename Record> QString recordDigest(const Record& value);

// The record file of a record: the envelope with format version 1 and the digest of the record's
// encoding, whose own encoding stands inside it. Its size is known before a byte is written, so
// that the capacity can be checked first, and its bytes are produced in pieces of about 256 KiB:
// a record of many megabytes is never held whole. The head, the members before the record's
// encoding, holds its digest and has a fixed size, so a file can be written body first while the
// digest is taken, and the head put in front of it last. The record must outlive the value.
class EncodingOutput;
class EncodedEnvelope final {
public:
    template <typename Record> explicit EncodedEnvelope(const Record& value);

    qint64 size() const { return m_size; }
    qint64 headSize() const { return m_headSize; }
    // The envelope's first members, with the digest of the record's encoding (one pass over it).
    QByteArray head() const;
    // Hands the bytes after the head to the sink in order; returns how many there were.
    qint64 writeBody(const ChunkObserver& sink) const;

    // Hands all bytes to the sink in order; returns how many there were (always size()).
    qint64 write(const ChunkObserver& sink) const;
    QByteArray bytes() const;

private:
    qint64 writeBodyTo(EncodingOutput& out) const;

    qint64 m_headSize = 0;
    QByteArray m_suffix;
    qint64 m_size = 0;
    std::function<void(EncodingOutput&)> m_writeRecord;
    std::function<QByteArray()> m_head;
};

// The record file in one piece.
template <typename Record> QByteArray encodeEnvelope(const Record& value)
{
    return EncodedEnvelope(value).bytes();
}

// An envelope as decoded, before its version, name, digest and invariants are checked.
template <typename Record> struct DecodedEnvelope {
    QString contentSHA256;
    qint64 formatVersion = 0;
    Record value;
};

// Decodes the envelope that carries the record type; unknown members are ignored and an optional
// member may be null. Anything that does not decode is invalidRecord.
template <typename Record> DecodedEnvelope<Record> decodeEnvelope(QByteArrayView bytes);

// From this size on, a record's digest is taken on a second thread beside the main pass over it:
// hashing a megabyte takes far longer than starting a thread. The second thread only hashes
// memory; every file system call stays on the caller's thread, in the same order as without it.
inline constexpr qint64 parallelDigestBytes = 1 << 20;

// An envelope as decoded, and whether contentSHA256 is the digest of the decoded record's encoding.
template <typename Record> struct VerifiedEnvelope {
    DecodedEnvelope<Record> envelope;
    bool digestMatches = false;
};

// decodeEnvelope, with the digest judged as recordDigest would judge it. A file in the form the
// journal writes holds the record's encoding itself between the envelope's fixed first and last
// members, so the digest of those bytes is taken on a second thread while the record decodes and
// is encoded again to prove them its encoding (its long Base64 members are decoded straight from
// their text, which only the encoder's exact form passes, and so stand for their own encoding);
// any other file is judged by its encoding alone.
template <typename Record> VerifiedEnvelope<Record> decodeVerifiedEnvelope(QByteArrayView bytes);

// Where the record's own encoding stands in a record file of `fileSize` bytes that has the written
// form: its offset and length, after the envelope's fixed first members and before its last one.
// The length is negative for a file too short for that form.
template <typename Record> std::pair<qsizetype, qsizetype> storedRecordSpan(qsizetype fileSize);

// decodeVerifiedEnvelope, given the SHA-256 of the bytes at storedRecordSpan (as sha256HexString),
// taken elsewhere, for example while the file was read. It is asked for once at most.
template <typename Record>
VerifiedEnvelope<Record> decodeVerifiedEnvelope(QByteArrayView bytes, const std::function<QString()>& storedDigest);

// ---- Invariants ----

// Each throws invalidRecord unless the record may be believed or written.
void validateEntry(const Entry& value);
void validateFailureOutcome(const FailureOutcome& value);
void validateMoveEntry(const MoveEntry& value);
void validateMoveLocation(const MoveLocation& value);
void validateMoveFailureOutcome(const MoveFailureOutcome& value);

} // namespace lumaroo::journal
