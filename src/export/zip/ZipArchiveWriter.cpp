/*
 * Builds a ZIP archive of stored entries in one forward pass. Each addEntry checks the limits,
 * sends a local header and then the data through write, which feeds either the in-memory body or
 * the output, and afterwards queues a matching record in m_centralDirectory. finish puts the
 * queued records and the end record behind the data. The running m_bodySize serves as the offset
 * of the next local header and, at the end, of the central directory, so bytes written without
 * being counted there would shift the offsets that follow.
 */
#include "export/zip/ZipArchiveWriter.h"

#include "platform/localization/Localization.h"

#include <array>

namespace lumaroo {

namespace {

// Written low byte first, 0x04034B50 comes out as the bytes 50 4B 03 04, that is "PK" followed by
// 3 and 4.
constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
constexpr std::uint32_t endRecordSignature = 0x06054B50;
constexpr std::uint16_t versionTwoPointZero = 20;
constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t dosTimeMidnight = 0;
// The date packs day, month and years since 1980 from the low bits up: day 1 plus month 1 shifted
// left by 5 is 0x21, with year 0.
constexpr std::uint16_t dosDateFirstJanuary1980 = 0x0021;
// Both limits are the first value that no longer fits a field of that width, hence the comparisons
// with >= below.
constexpr qint64 fieldLimit32 = qint64(1) << 32;
constexpr qint64 fieldLimit16 = qint64(1) << 16;

// Built once, on first use, under the language's guard for function-local statics.
const std::array<std::uint32_t, 256>& crc32Table()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t index = 0; index < 256; ++index) {
            std::uint32_t value = index;
            for (int bit = 0; bit < 8; ++bit) {
                // Bits leave at the low end, so the polynomial is in its reflected form. Eight
                // rounds give the effect of one whole byte, which lets crc32Update replace them
                // with a single lookup.
                value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            }
            entries[index] = value;
        }
        return entries;
    }();
    return table;
}

// The fields both headers share from "version needed" through the name length.
void appendSharedFields(QByteArray& buffer, std::uint32_t crc, std::uint32_t size, std::uint16_t nameLength)
{
    zipAppendUInt16LE(versionTwoPointZero, buffer);
    zipAppendUInt16LE(0, buffer); // general-purpose flags
    zipAppendUInt16LE(storedMethod, buffer);
    zipAppendUInt16LE(dosTimeMidnight, buffer);
    zipAppendUInt16LE(dosDateFirstJanuary1980, buffer);
    zipAppendUInt32LE(crc, buffer);
    zipAppendUInt32LE(size, buffer); // compressed
    zipAppendUInt32LE(size, buffer); // uncompressed
    zipAppendUInt16LE(nameLength, buffer);
    zipAppendUInt16LE(0, buffer); // extra field length
}

} // namespace

ZipArchiveError::ZipArchiveError(Kind kind) : m_kind(kind) {}

QString ZipArchiveError::errorDescription() const
{
    // A changed source is no size problem, so it keeps its own text instead of the localized size
    // message.
    if (m_kind == Kind::entryChanged)
        return QString::fromUtf8(what());
    return localizedString(QString::fromLatin1(docxTooLargeKey));
}

const char* ZipArchiveError::what() const noexcept
{
    switch (m_kind) {
    case Kind::entryTooLarge:
        return "An archive entry is too large for a ZIP file without ZIP64.";
    case Kind::archiveTooLarge:
        return "The archive is too large for a ZIP file without ZIP64.";
    case Kind::nameTooLong:
        return "An archive entry name is too long for a ZIP file.";
    case Kind::tooManyEntries:
        return "The archive has too many entries for a ZIP file without ZIP64.";
    case Kind::entryChanged:
        return "A file changed while it was being copied into the archive.";
    }
    return "The archive exceeds a ZIP format limit.";
}

std::uint32_t crc32Update(std::uint32_t state, QByteArrayView piece)
{
    const std::array<std::uint32_t, 256>& table = crc32Table();
    for (const char byte : piece) {
        // The low byte of the state combined with the new byte picks the table entry. The final
        // inversion is left to crc32Finish, so the state can be carried into the next piece.
        state = table[(state ^ std::uint8_t(byte)) & 0xFF] ^ (state >> 8);
    }
    return state;
}

std::uint32_t crc32(QByteArrayView data)
{
    return crc32Finish(crc32Update(crc32Start, data));
}

void zipAppendUInt32LE(std::uint32_t value, QByteArray& buffer)
{
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char((value >> 24) & 0xFF)};
    buffer.append(bytes, 4);
}

void zipAppendUInt16LE(std::uint16_t value, QByteArray& buffer)
{
    const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
    buffer.append(bytes, 2);
}

void ZipArchiveWriter::checkEntry(qint64 bodySize, qint64 nameSize, qint64 dataSize, qint64 entryCount)
{
    // Counts the entry about to be added: with 65,534 present it becomes number 65,535 and still
    // fits the 16-bit count, while one more is refused.
    if (entryCount + 1 >= fieldLimit16) {
        throw ZipArchiveError(ZipArchiveError::Kind::tooManyEntries);
    }
    if (nameSize >= fieldLimit16) {
        throw ZipArchiveError(ZipArchiveError::Kind::nameTooLong);
    }
    if (dataSize >= fieldLimit32) {
        throw ZipArchiveError(ZipArchiveError::Kind::entryTooLarge);
    }
    // The body size so far is the offset of the new local header, which the central directory
    // stores in 32 bits.
    if (bodySize >= fieldLimit32) {
        throw ZipArchiveError(ZipArchiveError::Kind::archiveTooLarge);
    }
}

void ZipArchiveWriter::checkArchive(qint64 bodySize, qint64 centralDirectorySize)
{
    if (bodySize >= fieldLimit32 || centralDirectorySize >= fieldLimit32) {
        throw ZipArchiveError(ZipArchiveError::Kind::archiveTooLarge);
    }
}

ZipArchiveWriter::ZipArchiveWriter(Output output) : m_output(std::move(output)) {}

void ZipArchiveWriter::write(QByteArrayView bytes)
{
    if (m_output) {
        m_output(bytes);
    } else {
        m_body.append(bytes);
    }
    m_bodySize += bytes.size();
}

void ZipArchiveWriter::appendCentralRecord(const QByteArray& name, std::uint32_t crc, std::uint32_t size,
                                           std::uint32_t offset)
{
    zipAppendUInt32LE(centralHeaderSignature, m_centralDirectory);
    zipAppendUInt16LE(versionTwoPointZero, m_centralDirectory); // made by: MS-DOS host, 2.0
    appendSharedFields(m_centralDirectory, crc, size, std::uint16_t(name.size()));
    zipAppendUInt16LE(0, m_centralDirectory); // file comment length
    zipAppendUInt16LE(0, m_centralDirectory); // disk number start
    zipAppendUInt16LE(0, m_centralDirectory); // internal attributes
    zipAppendUInt32LE(0, m_centralDirectory); // external attributes
    zipAppendUInt32LE(offset, m_centralDirectory);
    m_centralDirectory.append(name);
}

void ZipArchiveWriter::addEntry(const QString& path, const QByteArray& data)
{
    addEntry(path, data.size(), crc32(data), [&data](const Output& output) { output(data); });
}

void ZipArchiveWriter::addEntry(const QString& path, qint64 size, std::uint32_t crc, const EntryData& data)
{
    const QByteArray name = path.toUtf8();
    // Has to run before the first byte is written: a refusal then leaves nothing to undo, and the
    // casts to 32 and 16 bits below lose nothing.
    checkEntry(m_bodySize, name.size(), size, m_entries.size());

    const auto offset = std::uint32_t(m_bodySize);
    const qint64 bodySizeBefore = m_bodySize;
    try {
        QByteArray header;
        zipAppendUInt32LE(localHeaderSignature, header);
        appendSharedFields(header, crc, std::uint32_t(size), std::uint16_t(name.size()));
        header.append(name);
        write(header);

        // The header is out before the data, so the data must be what it announced; a file that
        // changed in between would otherwise leave an archive that no reader accepts.
        qint64 written = 0;
        std::uint32_t state = crc32Start;
        data([&](QByteArrayView piece) {
            // Compared with what is still due before the piece goes out, so surplus bytes reach
            // neither the body nor the output.
            if (piece.size() > size - written)
                throw ZipArchiveError(ZipArchiveError::Kind::entryChanged);
            state = crc32Update(state, piece);
            write(piece);
            written += piece.size();
        });
        // Data that is too short, or of the right length but different content, shows only once
        // all of it has been read.
        if (written != size || crc32Finish(state) != crc)
            throw ZipArchiveError(ZipArchiveError::Kind::entryChanged);
    } catch (...) {
        // The in-memory body is cut back to where this entry began. Bytes already handed to an
        // output cannot be recalled; only the count is restored.
        if (!m_output)
            m_body.truncate(qsizetype(bodySizeBefore));
        m_bodySize = bodySizeBefore;
        throw;
    }

    // Recorded only after the data has been verified, so a failed entry does not appear in the
    // central directory.
    appendCentralRecord(name, crc, std::uint32_t(size), offset);
    m_entries.append({path, crc, std::uint32_t(size), std::uint32_t(size), offset});
}

QByteArray ZipArchiveWriter::finish() const
{
    checkArchive(m_bodySize, m_centralDirectory.size());
    QByteArray tail;
    // 22 bytes is the end record without a comment: 4 + 2 + 2 + 2 + 2 + 4 + 4 + 2.
    tail.reserve(m_centralDirectory.size() + 22);
    tail.append(m_centralDirectory);
    zipAppendUInt32LE(endRecordSignature, tail);
    zipAppendUInt16LE(0, tail); // this disk
    zipAppendUInt16LE(0, tail); // disk of the central directory
    zipAppendUInt16LE(std::uint16_t(m_entries.size()), tail);
    zipAppendUInt16LE(std::uint16_t(m_entries.size()), tail);
    zipAppendUInt32LE(std::uint32_t(m_centralDirectory.size()), tail);
    zipAppendUInt32LE(std::uint32_t(m_bodySize), tail);
    zipAppendUInt16LE(0, tail); // comment length
    if (m_output) {
        // The tail goes out on each call, so with an output finish belongs once, after the last
        // entry.
        m_output(tail);
        return {};
    }
    return m_body + tail;
}

} // namespace lumaroo
