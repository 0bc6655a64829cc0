/*
 * Wraps the exporter's own functions so that tests can compose expected XML from runs and
 * paragraphs instead of spelling it out. Pictures for the tests are encoded in memory.
 */
#include "export/docx/DocxTestSupport.h"

#include "platform/time/Clock.h"

#include <QBuffer>

namespace lumaroo::test {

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
    // QImage::save() needs a device that is already open for writing; the buffer then fills the
    // byte array directly.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace lumaroo::test
