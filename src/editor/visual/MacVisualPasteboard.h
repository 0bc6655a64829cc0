#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QMimeData;

namespace lumaroo {

// What the visual editor recognises on a clipboard or in a drag: text (rich or plain), image data, and the image
// and media files it imports. Free functions of clipboard data; none keeps state or throws.
namespace MacVisualPasteboard {

// The clipboard formats by which content counts as rich text, and as plain text.
const QStringList& visualRichTextPasteboardTypes();
const QStringList& visualPlainTextPasteboardTypes();
// The formats Qt can read an image from, with PNG, TIFF and Qt's own image format.
QStringList imagePasteboardTypes();
// Whether the formats hold anything the visual editor can paste: text, an image or files.
bool pasteboardTypesIncludePasteableContent(const QStringList& formats);
// Whether the formats hold plain text of their own; QMimeData offers file URLs as text too, which does not count.
bool includesPlainText(const QStringList& formats);

// Whether a file's extension (any letter case) is one of the image or media extensions imported.
bool isImportableFile(const QUrl& url);
// The local file URLs with an importable extension, in clipboard order.
QList<QUrl> importableFileURLs(const QMimeData& pasteboard);
// The files of a file manager's drop or copy, which carries their paths as text too; none when the text says
// anything else, when any file is not importable, or when rich text or a PNG comes with them.
std::optional<QList<QUrl>> fileDropURLs(const QMimeData& pasteboard);
// The plain text when it is not empty.
std::optional<QString> pasteboardPlainString(const QMimeData& pasteboard);
// Whether the text, line by line, only names the files (by name, path or URL, encoded or not).
bool textOnlyNamesFiles(const QString& text, const QList<QUrl>& files);

} // namespace MacVisualPasteboard

} // namespace lumaroo
