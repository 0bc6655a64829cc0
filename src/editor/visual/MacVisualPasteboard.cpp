/*
 * Sorts clipboard and drag data by two kinds of evidence: the format names it offers and, for
 * files, the extensions of its URLs. The lists of text formats are shared by the quick format
 * checks and by fileDropURLs, so a change to one of them affects both. fileDropURLs is the
 * strictest path: it looks at the formats first, then at the files, and last compares the
 * accompanying text with the files' names and paths.
 */
#include "editor/visual/MacVisualPasteboard.h"

#include "document/buffer/LineBreaks.h"
#include "editor/source/MarkdownPasteboard.h"

#include <QDir>
#include <QImageReader>
#include <QMimeData>
#include <QSet>

#include <algorithm>

namespace lumaroo::MacVisualPasteboard {

namespace {

const QSet<QString>& importableExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("tiff"), QStringLiteral("heic"), QStringLiteral("mp4"),
        QStringLiteral("m4v"), QStringLiteral("mov"),  QStringLiteral("webm"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("wav"),  QStringLiteral("aac"),  QStringLiteral("flac"),
        QStringLiteral("ogg")};
    return extensions;
}

// The part after the last dot counts, in lower case: "clip.old.PNG" gives "png". A name without a
// dot, or a URL that ends in a slash, gives an empty string, which matches no importable
// extension.
QString extensionOf(const QUrl& url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QList<QUrl> localFileURLs(const QMimeData& pasteboard)
{
    QList<QUrl> files;
    for (const QUrl& url : pasteboard.urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

// Null characters at the ends go too, which QString::trimmed would keep, so a name with a
// terminating null still compares equal. Text made only of blanks gives an empty string.
QString trimmedName(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == QChar(0);
    };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QStringList& visualRichTextPasteboardTypes()
{
    static const QStringList types{QStringLiteral("text/html")};
    return types;
}

const QStringList& visualPlainTextPasteboardTypes()
{
    static const QStringList types{QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
                                   QStringLiteral("text/plain;charset=UTF-8"), QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("STRING"), QStringLiteral("TEXT")};
    return types;
}

QStringList imagePasteboardTypes()
{
    // The order matters to a caller that takes the first format present: PNG and TIFF lead, and
    // Qt's own image format comes last. The check in the loop keeps a type Qt also reports from
    // being listed twice.
    QStringList types{QStringLiteral("image/png"), QStringLiteral("image/tiff")};
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
        const QString name = QString::fromLatin1(type);
        if (!types.contains(name))
            types.append(name);
    }
    types.append(QStringLiteral("application/x-qt-image"));
    return types;
}

bool pasteboardTypesIncludePasteableContent(const QStringList& formats)
{
    if (formats.isEmpty())
        return false;
    const QStringList images = imagePasteboardTypes();
    for (const QString& format : formats) {
        // The prefix test admits plain text with a charset that the list does not name. A URI list
        // counts by its format alone, whatever its URLs point to.
        if (visualRichTextPasteboardTypes().contains(format) || visualPlainTextPasteboardTypes().contains(format) ||
            format.startsWith(QStringLiteral("text/plain")) || images.contains(format) ||
            format == QStringLiteral("text/uri-list"))
            return true;
    }
    return false;
}

bool includesPlainText(const QStringList& formats)
{
    return std::any_of(formats.cbegin(), formats.cend(), [](const QString& format) {
        return format.startsWith(QStringLiteral("text/plain")) || visualPlainTextPasteboardTypes().contains(format);
    });
}

bool isImportableFile(const QUrl& url)
{
    return importableExtensions().contains(extensionOf(url));
}

QList<QUrl> importableFileURLs(const QMimeData& pasteboard)
{
    QList<QUrl> files;
    for (const QUrl& url : localFileURLs(pasteboard)) {
        if (isImportableFile(url))
            files.append(url);
    }
    return files;
}

std::optional<QList<QUrl>> fileDropURLs(const QMimeData& pasteboard)
{
    const QStringList formats = pasteboard.formats();
    const auto hasAny = [&](const QStringList& types) {
        return std::any_of(types.cbegin(), types.cend(), [&](const QString& type) { return formats.contains(type); });
    };
    if (hasAny(visualRichTextPasteboardTypes()) || formats.contains(QStringLiteral("image/png")))
        return std::nullopt;
    if (!includesPlainText(formats))
        return std::nullopt;
    const QList<QUrl> files = localFileURLs(pasteboard);
    // all_of is true for an empty list, hence the separate test. One file that cannot be imported
    // rejects the whole drop.
    if (files.isEmpty() || !std::all_of(files.cbegin(), files.cend(), isImportableFile))
        return std::nullopt;
    std::optional<QString> text = pasteboardPlainString(pasteboard);
    if (!text)
        text = readPlainTextFromPasteboard(pasteboard);
    // A plain text format can be listed and still yield no text by either reader; then nothing
    // contradicts the files and they are accepted.
    if (!text)
        return files;
    if (textOnlyNamesFiles(*text, files))
        return files;
    return std::nullopt;
}

std::optional<QString> pasteboardPlainString(const QMimeData& pasteboard)
{
    // QMimeData::text() can build text from URLs alone, so the formats are asked first.
    if (!includesPlainText(pasteboard.formats()))
        return std::nullopt;
    QString text = pasteboard.text();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool textOnlyNamesFiles(const QString& text, const QList<QUrl>& files)
{
    // A file manager writes the paths as text, some as URLs (percent-encoded or not), some as plain paths.
    QSet<QString> names;
    for (const QUrl& url : files) {
        const QUrl clean = QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
        // Both the URL as given and its cleaned path are entered, so "/a/../b.png" is also known
        // as "/b.png". A space in a name is accepted both as it is and as %20.
        for (const QUrl& form : {url, clean}) {
            names.insert(trimmedName(form.fileName()));
            names.insert(trimmedName(form.path()));
            names.insert(trimmedName(form.toLocalFile()));
            names.insert(trimmedName(form.toString(QUrl::FullyEncoded)));
            names.insert(trimmedName(QUrl::fromPercentEncoding(form.toEncoded())));
        }
    }
    // A URL ending in a slash has an empty file name. Left in the set, it would make blank text
    // match as a whole below.
    names.remove(QString());
    const QString whole = trimmedName(text);
    // The whole text is tried before it is split, because a file name may itself contain a line
    // break.
    if (names.contains(whole))
        return true;
    int lines = 0;
    for (const QString& line : normalizedLineBreaks(whole).split(u'\n')) {
        const QString name = trimmedName(line);
        if (name.isEmpty())
            continue;
        // One line that names no file settles the answer. The reverse is not required: a file may
        // go unnamed or be named twice.
        if (!names.contains(name))
            return false;
        ++lines;
    }
    // Blank lines are not counted, so text without a single name gives false.
    return lines > 0;
}

} // namespace lumaroo::MacVisualPasteboard
