#include "export/zip/ZipArchiveWriter.h"

#include "platform/localization/Localization.h"

#include <array>

namespace lumaroo {

namespace {

constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
constexpr std::uint32_t endRecordSignature = 0x06054B50;
constexpr std::uint16_t versionTwoPointZero = 20;
constexpr std::uint16_t storedMethod = 0;
constexpr std::uint16_t dosTimeMidnight = 0;
constexpr std::uint16_t dosDateFirstJanuary1980 = 0x0021;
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
    }
    return "The archive exceeds a ZIP format limit.";
}

std::uint32_t crc32(const QByteArray& data)
{
    const std::array<std::uint32_t, 256>& table = crc32Table();
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char byte : data) {
        reg = table[(reg ^ std::uint8_t(byte)) & 0xFF] ^ (reg >> 8);
    }
    return ~reg;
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
    if (entryCount + 1 >= fieldLimit16) {
        throw ZipArchiveError(ZipArchiveError::Kind::tooManyEntries);
    }
    if (nameSize >= fieldLimit16) {
        throw ZipArchiveError(ZipArchiveError::Kind::nameTooLong);
    }
    if (dataSize >= fieldLimit32) {
        throw ZipArchiveError(ZipArchiveError::Kind::entryTooLarge);
    }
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

void ZipArchiveWriter::addEntry(const QString& path, const QByteArray& data)
{
    const QByteArray name = path.toUtf8();
    checkEntry(m_body.size(), name.size(), data.size(), m_entries.size());

    const std::uint32_t crc = crc32(data);
    const auto size = std::uint32_t(data.size());
    const auto nameLength = std::uint16_t(name.size());
    const auto offset = std::uint32_t(m_body.size());

    zipAppendUInt32LE(localHeaderSignature, m_body);
    appendSharedFields(m_body, crc, size, nameLength);
    m_body.append(name);
    m_body.append(data);

    zipAppendUInt32LE(centralHeaderSignature, m_centralDirectory);
    zipAppendUInt16LE(versionTwoPointZero, m_centralDirectory); // made by: MS-DOS host, 2.0
    appendSharedFields(m_centralDirectory, crc, size, nameLength);
    zipAppendUInt16LE(0, m_centralDirectory); // file comment length
    zipAppendUInt16LE(0, m_centralDirectory); // disk number start
    zipAppendUInt16LE(0, m_centralDirectory); // internal attributes
    zipAppendUInt32LE(0, m_centralDirectory); // external attributes
    zipAppendUInt32LE(offset, m_centralDirectory);
    m_centralDirectory.append(name);

    m_entries.append({path, crc, size, size, offset});
}

QByteArray ZipArchiveWriter::finish() const
{
    checkArchive(m_body.size(), m_centralDirectory.size());
    QByteArray archive;
    archive.reserve(m_body.size() + m_centralDirectory.size() + 22);
    archive.append(m_body);
    archive.append(m_centralDirectory);
    zipAppendUInt32LE(endRecordSignature, archive);
    zipAppendUInt16LE(0, archive); // this disk
    zipAppendUInt16LE(0, archive); // disk of the central directory
    zipAppendUInt16LE(std::uint16_t(m_entries.size()), archive);
    zipAppendUInt16LE(std::uint16_t(m_entries.size()), archive);
    zipAppendUInt32LE(std::uint32_t(m_centralDirectory.size()), archive);
    zipAppendUInt32LE(std::uint32_t(m_body.size()), archive);
    zipAppendUInt16LE(0, archive); // comment length
    return archive;
}

} // namespace lumaroo
