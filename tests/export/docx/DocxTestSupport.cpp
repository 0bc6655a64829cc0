#include "export/docx/DocxTestSupport.h"

#include "platform/time/Clock.h"

#include <QBuffer>

namespace lumaroo::test {

namespace {

std::uint32_t readUInt32(const QByteArray& bytes, qsizetype offset)
{
    return std::uint32_t(std::uint8_t(bytes[offset])) | std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24;
}

std::uint16_t readUInt16(const QByteArray& bytes, qsizetype offset)
{
    return std::uint16_t(std::uint8_t(bytes[offset]) | std::uint8_t(bytes[offset + 1]) << 8);
}

template <typename Visit> void forEachEntry(const QByteArray& archive, Visit visit)
{
    const qsizetype end = archive.size() - 22;
    const std::uint16_t count = readUInt16(archive, end + 10);
    qsizetype record = readUInt32(archive, end + 16);
    for (int index = 0; index < count; ++index) {
        const std::uint32_t size = readUInt32(archive, record + 24);
        const std::uint16_t nameLength = readUInt16(archive, record + 28);
        const std::uint32_t offset = readUInt32(archive, record + 42);
        const QString name = QString::fromUtf8(archive.mid(record + 46, nameLength));
        const qsizetype dataStart = offset + 30 + readUInt16(archive, offset + 26);
        visit(name, archive.mid(dataStart, size));
        record += 46 + nameLength;
    }
}

} // namespace

QMap<QString, QByteArray> storedZipEntries(const QByteArray& archive)
{
    QMap<QString, QByteArray> entries;
    forEachEntry(archive, [&](const QString& name, const QByteArray& data) { entries.insert(name, data); });
    return entries;
}

QStringList storedZipEntryNames(const QByteArray& archive)
{
    QStringList names;
    forEachEntry(archive, [&](const QString& name, const QByteArray&) { names << name; });
    return names;
}

QString docxBody(const QString& markdown, const std::optional<QString>& directory)
{
    ManualClock clock;
    DocxDocumentBuilder builder(markdown, directory, clock);
    return builder.documentBodyXML();
}

QString styledRun(const QString& text, DocxRunStyle style, int size)
{
    return docxRunXML(text, style, size);
}

QString plainRun(const QString& text, int size)
{
    return docxRunXML(text, DocxRunStyle{}, size);
}

QString paragraph(const QString& runs, int spacingAfter)
{
    return DocxDocumentBuilder::paragraphXML(runs, spacingAfter);
}

QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace lumaroo::test
