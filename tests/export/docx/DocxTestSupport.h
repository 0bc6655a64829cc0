#pragma once

#include "export/docx/DocxDocumentBuilder.h"
#include "export/zip/StoredZipReader.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

#include <ostream>

// Failures show texts, not UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaroo::test {

// The body of a document built from `markdown`, with the builder kept for inspection.
QString docxBody(const QString& markdown, const std::optional<QString>& directory = std::nullopt);

// A plain run of the builder's default size, and the same with a style.
QString plainRun(const QString& text, int size = 24);
QString styledRun(const QString& text, DocxRunStyle style, int size = 24);
QString paragraph(const QString& runs, int spacingAfter = 120);

QByteArray encodedImage(const QImage& image, const char* format);

} // namespace lumaroo::test
