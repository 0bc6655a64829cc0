#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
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
    };

    explicit ZipArchiveError(Kind kind);
    Kind kind() const { return m_kind; }
    // "error.docxTooLarge": the only archive this program writes is the DOCX package.
    QString errorDescription() const;
    const char* what() const noexcept override;
    bool operator==(const ZipArchiveError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline constexpr const char* docxTooLargeKey = "error.docxTooLarge";

// A minimal in-memory ZIP writer: every entry stored uncompressed, fixed MS-DOS date 1980-01-01 00:00,
// no extra fields, no ZIP64. The bytes are a pure function of the entries and their order.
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

    // Throws ZipArchiveError when the entry would break a field limit; the writer is then unchanged.
    void addEntry(const QString& path, const QByteArray& data);
    // Throws ZipArchiveError when the end record could not hold the totals.
    QByteArray finish() const;

    const QList<Entry>& entries() const { return m_entries; }

    // The format's limits, exposed so that the guard can be tested with sizes rather than gigabytes.
    static void checkEntry(qint64 bodySize, qint64 nameSize, qint64 dataSize, qint64 entryCount);
    static void checkArchive(qint64 bodySize, qint64 centralDirectorySize);

private:
    QByteArray m_body;
    QByteArray m_centralDirectory;
    QList<Entry> m_entries;
};

// CRC-32 of ISO 3309 / ITU-T V.42 as ZIP uses it.
std::uint32_t crc32(const QByteArray& data);
void zipAppendUInt32LE(std::uint32_t value, QByteArray& buffer);
void zipAppendUInt16LE(std::uint16_t value, QByteArray& buffer);

} // namespace lumaroo
