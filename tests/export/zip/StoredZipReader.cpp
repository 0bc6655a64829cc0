/*
 * Unpacks an archive of uncompressed entries into names and bytes. The two little-endian readers
 * fetch header fields, and one walk over the central directory feeds both public lookups through a
 * callback. The archive must be complete and end in a 22-byte end record, since offsets are
 * followed as read.
 */
#include "export/zip/StoredZipReader.h"

namespace lumaroo::test {

std::uint32_t readUInt32LE(const QByteArray& bytes, qsizetype offset)
{
    return std::uint32_t(std::uint8_t(bytes[offset])) | std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24;
}

std::uint16_t readUInt16LE(const QByteArray& bytes, qsizetype offset)
{
    return std::uint16_t(std::uint8_t(bytes[offset]) | std::uint8_t(bytes[offset + 1]) << 8);
}

namespace {

template <typename Visit> void forEachEntry(const QByteArray& archive, Visit visit)
{
    const qsizetype end = archive.size() - 22;
    const std::uint16_t count = readUInt16LE(archive, end + 10);
    qsizetype record = readUInt32LE(archive, end + 16);
    for (int index = 0; index < count; ++index) {
        const std::uint32_t size = readUInt32LE(archive, record + 24);
        const std::uint16_t nameLength = readUInt16LE(archive, record + 28);
        const std::uint32_t offset = readUInt32LE(archive, record + 42);
        const QString name = QString::fromUtf8(archive.mid(record + 46, nameLength));
        // The name follows 30 fixed header bytes: with a 5-byte name at offset 0, data starts at
        // 35. Extra fields are not counted, here or in the step to the next record.
        const qsizetype dataStart = offset + 30 + readUInt16LE(archive, offset + 26);
        visit(name, archive.mid(dataStart, size));
        record += 46 + nameLength;
    }
}

} // namespace

QMap<QString, QByteArray> storedZipEntries(const QByteArray& archive)
{
    QMap<QString, QByteArray> entries;
    // A repeated name keeps only its last data here, while the name list shows it twice.
    forEachEntry(archive, [&](const QString& name, const QByteArray& data) { entries.insert(name, data); });
    return entries;
}

QStringList storedZipEntryNames(const QByteArray& archive)
{
    QStringList names;
    forEachEntry(archive, [&](const QString& name, const QByteArray&) { names << name; });
    return names;
}

} // namespace lumaroo::test
