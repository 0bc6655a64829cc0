/*
 * Reads Markdown or plain text out of clipboard data and writes text back as plain text. The rich
 * path decodes the HTML bytes strictly, cuts them to the marked fragment and hands them to the
 * HTML converter. The plain path walks through types and encodings until a candidate passes the
 * test for garbled text, and imports the HTML through a QTextDocument when none does. A separate
 * walk over a QTextDocument's blocks and fragments builds Markdown from character formats. Failure
 * is an empty optional throughout, which lets a caller move on to its next source. The functions
 * share no state but constants.
 */
#include "editor/source/MarkdownPasteboard.h"

#include "document/buffer/LineBreaks.h"
#include "document/buffer/TextReplacement.h"

#include "markdown/convert/HTMLToMarkdownConverter.h"
#include "markdown/render/MarkdownLinkNormalizer.h"
#include "markdown/syntax/MarkdownLinkDestination.h"
#include "platform/regex/RegularExpression.h"

#include <QClipboard>
#include <QMimeData>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFragment>
#include <QUuid>

#include <functional>

namespace lumaroo {

namespace {

const QString kHTMLType = QStringLiteral("text/html");
const QString kUTF8PlainType = QStringLiteral("text/plain;charset=utf-8");
// Each spelling with a charset is asked for as a type of its own. The bare type does not name its
// encoding, so the plain reader tries several for it.
const QString kUTF16PlainType = QStringLiteral("text/plain;charset=utf-16");
const QString kPlainType = QStringLiteral("text/plain");

// A decoding that fails on the first invalid sequence instead of putting replacement characters in its place.
std::optional<QString> decodeStrictly(const QByteArray& data, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding);
    // decode() returns a lazy object, and storing it in a QString is what runs the conversion.
    // With `auto` here the error flag below would be read before anything was decoded.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Folds an empty string into none, so that callers have one test for "nothing here" and go on to
// the next encoding or source.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    // LF, VT, FF and CR, then NEL and the Unicode line and paragraph separators. Spaces and tabs
    // are not among them.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Cuts line breaks from both ends and keeps spaces and inner breaks: "\n a\n" gives " a". In text
// of nothing but breaks the first loop runs to the end, the second does not start, and the result
// is empty.
QString trimmedOfNewlines(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isNewline(text[start]))
        ++start;
    while (end > start && isNewline(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// What a block of an imported document stands for in plain text: paragraph and frame boundaries as LF.
QString plainTextOfDocument(const QTextDocument& document)
{
    // The raw text keeps no-break spaces, which toPlainText() would turn into ordinary ones. In
    // exchange the separators have to be replaced by hand below.
    QString text = document.toRawText();
    for (QChar& c : text) {
        if (c.unicode() == 0x2029 || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            c = u'\n';
    }
    return text;
}

// Gives none for blank Markdown, so that a caller can fall back to another source instead of
// pasting nothing.
std::optional<QString> finishedMarkdown(const std::optional<QString>& markdown)
{
    if (!markdown || markdown->trimmed().isEmpty())
        return std::nullopt;
    return normalizedPasteboardText(*markdown).trimmed();
}

qsizetype graphemeCount(const QString& text)
{
    // Counts characters as a reader sees them: "e" followed by a combining accent is one. The
    // finder starts at 0 and returns -1 past the end, so each positive boundary closes one cluster
    // and empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// Formatted text to Markdown

struct LinkMarkers {
    QString start;
    QString end;

    // The marks enclose a link's label while a paragraph is put together. A new random nonce for
    // each call, between control characters, keeps pasted text from containing the same marks by
    // chance, which would make ordinary brackets pass for a link.
    static LinkMarkers make()
    {
        const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(u'-');
        const QChar control(0x0001);
        return {control + QStringLiteral("LUMAROO_RTF_LINK_START_") + nonce + control,
                control + QStringLiteral("LUMAROO_RTF_LINK_END_") + nonce + control};
    }
};

QString escapedRunText(const QString& text)
{
    // Backslashes go first. Done last, they would also double the ones just put before the
    // brackets: "[1]" must become "\[1\]", not "\\[1\\]".
    return replacingEvery(replacingEvery(replacingEvery(text, u"\\", u"\\\\"), u"[", u"\\["), u"]", u"\\]");
}

// A missing, blank or refused destination gives none. The run then keeps its text and loses only
// the link.
std::optional<QString> linkDestination(const QTextCharFormat& format)
{
    if (!format.isAnchor())
        return std::nullopt;
    const QString destination = format.anchorHref().trimmed();
    if (destination.isEmpty() || MarkdownLinkNormalizer::isUnsafeDestination(destination, false))
        return std::nullopt;
    return markdownLinkDestination(destination);
}

// Wraps one run from the inside out: bold, italic, strike-through, link. A bold, struck-out "x"
// becomes "~~**x**~~". Escaping comes before all of these, so the brackets added for a link stay
// unescaped.
QString runMarkdown(const QString& runText, const QTextCharFormat& format, const LinkMarkers& markers)
{
    QString text = escapedRunText(runText);
    if (text.isEmpty())
        return text;
    // Semi-bold counts as bold too, since its weight lies above Medium.
    if (format.fontWeight() > QFont::Medium)
        text = QStringLiteral("**") + text + QStringLiteral("**");
    if (format.fontItalic())
        text = u'*' + text + u'*';
    if (format.fontStrikeOut())
        text = QStringLiteral("~~") + text + QStringLiteral("~~");
    // The marks enclose the bracketed label, and the destination follows the closing mark.
    if (const std::optional<QString> destination = linkDestination(format))
        text = markers.start + u'[' + text + u']' + markers.end + u'(' + *destination + u')';
    return text;
}

// Only the first `contentLength` characters of the block are used. Fragments carry document
// positions, so they are clipped in those terms and turned back into offsets within the fragment.
QString paragraphMarkdown(const QTextBlock& block, qsizetype contentLength)
{
    const LinkMarkers markers = LinkMarkers::make();
    const qsizetype start = block.position();
    const qsizetype end = start + contentLength;
    QString accumulator;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const qsizetype from = std::max<qsizetype>(fragment.position(), start);
        // For a block at 10 with a content length of 5, a fragment covering 12 to 18 is cut at 15
        // and gives its first three characters.
        const qsizetype to = std::min<qsizetype>(fragment.position() + fragment.length(), end);
        if (to <= from)
            continue;
        const QString text = fragment.text().mid(from - fragment.position(), to - from);
        accumulator += runMarkdown(text, fragment.charFormat(), markers);
    }
    // Works on the joined paragraph, not on each run, because a bracket and its partner can stand
    // in runs of different format.
    return unescapeCitationBracketsOutsideMarkers(accumulator, markers.start, markers.end).trimmed();
}

} // namespace

QString normalizedPasteboardText(QString text)
{
    // Line breaks are converted before the zeros go, so a CR and an LF with a zero between them
    // count as two breaks.
    text = normalizedLineBreaks(text);
    text.remove(QChar(0));
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Rich paste

std::optional<QString> markdownFromPasteboardRichText(const QMimeData& pasteboard)
{
    if (const std::optional<QString> html = readHTMLFromPasteboard(pasteboard)) {
        // A conversion refused for its size falls through to the plain-text flavours, so the paste still lands.
        if (std::optional<QString> markdown = finishedMarkdown(convertHTMLToMarkdown(*html).markdown))
            return markdown;
    }
    // Formatted text in other forms (RTF, RTFD) has no reader here.
    return std::nullopt;
}

std::optional<QString> readHTMLFromPasteboard(const QMimeData& pasteboard)
{
    const QByteArray data = pasteboard.data(kHTMLType);
    if (data.isEmpty())
        return std::nullopt;
    // UTF-8 is tried first. The bytes FF and FE of a UTF-16 byte-order mark cannot occur in UTF-8,
    // so data that starts with one fails here and reaches the second attempt.
    if (const std::optional<QString> text = nonEmpty(decodeStrictly(data, QStringConverter::Utf8)))
        return extractHTMLFragment(*text);
    if (const std::optional<QString> text = nonEmpty(decodeStrictly(data, QStringConverter::Utf16)))
        return extractHTMLFragment(*text);
    return std::nullopt;
}

QString extractHTMLFragment(const QString& html)
{
    static const QString startMarker = QStringLiteral("<!--StartFragment-->");
    static const QString endMarker = QStringLiteral("<!--EndFragment-->");
    const qsizetype start = html.indexOf(startMarker, 0, Qt::CaseInsensitive);
    const qsizetype end = html.indexOf(endMarker, 0, Qt::CaseInsensitive);
    // The end mark must not begin before the start mark ends; directly after it, the fragment is
    // empty. The start mark has 20 characters, so marks at 100 and 130 give the 10 characters from
    // 120.
    if (start >= 0 && end >= 0 && end >= start + startMarker.size())
        return html.mid(start + startMarker.size(), end - start - startMarker.size());
    // Offsets are looked for only behind a clipboard header. A page that merely mentions
    // "StartFragment:" in its text is therefore not cut.
    if (html.startsWith(QStringLiteral("Version:"))) {
        if (std::optional<QString> fragment = htmlFragmentByByteOffsets(html))
            return *fragment;
    }
    return html;
}

std::optional<QString> htmlFragmentByByteOffsets(const QString& html)
{
    const std::optional<qint64> start = cfHTMLHeaderNumber(QStringLiteral("StartFragment:"), html);
    const std::optional<qint64> end = cfHTMLHeaderNumber(QStringLiteral("EndFragment:"), html);
    if (!start || !end || *start < 0 || *start >= *end)
        return std::nullopt;
    QStringEncoder encoder(QStringConverter::Utf8);
    // The offsets count UTF-8 bytes, not QString units, so the text is encoded again before
    // cutting. In "é<b>" the "<" is at unit 1 but at byte 2.
    const QByteArray bytes = encoder.encode(html);
    if (encoder.hasError() || bytes.size() < *end)
        return std::nullopt;
    // An offset inside a multi-byte character makes this decoding fail, and the caller then keeps
    // the whole text.
    return decodeStrictly(bytes.mid(*start, *end - *start), QStringConverter::Utf8);
}

std::optional<qint64> cfHTMLHeaderNumber(const QString& key, const QString& text)
{
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at + key.size();
    // Takes in more than the decimal digits on purpose: "12²" is collected whole and refused
    // below, where stopping at the "2" would have read it as 12. A sign is not a number character,
    // so "-1" leaves no digits and gives none.
    while (end < text.size() && text.at(end).isNumber())
        ++end;
    const QStringView digits = QStringView(text).mid(at + key.size(), end - at - key.size());
    if (digits.isEmpty())
        return std::nullopt;
    // Other numeric characters (superscripts, other scripts' digits) are no offset.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Leading zeros are accepted, so "0000000105" is 105. A number too large for 64 bits clears
    // `ok` and gives none.
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> markdownFromAttributedString(const QTextDocument& document)
{
    if (document.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const qsizetype contentLength = std::min<qsizetype>(text.size(), trimmedOfNewlines(text).size());
        // An empty block, or one of nothing but line separators, still adds an empty line, which
        // keeps the paragraphs around it apart.
        lines << (contentLength > 0 ? paragraphMarkdown(block, contentLength) : QString());
    }
    static const RegularExpression blankRuns = makeRegularExpression(QStringLiteral("\n{3,}"));
    // At most one blank line stays between paragraphs: "a", two empty lines and "b" join to
    // "a\n\n\nb" and end as "a\n\nb".
    const QString markdown = blankRuns.replaceAll(lines.join(u'\n'), u"\n\n").trimmed();
    if (markdown.isEmpty())
        return std::nullopt;
    return markdown;
}

// ---------------------------------------------------------------------------------------------------------
// Plain paste

std::unique_ptr<QTextDocument> attributedStringFromHTMLData(const QByteArray& data)
{
    // Browsers on X11 put their HTML on the clipboard as UTF-16; read as UTF-8 it would import as garbage.
    std::optional<QString> html = decodeStrictly(data, QStringConverter::Utf8);
    // UTF-16 needs its byte-order mark here, because without one almost any data of even length
    // would pass as UTF-16.
    if (!html && (data.startsWith("\xff\xfe") || data.startsWith("\xfe\xff")))
        html = decodeStrictly(data, QStringConverter::Utf16);
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    // When neither strict decoding succeeds, the bytes are read as UTF-8 with replacement
    // characters, so the import still has something to work on.
    document->setHtml(html.value_or(QString::fromUtf8(data)));
    return document;
}

std::optional<QString> plainTextFromPasteboardHTML(const QMimeData& pasteboard)
{
    if (!pasteboard.hasFormat(kHTMLType))
        return std::nullopt;
    const std::unique_ptr<QTextDocument> document = attributedStringFromHTMLData(pasteboard.data(kHTMLType));
    return nonEmpty(plainTextOfDocument(*document));
}

// Feeds candidates to `consider` in a fixed order and returns the first clean one. After that come
// the HTML's text and then the first garbled candidate. The result is none only if no source gave
// anything.
std::optional<QString> readPlainTextFromPasteboard(const QMimeData& pasteboard)
{
    std::optional<QString> fallback;
    // A clean candidate ends the search; a garbled one is kept as the last resort.
    const auto consider = [&fallback](QString candidate) -> std::optional<QString> {
        if (looksGarbled(candidate)) {
            // A repair is taken only if its result is clean; otherwise the candidate stays as it
            // was. "Ã©tÃ©" looks garbled, and its Latin-1 bytes read as UTF-8 give "été".
            if (const std::optional<QString> repaired = repairLatin1Mojibake(candidate);
                repaired && !looksGarbled(*repaired))
                candidate = *repaired;
        }
        candidate = normalizedPasteboardText(std::move(candidate));
        if (!looksGarbled(candidate))
            return candidate;
        if (!fallback)
            fallback = candidate;
        return std::nullopt;
    };

    // The string form of the UTF-8 type, as a reader that never fails would give it.
    if (const QByteArray data = pasteboard.data(kUTF8PlainType); !data.isEmpty()) {
        // Invalid bytes turn into U+FFFD, which marks the candidate as garbled. It can then serve
        // as the fallback but does not end the search.
        if (std::optional<QString> found = consider(QString::fromUtf8(data)))
            return found;
    }
    struct DataType {
        // Refers to the constants above, which outlive the list. A temporary string given here
        // would dangle.
        const QString& type;
        QList<QStringConverter::Encoding> encodings;
    };
    // UTF-8 comes before UTF-16 for the bare type because it rejects most foreign bytes, while
    // UTF-16 accepts nearly any pair. Plain Utf16 follows a byte-order mark or else the machine's
    // byte order, and the two fixed orders come after it.
    const QList<DataType> dataTypes = {
        {kUTF8PlainType, {QStringConverter::Utf8}},
        {kUTF16PlainType, {QStringConverter::Utf16, QStringConverter::Utf16LE, QStringConverter::Utf16BE}},
        {kPlainType,
         {QStringConverter::Utf8, QStringConverter::Utf16, QStringConverter::Utf16LE, QStringConverter::Utf16BE}},
    };
    for (const DataType& dataType : dataTypes) {
        const QByteArray data = pasteboard.data(dataType.type);
        if (data.isEmpty())
            continue;
        for (QStringConverter::Encoding encoding : dataType.encodings) {
            const std::optional<QString> decoded = nonEmpty(decodeStrictly(data, encoding));
            if (!decoded)
                continue;
            if (std::optional<QString> found = consider(*decoded))
                return found;
        }
    }
    // Importing HTML is costly, so it is done only when no clean candidate was found.
    if (const std::optional<QString> htmlText = plainTextFromPasteboardHTML(pasteboard))
        return normalizedPasteboardText(*htmlText);
    return fallback;
}

// ---------------------------------------------------------------------------------------------------------
// Copy, images and the tests of text

std::unique_ptr<QMimeData> markdownMimeData(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(kPlainType, normalizedPasteboardText(text).toUtf8());
    return data;
}

void writeMarkdownToPasteboard(const QString& text, QClipboard& clipboard)
{
    // The clipboard takes ownership of the data, hence the release.
    clipboard.setMimeData(markdownMimeData(text).release(), QClipboard::Clipboard);
}

std::optional<QImage> imageFromPasteboard(const QMimeData& pasteboard)
{
    if (!pasteboard.hasImage())
        return std::nullopt;
    QImage image = qvariant_cast<QImage>(pasteboard.imageData());
    // An image can be announced and still fail to convert, which leaves a null image; that counts
    // as none.
    if (image.isNull())
        return std::nullopt;
    return image;
}

bool pasteboardHasPastableContent(const QMimeData* pasteboard)
{
    if (!pasteboard)
        return false;
    // Runs the readers themselves instead of looking at the offered types, so the answer agrees
    // with what they would deliver. It costs as much as reading, up to the first one that finds
    // something.
    return markdownFromPasteboardRichText(*pasteboard) || readPlainTextFromPasteboard(*pasteboard) ||
           imageFromPasteboard(*pasteboard);
}

// Guesses whether text was decoded with the wrong encoding. A replacement character is proof
// enough; otherwise accented Latin letters must be unusually dense and include a telltale one.
bool looksGarbled(const QString& text)
{
    if (text.isEmpty())
        return false;
    if (text.contains(QChar(0xFFFD)))
        return true;
    qsizetype scalars = 0;
    qsizetype latinSupplement = 0;
    qsizetype telltales = 0;
    static const QString telltaleCharacters = QStringLiteral("\u00C3\u00C2\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9");
    for (char32_t scalar : QStringView(text).toUcs4()) {
        // One Chinese character in this range settles the text as clean, whatever was counted
        // before it.
        if (scalar >= 0x4E00 && scalar <= 0x9FFF)
            return false;
        ++scalars;
        if (scalar >= 0xC0 && scalar <= 0xFF) {
            ++latinSupplement;
            if (telltaleCharacters.contains(QChar(char16_t(scalar))))
                ++telltales;
        }
    }
    // Short text and text with a single accented letter are spared, since a density says nothing
    // about them.
    if (graphemeCount(text) < 4 || latinSupplement < 2)
        return false;
    // "Ã©tÃ©" has five scalars, of which the two "Ã" lie in the range and are telltales: 2 / 5 =
    // 0.4, above the limit.
    return double(latinSupplement) / double(std::max<qsizetype>(scalars, 1)) > 0.18 && telltales > 0;
}

std::optional<QString> repairLatin1Mojibake(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        // A character above 0xFF cannot have come from a Latin-1 byte, so the text is no such
        // misreading.
        if (c.unicode() > 0xFF)
            return std::nullopt;
        bytes.append(char(c.unicode()));
    }
    return decodeStrictly(bytes, QStringConverter::Utf8);
}

} // namespace lumaroo
