#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QClipboard;
class QMimeData;
class QTextDocument;

namespace lumaroo {

// The source editor's clipboard routines, free functions of clipboard data that keep no state. Reading: rich
// paste turns HTML into Markdown; plain paste finds usable plain text among the plain types and encodings,
// repairs UTF-8 read as Latin-1 and passes over text that still looks garbled. Writing: copy and cut put the
// selected Markdown on the clipboard as plain text only.
//
// No reader of RTF exists here: the rich paste goes from HTML straight to the plain paste, and
// `markdownFromAttributedString` serves formatted text held in a QTextDocument.

// Line endings to LF ("\r\n", then "\r") and every U+0000 removed: what every reader and the writer apply.
QString normalizedPasteboardText(QString text);

// Markdown from the clipboard's HTML, or none when it holds none or nothing but white space converts.
std::optional<QString> markdownFromPasteboardRichText(const QMimeData& pasteboard);
// The first clean plain text candidate, else the plain text of the HTML, else the first garbled candidate.
std::optional<QString> readPlainTextFromPasteboard(const QMimeData& pasteboard);
// Clipboard data holding `text`, normalised, as "text/plain" and nothing else.
std::unique_ptr<QMimeData> markdownMimeData(const QString& text);
void writeMarkdownToPasteboard(const QString& text, QClipboard& clipboard);

// The clipboard's HTML, cut to its marked fragment when there is one.
std::optional<QString> readHTMLFromPasteboard(const QMimeData& pasteboard);
// The text between the fragment comments (in any letter case), or cut at a clipboard header's byte offsets,
// else the text unchanged.
QString extractHTMLFragment(const QString& html);
// The fragment named by the "StartFragment:"/"EndFragment:" UTF-8 byte offsets of a clipboard HTML header.
std::optional<QString> htmlFragmentByByteOffsets(const QString& html);
// The decimal number right after `key` (first occurrence, any letter case), or none.
std::optional<qint64> cfHTMLHeaderNumber(const QString& key, const QString& text);

// Markdown from formatted text: one line per paragraph, bold, italic, strike-through and links from each
// run's format, literal brackets and backslashes escaped except numbered citations outside links.
std::optional<QString> markdownFromAttributedString(const QTextDocument& document);
// The HTML of the clipboard imported as formatted text; its plain text with paragraphs as LF, or none.
std::optional<QString> plainTextFromPasteboardHTML(const QMimeData& pasteboard);
// HTML (UTF-8, or UTF-16 with a byte-order mark) imported as formatted text; read it with toRawText().
std::unique_ptr<QTextDocument> attributedStringFromHTMLData(const QByteArray& data);

// Whether a paste would find anything: Markdown from its HTML, plain text or an image.
bool pasteboardHasPastableContent(const QMimeData* pasteboard);
std::optional<QImage> imageFromPasteboard(const QMimeData& pasteboard);

bool looksGarbled(const QString& text);
// UTF-8 text that was read as Latin-1, read again as UTF-8; none when it is not that.
std::optional<QString> repairLatin1Mojibake(const QString& text);

} // namespace lumaroo
