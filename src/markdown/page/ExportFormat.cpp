/*
 * Maps each export format to its fixed strings: raw value, title key, file extension, symbol and
 * dialog filter. The raw value is the base, since the reverse lookup and the title key are both
 * derived from it. Changing one therefore changes which identities are recognised and which
 * localised title is found. The functions keep no state.
 */
#include "markdown/page/ExportFormat.h"

namespace lumaroo {

QString exportFormatRawValue(ExportFormat format)
{
    switch (format) {
    case ExportFormat::html:
        return QStringLiteral("html");
    case ExportFormat::pdf:
        return QStringLiteral("pdf");
    case ExportFormat::longImage:
        return QStringLiteral("longImage");
    case ExportFormat::docx:
        return QStringLiteral("docx");
    }
    // Reached only for a value that is no declared enumerator, such as one cast from an integer.
    return QStringLiteral("html");
}

std::optional<ExportFormat> exportFormatFromRawValue(const QString& rawValue)
{
    // Searching through the forward mapping keeps both directions in step: "pdf" gives pdf, while
    // "PDF" gives nullopt.
    for (ExportFormat format : exportFormatAllCases) {
        if (exportFormatRawValue(format) == rawValue) {
            return format;
        }
    }
    return std::nullopt;
}

QString exportFormatTitleKey(ExportFormat format)
{
    return QStringLiteral("export.") + exportFormatRawValue(format);
}

QString exportFormatTitle(ExportFormat format, const std::function<QString(const QString&)>& lookup)
{
    return lookup(exportFormatTitleKey(format));
}

QString exportFormatFileExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::html:
        return QStringLiteral("html");
    case ExportFormat::pdf:
        return QStringLiteral("pdf");
    case ExportFormat::longImage:
        // The one extension that differs from its raw value, so the two functions cannot replace
        // each other.
        return QStringLiteral("png");
    case ExportFormat::docx:
        return QStringLiteral("docx");
    }
    return QStringLiteral("html");
}

QString exportFormatSymbolName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::html:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ExportFormat::pdf:
        return QStringLiteral("doc.richtext");
    case ExportFormat::longImage:
        return QStringLiteral("photo");
    case ExportFormat::docx:
        return QStringLiteral("doc.text");
    }
    return QStringLiteral("doc.text");
}

QStringList exportFormatContentTypes(ExportFormat format)
{
    switch (format) {
    case ExportFormat::html:
        return {QStringLiteral("HTML (*.html *.htm)")};
    case ExportFormat::pdf:
        return {QStringLiteral("PDF (*.pdf)")};
    case ExportFormat::longImage:
        return {QStringLiteral("PNG (*.png)")};
    case ExportFormat::docx:
        return {QStringLiteral("Word (*.docx)")};
    }
    return {QStringLiteral("* (*)")};
}

} // namespace lumaroo
