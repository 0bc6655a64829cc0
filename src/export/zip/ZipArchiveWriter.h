#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace lumaroo {

// An archive that would not fit the format's fixed field widths. No archive is produced: a value
// beyond its field is never written truncated or wrapped.
class ZipArchiveError final : public std::exception {
public:
    enum class Kind {
        entryTooLarge,   // one entry's data reaches 4 GiB
        archiveTooLarge, // a local header offset, the central directory's size or its offset reaches 4 GiB
        nameTooLong,     // an entry name of 64 KiB or more
        tooManyEntries,  // 65,536 entries or more
        entryChanged,    // an entry streamed in did not give the size and CRC-32 announced in its header
    };

    explicit ZipArchiveError(Kind kind);
    Kind kind() const { return m_kind; }
    // "error.docxTooLarge" for a format limit: the only archive this program writes is the DOCX package.
    QString errorDescription() const;
    const char* what() const noexcept override;
    bool operator==(const ZipArchiveError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline constexpr const char* docxTooLargeKey = "error.docxTooLarge";

// A minimal ZIP writer: every entry stored uncompressed, fixed MS-DOS date 1980-01-01 00:00, no extra
// fields, no ZIP64. The bytes are a pure function of the entries and their order. It keeps the archive
// in memory, or hands it to an output piece by piece as entries are added, so that an entry read from a
// file while it is written is never held whole.
class ZipArchiveWriter final {
public:
    struct Entry {
        QString path;
        std::uint32_t crc32 = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t offset = 0;

        bool operator==(const Entry&) const = default;
    };

    // Receives the archive's bytes in order; throws what writing them fails with.
    using Output = std::function<void(QByteArrayView bytes)>;
    // Hands an entry's data to the output it is given, in pieces.
    using EntryData = std::function<void(const Output& write)>;

    // Keeps the archive in memory; finish() returns it.
    ZipArchiveWriter() = default;
    // Writes the archive to `output` as it goes; finish() writes the central directory and end record.
    // After a thrown error what reached the output is no archive.
    explicit ZipArchiveWriter(Output output);

    // Throws ZipArchiveError when the entry would break a field limit; the writer is then unchanged.
    void addEntry(const QString& path, const QByteArray& data);
    // An entry whose size and CRC-32 are known before its data, which `data` then produces (the header
    // comes first). Data that does not match them throws ZipArchiveError::Kind::entryChanged.
    void addEntry(const QString& path, qint64 size, std::uint32_t crc, const EntryData& data);
    // Throws ZipArchiveError when the end record could not hold the totals. Kept in memory: the whole
    // archive. Written to an output: the rest of the archive goes there and the result is empty.
    QByteArray finish() const;

    const QList<Entry>& entries() const { return m_entries; }

    // The format's limits, exposed so that the guard can be tested with sizes rather than gigabytes.
    static void checkEntry(qint64 bodySize, qint64 nameSize, qint64 dataSize, qint64 entryCount);
    static void checkArchive(qint64 bodySize, qint64 centralDirectorySize);

private:
    void write(QByteArrayView bytes);
    void appendCentralRecord(const QByteArray& name, std::uint32_t crc, std::uint32_t size, std::uint32_t offset);

    Output m_output;
    QByteArray m_body; // only when kept in memory
    qint64 m_bodySize = 0;
    QByteArray m_centralDirectory;
    QList<Entry> m_entries;
};

// CRC-32 of ISO 3309 / ITU-T V.42 as ZIP uses it.
std::uint32_t crc32(QByteArrayView data);
// The CRC-32 of data that comes in pieces: start with crc32Start, feed every piece in order, and
// crc32Finish gives the same value as crc32 of all of them.
inline constexpr std::uint32_t crc32Start = 0xFFFFFFFFu;
std::uint32_t crc32Update(std::uint32_t state, QByteArrayView piece);
inline std::uint32_t crc32Finish(std::uint32_t state)
{
    return ~state;
}
void zipAppendUInt32LE(std::uint32_t value, QByteArray& buffer);
void zipAppendUInt16LE(std::uint16_t value, QByteArray& buffer);

} // namespace lumaroo
