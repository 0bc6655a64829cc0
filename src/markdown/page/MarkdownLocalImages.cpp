/*
 * Finds the local images that rendered HTML names and either embeds them as data: URIs or copies
 * them into a private temporary folder; it also reads single images for the page schemes. Both
 * routes scan the HTML with imageElements, resolve each source to a file URL, read the file with
 * readRegularFile and let recogniseImage judge its bytes. The new sources are collected by element
 * index and written in one pass by replaceSources, so elements and replacements must belong to the
 * same HTML string. Inlining lists the images it could not embed and carries on, while staging
 * gives up at the first unreadable one. A staging folder belongs to the caller until
 * removeLocalImageStaging is called.
 */
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/page/MarkdownLocalImageFile.h"

#include "markdown/page/ExportTemplate.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/syntax/MarkdownRegexCache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::MarkdownRenderer {

namespace {

// Group 2 is the source value, the only group the code uses. The whitespace before src keeps
// data-src from matching, the value must stand in double quotes, and an empty src="" does not
// match. Letter case is handled by the option imageElements passes.
const QString imagePattern = QStringLiteral("<img([^>]*)\\ssrc=\"([^\"]+)\"([^>]*)>");
// Used both to name a staging folder and to recognise one before deletion. If the two uses drifted
// apart, removeStagingFolder would quietly delete nothing.
const QString stagingPrefix = QStringLiteral("LumarooExportStaging-");

// Decoding an image only to prove it is one never needs more pixels than this.
constexpr int proofDecodeEdge = 64;
// Images whose full decode would exceed Qt's allocation limit are proven by their header alone.
constexpr qint64 proofDecodeMaximumPixels = 48'000'000;
// Clipboard copies may shrink a large TIFF, BMP or HEIC by converting it, so those are read past the
// remaining budget, but never beyond this.
constexpr qint64 convertibleReadLimit = pageImageReadLimit;

using ReadFailure = LocalImageReadFailure;
using ImageFile = LocalImageFile;

// ---- Sources and paths -------------------------------------------------------------------------

bool startsWithRemoteOrDataScheme(const QString& trimmedSource)
{
    const QString lower = trimmedSource.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
           lower.startsWith(QLatin1String("data:"));
}

// Gives 0 to 15 for a hex digit of either case, for example 'f' as 102 - 97 + 10 = 15, and -1 for
// anything else, which percentDecoded takes as a malformed escape.
int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - '0';
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - 'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - 'A' + 10;
    }
    return -1;
}

// Percent-decoding that fails, like the platform's, on a malformed escape or bytes that are not UTF-8.
std::optional<QString> percentDecoded(const QString& text)
{
    // Without a percent sign there is nothing to decode, and the caller can tell by comparing the
    // result with its input.
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }
    // Escapes are gathered as bytes and turned into text only at the end, because one character
    // may span several of them: "%C3%A9" is two bytes but a single "é".
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype index = 0; index < utf8.size(); ++index) {
        if (utf8[index] != '%') {
            bytes.append(utf8[index]);
            continue;
        }
        // Both digits must lie inside the text: in "%4" the size is 2 and index + 2 is 2, so the
        // escape is cut short and the whole decode fails.
        if (index + 2 >= utf8.size()) {
            return std::nullopt;
        }
        const int high = hexValue(QLatin1Char(utf8[index + 1]));
        const int low = hexValue(QLatin1Char(utf8[index + 2]));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%20" this is 2 * 16 + 0 = 32, a space. The index then skips the two digits, and the
        // loop's own step moves past the last of them.
        bytes.append(char(high * 16 + low));
        index += 2;
    }
    // Stateless makes an incomplete sequence at the end of the bytes an error; otherwise the
    // decoder would hold it back for a next call that does not come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// The text after the last dot, so "photo.old.PNG" gives "png"; a name without a dot gives an empty
// string.
QString lowerExtension(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

bool pathExists(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

// The cleaning works on the text alone and does not resolve links: "/a/b/../c.png" becomes
// "/a/c.png". Building the URL from a local path also keeps "#", "?" and "%" as parts of the file
// name instead of URL syntax.
QUrl standardisedFileURL(const QString& path)
{
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

// The local path of a resolved image URL; none for a file URL that names another host, which Linux
// would otherwise read as a path starting with that host's name.
std::optional<QString> localPath(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return url.path();
}

// ---- Reading hostile files -----------------------------------------------------------------------

std::variant<QByteArray, ReadFailure> readRegularFile(const QString& path, qint64 limit)
{
    // O_NONBLOCK lets the open of a FIFO return at once, O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return errno == EACCES || errno == EPERM ? ReadFailure::permissionDenied : ReadFailure::unreadable;
    }
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the path is replaced in between.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return ReadFailure::unreadable;
    }
    if (status.st_size > limit) {
        ::close(descriptor);
        return ReadFailure::overBudget;
    }
    // The size is fixed here, so a file that grows during the read still yields no more than the
    // checked number of bytes. An empty file gives an empty array, which is not a failure at this
    // level.
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        // A read may return fewer bytes than asked for, so each round continues at `filled` until
        // the buffer is full.
        const ssize_t count = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // Kept before the close, which may itself change errno.
            const int error = errno;
            ::close(descriptor);
            return error == EACCES || error == EPERM ? ReadFailure::permissionDenied : ReadFailure::unreadable;
        }
        if (count == 0) {
            break; // the file shrank while we read; what is there is judged as it is
        }
        filled += count;
    }
    ::close(descriptor);
    // The buffer was not initialised, so the part that was never filled must be cut off before it
    // is handed out.
    bytes.truncate(filled);
    return bytes;
}

namespace {

// ---- Recognising images --------------------------------------------------------------------------

QString typeIdentifierForQtFormat(const QByteArray& format)
{
    static const QHash<QByteArray, QString> table{
        {"png", QStringLiteral("public.png")},
        {"jpeg", QStringLiteral("public.jpeg")},
        {"jpg", QStringLiteral("public.jpeg")},
        {"gif", QStringLiteral("public.gif")},
        {"webp", QStringLiteral("org.webmproject.webp")},
        {"tiff", QStringLiteral("public.tiff")},
        {"tif", QStringLiteral("public.tiff")},
        {"bmp", QStringLiteral("com.microsoft.bmp")},
        {"ico", QStringLiteral("com.microsoft.ico")},
    };
    return table.value(format);
}

// Gives an empty string for an identifier the table lacks, including the empty one of an SVG;
// recogniseImage then falls back to the file extension.
QString mimeTypeForTypeIdentifier(const QString& typeIdentifier)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("public.png"), QStringLiteral("image/png")},
        {QStringLiteral("public.jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("public.gif"), QStringLiteral("image/gif")},
        {QStringLiteral("org.webmproject.webp"), QStringLiteral("image/webp")},
        {QStringLiteral("public.tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("com.microsoft.bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("public.heic"), QStringLiteral("image/heic")},
        {QStringLiteral("public.heif"), QStringLiteral("image/heif")},
    };
    return table.value(typeIdentifier);
}

// Expects the extension in lower case, as lowerExtension gives it. An extension not named here
// gets image/png.
QString mimeTypeForExtension(const QString& extension)
{
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")) {
        return QStringLiteral("image/jpeg");
    }
    if (extension == QLatin1String("gif")) {
        return QStringLiteral("image/gif");
    }
    if (extension == QLatin1String("webp")) {
        return QStringLiteral("image/webp");
    }
    if (extension == QLatin1String("svg")) {
        return QStringLiteral("image/svg+xml");
    }
    return QStringLiteral("image/png");
}

// HEIC and HEIF have no decoder here; their ISO media "ftyp" box names the brand.
QString heifTypeIdentifier(const QByteArray& bytes)
{
    // The box type sits at bytes 4 to 7 and the major brand at 8 to 11, so 12 bytes are the least
    // that can be judged. The compatible brands that follow are not consulted.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp") {
        return {};
    }
    const QByteArray brand = bytes.mid(8, 4);
    if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
        brand == "heis" || brand == "hevm" || brand == "hevs") {
        return QStringLiteral("public.heic");
    }
    if (brand == "mif1" || brand == "msf1") {
        return QStringLiteral("public.heif");
    }
    return {};
}

// Well-formed XML whose root element is <svg>.
bool isSvgDocument(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    bool sawRoot = false;
    // The loop runs on after the root has been found, so that an error further down, such as an
    // unclosed element, still refuses the document. A parse error also makes atEnd true, which
    // ends the loop.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && !sawRoot) {
            if (xml.name() != QLatin1String("svg")) {
                return false;
            }
            sawRoot = true;
        }
    }
    return sawRoot && !xml.hasError();
}

// The Qt format that decodes these bytes, when it is one a page can show; empty otherwise. The image
// is actually decoded (at a small size), so bytes that merely start like an image are refused.
QByteArray decodableImageFormat(const QByteArray& bytes)
{
    // SVG is left out on purpose even if Qt could draw it: it has to pass the extension and root
    // element checks in recogniseImage instead.
    static const QList<QByteArray> pageFormats{"png", "jpeg", "gif", "webp", "tiff", "bmp", "ico"};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content decides the format, so a JPEG named "photo.png" is still recognised as a JPEG.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (!pageFormats.contains(format) || !reader.canRead()) {
        return {};
    }
    const QSize size = reader.size();
    // The cast comes before the multiplication so that large dimensions cannot overflow an int. An
    // image of 8000 x 6000 is exactly 48,000,000 pixels and is still decoded; 8001 x 6000 passes
    // on its header.
    if (size.isValid() && qint64(size.width()) * size.height() > proofDecodeMaximumPixels) {
        return format; // its decoder has read a sound header; a full decode would only exhaust memory
    }
    if (size.isValid() && (size.width() > proofDecodeEdge || size.height() > proofDecodeEdge)) {
        // An image of 1280 x 640 is decoded at 64 x 32. One of 6400 x 10 would scale to a height
        // of 0, an empty size, so each side is raised to at least 1.
        reader.setScaledSize(size.scaled(proofDecodeEdge, proofDecodeEdge, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    return reader.read().isNull() ? QByteArray() : format;
}

} // namespace

// The bytes are tried as a bitmap, then as HEIC or HEIF, and last as SVG, the only kind for which
// the extension decides acceptance. An SVG leaves typeIdentifier empty.
std::optional<ImageFile> recogniseImage(QByteArray bytes, const QString& path)
{
    const QString extension = lowerExtension(path);
    ImageFile image;
    if (const QByteArray format = decodableImageFormat(bytes); !format.isEmpty()) {
        image.typeIdentifier = typeIdentifierForQtFormat(format);
    } else if (const QString heif = heifTypeIdentifier(bytes); !heif.isEmpty()) {
        image.typeIdentifier = heif;
    } else if (extension != QLatin1String("svg") || !isSvgDocument(bytes)) {
        return std::nullopt;
    }
    // The type found in the bytes comes first, so a PNG named "a.jpg" is served as image/png; the
    // extension is only asked when the identifier has no entry.
    image.mimeType = mimeTypeForTypeIdentifier(image.typeIdentifier);
    if (image.mimeType.isEmpty()) {
        image.mimeType = mimeTypeForExtension(extension);
    }
    // Moved last, because the checks above still read the bytes.
    image.bytes = std::move(bytes);
    return image;
}

// Every reason for failure ends as no value here; a caller that must tell a missing permission
// from a broken file uses readRegularFile itself.
std::optional<ImageFile> readPageImage(const QString& path)
{
    std::variant<QByteArray, ReadFailure> read = readRegularFile(path, pageImageReadLimit);
    if (auto* bytes = std::get_if<QByteArray>(&read)) {
        return recogniseImage(std::move(*bytes), path);
    }
    return std::nullopt;
}

// `done` also runs when the read failed, with an empty optional, but not at all once the receiver
// is gone. A caller must therefore not rely on it to release anything that outlives the receiver.
void readPageImageInBackground(const QString& path, QObject* receiver,
                               std::function<void(std::optional<ImageFile>)> done)
{
    QThreadPool::globalInstance()->start([path, target = QPointer<QObject>(receiver), done = std::move(done)] {
        std::optional<ImageFile> image = readPageImage(path);
        // The application object outlives every receiver; whether the receiver still exists is asked
        // on the main thread, where it is deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, image = std::move(image)]() mutable {
                // Checked in the same main-thread call that runs `done`, so a receiver deleted on
                // that thread cannot vanish between the two.
                if (target) {
                    done(std::move(image));
                }
            },
            Qt::QueuedConnection);
    });
}

// Only the scheme, path and query are carried over; a host or fragment in the file URL is dropped.
// The query is passed on in its encoded form, so an escaped "&" inside a value does not turn into
// a separator.
QUrl pageSchemeImageURL(const char* scheme, const QUrl& fileURL)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setPath(fileURL.path());
    if (fileURL.hasQuery()) {
        url.setQuery(fileURL.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

namespace {

QString dataURI(const QString& mimeType, const QByteArray& bytes)
{
    const QByteArray base64 = bytes.toBase64();
    QString uri;
    // "data:" and ";base64," take 13 characters, so 16 covers them and the text is built without
    // reallocating, which matters for images of many megabytes.
    uri.reserve(16 + mimeType.size() + base64.size());
    uri.append(QLatin1String("data:"));
    uri.append(mimeType);
    uri.append(QLatin1String(";base64,"));
    uri.append(QLatin1String(base64));
    return uri;
}

bool isClipboardConvertedType(const QString& typeIdentifier)
{
    return typeIdentifier == QLatin1String("public.heic") || typeIdentifier == QLatin1String("public.heif") ||
           typeIdentifier == QLatin1String("public.tiff") || typeIdentifier == QLatin1String("com.microsoft.bmp");
}

// Pasting targets read PNG and JPEG only: an opaque image becomes JPEG, one with alpha PNG.
bool convertForClipboard(ImageFile& image)
{
    // Decodes at full size, unlike the small proof decode, since this result is what gets pasted.
    // Only the first image in the file is read, so a TIFF of several pages keeps its first page.
    QBuffer input;
    input.setData(image.bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setDecideFormatFromContent(true);
    const QImage decoded = reader.read();
    if (decoded.isNull()) {
        return false;
    }
    // This asks whether the pixel format has an alpha channel, not whether any pixel is
    // transparent, so a fully opaque picture stored with alpha becomes a PNG.
    const bool opaque = !decoded.hasAlphaChannel();
    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, opaque ? "jpeg" : "png");
    if (!writer.write(decoded)) {
        return false;
    }
    // The image is changed only after the encoding succeeded, and bytes, identifier and MIME type
    // change together so that the data: URI names what it holds.
    image.bytes = encoded;
    image.typeIdentifier = opaque ? QStringLiteral("public.jpeg") : QStringLiteral("public.png");
    image.mimeType = opaque ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
    return true;
}

// ---- Finding image elements ----------------------------------------------------------------------

struct ImageElement {
    // Offsets into the HTML that was scanned, covering the value without its quotes. They mean
    // nothing for any other string, not even the same page after a replacement.
    RegularExpressionRange sourceRange; // the raw attribute value
    QString decodedSource;
};

// Image elements in document order, leaving out every one that touches a script element.
QList<ImageElement> imageElements(const QString& html)
{
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    const std::optional<RegularExpression> expression = RegexCache::shared().regex(imagePattern, options);
    if (!expression) {
        return {};
    }
    QList<RegularExpressionMatch> matches;
    try {
        matches = expression->allMatches(html);
    } catch (const RegularExpressionError&) {
        return {}; // a page the engine cannot scan keeps its sources rather than half of them
    }
    if (matches.isEmpty()) {
        return {}; // the page's scripts (Mermaid alone is 2.7 MB) need no scan when there is no image
    }
    const QList<RegularExpressionRange> scripts = scriptElementRanges(html);
    QList<ImageElement> elements;
    for (const RegularExpressionMatch& match : matches) {
        const bool insideScript =
            std::any_of(scripts.begin(), scripts.end(), [&](const RegularExpressionRange& script) {
                // Ranges include their start but not their end. An image at 10 to 50 and a script
                // at 50 to 90 only touch at the border: 50 < 50 is false, so the image is kept.
                return match.start() < script.end() && script.start < match.end();
            });
        if (!insideScript) {
            // The range stays on the raw text for the replacement, while the decoded copy is used
            // to find the file: "a&amp;b.png" in the page names the file "a&b.png".
            elements.append({match.range(2), decodeBasicEntities(match.captured(html, 2))});
        }
    }
    return elements;
}

// Writes the HTML once with every chosen source replaced; replacements are keyed by element index.
QString replaceSources(const QString& html, const QList<ImageElement>& elements,
                       const QHash<int, QString>& replacements)
{
    if (replacements.isEmpty()) {
        return html;
    }
    QString result;
    qsizetype reserve = html.size();
    for (const QString& replacement : replacements) {
        reserve += replacement.size();
    }
    result.reserve(reserve);
    qsizetype position = 0;
    for (int index = 0; index < elements.size(); ++index) {
        const auto replacement = replacements.constFind(index);
        if (replacement == replacements.constEnd()) {
            continue;
        }
        const RegularExpressionRange& range = elements[index].sourceRange;
        // Copies the text between the last replaced value and this one. In <img src="a.png"> the
        // value spans 10 to 15, so characters 0 to 9 are copied, the replacement follows, and
        // copying resumes at 15 with the closing quote.
        result.append(QStringView(html).mid(position, range.start - position));
        result.append(*replacement);
        position = range.end();
    }
    result.append(QStringView(html).mid(position));
    return result;
}

// ---- Staging ---------------------------------------------------------------------------------------

void removeStagingFolder(const QString& folder)
{
    // A recursive delete deserves a second look at its target: a folder whose name lacks the
    // staging prefix is left untouched.
    if (QFileInfo(folder).fileName().startsWith(stagingPrefix)) {
        QDir(folder).removeRecursively(); // removes links themselves, never what they point at
    }
}

QString createPrivateStagingFolder()
{
    const QString folder =
        QDir(QDir::tempPath()).filePath(stagingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mkdir fails when the name already exists, so a folder that someone else made is never taken
    // over, and mode 0700 keeps other users out.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        throw LocalImageStagingError(folder, errno);
    }
    return folder;
}

void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    // O_EXCL insists on a new file, so nothing already at the path, a link included, is written
    // through or overwritten. Mode 0600 lets only the owner read the copy.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw LocalImageStagingError(path, errno);
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(descriptor);
            throw LocalImageStagingError(path, error);
        }
        // A write may accept only part of the data, so the next round continues after the bytes
        // already taken.
        written += count;
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // write.
    if (::close(descriptor) != 0) {
        throw LocalImageStagingError(path, errno);
    }
}

// Picks the name only; the bytes are not converted. "photo.JPG" is staged with jpg, while
// "scan.tiff" and a name without an extension get png.
QString stagedExtension(const QString& path)
{
    static const QStringList kept{QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                  QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("svg")};
    const QString extension = lowerExtension(path);
    return kept.contains(extension) ? extension : QStringLiteral("png");
}

} // namespace

// The message is built from m_path because `path` has already been moved from. Members are
// initialised in the order of their declaration, so m_path must be declared before m_what.
LocalImageStagingError::LocalImageStagingError(QString path, int errorNumber)
    : m_path(std::move(path)), m_errorNumber(errorNumber),
      m_what(QStringLiteral("Cannot write the image staging file %1: %2")
                 .arg(m_path, QString::fromLocal8Bit(std::strerror(errorNumber)))
                 .toStdString())
{
}

// Judged by the text alone, without looking for a file. A true result therefore does not promise
// that resolveLocalImageURL finds a URL: a relative source without a base directory counts as
// local but resolves to none.
bool isLocalImageSource(const QString& source)
{
    const QString trimmed = source.trimmed();
    return !trimmed.isEmpty() && !startsWithRemoteOrDataScheme(trimmed);
}

// Turns a source into a file URL but does not promise that the file exists; a missing one shows up
// when it is read. No value comes back for empty, remote and data: sources, invalid file URLs, and
// relative sources without a base directory.
std::optional<QUrl> resolveLocalImageURL(const QString& source, const std::optional<QString>& baseDirectory)
{
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty() || startsWithRemoteOrDataScheme(trimmed)) {
        return std::nullopt;
    }
    if (trimmed.toLower().startsWith(QLatin1String("file://"))) {
        const QUrl url(trimmed, QUrl::StrictMode);
        return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
    }
    if (trimmed.startsWith(QLatin1Char('/'))) {
        // The path as written wins when it exists, so a file really named "/tmp/a%20b.png" is
        // found. Otherwise the decoded form is used, or the text itself when its escapes are
        // malformed.
        const QString path = pathExists(trimmed) ? trimmed : percentDecoded(trimmed).value_or(trimmed);
        return standardisedFileURL(path);
    }
    if (!baseDirectory) {
        return std::nullopt;
    }
    const QString asWritten = *baseDirectory + QLatin1Char('/') + trimmed;
    const std::optional<QString> decoded = percentDecoded(trimmed);
    // With no escapes, or malformed ones, there is just one reading of the name and no need to ask
    // the file system.
    if (!decoded || *decoded == trimmed) {
        return standardisedFileURL(asWritten);
    }
    const QString decodedPath = *baseDirectory + QLatin1Char('/') + *decoded;
    // Relative sources try the decoded name first, the reverse of the order for absolute paths:
    // "my%20pic.png" means "my pic.png" if that exists, and the literal name only after that.
    if (pathExists(decodedPath)) {
        return standardisedFileURL(decodedPath);
    }
    if (pathExists(asWritten)) {
        return standardisedFileURL(asWritten);
    }
    // Neither file exists. The decoded path is still returned, so that the caller treats the
    // source as an image it could not read and not as one to ignore.
    return standardisedFileURL(decodedPath);
}

LocalImageInliningOutcome inlineLocalImages(const QString& html, const std::optional<QString>& baseDirectory,
                                            OutputPurpose purpose)
{
    LocalImageInliningOutcome outcome;
    const QList<ImageElement> elements = imageElements(html);
    QHash<int, QString> replacements;
    qint64 total = 0;

    // From the last image to the first: when the budget runs out, the images early in the document
    // are the ones left out.
    for (qsizetype index = elements.size() - 1; index >= 0; --index) {
        const QString& source = elements[index].decodedSource;
        const std::optional<QUrl> url = resolveLocalImageURL(source, baseDirectory);
        const std::optional<QString> path = url ? localPath(*url) : std::nullopt;
        if (!path) {
            // Reports a file URL on another host and a local source that could not be resolved.
            // Remote and data: sources also arrive here without a path, but they are meant to stay
            // as they are and are passed over silently.
            if (url || isLocalImageSource(source)) {
                // The loop runs backwards, so each list is filled from the front to end up in
                // document order.
                outcome.unreadableSources.prepend(source);
            }
            continue;
        }

        const qint64 remaining = localImageInliningBudget - total;
        // With 5 MB left, a 40 MB TIFF is still read for the clipboard, because its JPEG may fit.
        // An image that is not converted may be read past the budget as well; the check on the
        // total below then leaves it out.
        const qint64 readLimit =
            purpose == OutputPurpose::clipboard ? std::max(remaining, convertibleReadLimit) : remaining;
        std::variant<QByteArray, ReadFailure> read = readRegularFile(*path, readLimit);
        if (const auto* failure = std::get_if<ReadFailure>(&read)) {
            switch (*failure) {
            case ReadFailure::permissionDenied:
                outcome.permissionDeniedSources.prepend(source);
                break;
            case ReadFailure::unreadable:
                outcome.unreadableSources.prepend(source);
                break;
            case ReadFailure::overBudget:
                outcome.budgetOmittedSources.prepend(source);
                break;
            }
            continue;
        }

        std::optional<ImageFile> image = recogniseImage(std::get<QByteArray>(std::move(read)), *path);
        if (!image) {
            outcome.unreadableSources.prepend(source);
            continue;
        }
        // Must come before the budget check, which has to see the converted size. An image that
        // cannot be decoded here is reported as unreadable.
        if (purpose == OutputPurpose::clipboard && isClipboardConvertedType(image->typeIdentifier) &&
            !convertForClipboard(*image)) {
            outcome.unreadableSources.prepend(source);
            continue;
        }
        // Skips this image but not the rest, so a smaller one earlier in the document can still
        // use what is left. The total counts image bytes, not the Base64 text, which is about a
        // third longer.
        if (total + image->bytes.size() > localImageInliningBudget) {
            outcome.budgetOmittedSources.prepend(source);
            continue;
        }
        total += image->bytes.size();
        replacements.insert(int(index), dataURI(image->mimeType, image->bytes));
        ++outcome.inlined;
    }

    // Images without a replacement keep their original source text, so the page stays complete
    // whatever was left out.
    outcome.html = replaceSources(html, elements, replacements);
    return outcome;
}

// Either all images that resolve are staged or an exception leaves no folder behind. On success
// the caller owns the folder and must pass the result to removeLocalImageStaging when the page is
// done with it.
WebKitLocalImageStaging stageLocalImagesForWebKit(const QString& html, const std::optional<QString>& baseDirectory)
{
    const QList<ImageElement> elements = imageElements(html);
    QHash<int, QString> replacements;
    std::optional<QString> folder;
    int counter = 0;

    try {
        for (qsizetype index = elements.size() - 1; index >= 0; --index) {
            const QString& source = elements[index].decodedSource;
            const std::optional<QUrl> url = resolveLocalImageURL(source, baseDirectory);
            // Remote and data: sources stay in the page, and so does a relative source when there
            // is no base directory.
            if (!url) {
                continue;
            }
            const std::optional<QString> path = localPath(*url);
            const std::optional<ImageFile> image = path ? readPageImage(*path) : std::nullopt;
            if (!image) {
                throw ExportImagePackagingError::unreadable({source});
            }
            // Created at the first image that needs it, so a page without local images touches no
            // disk and returns an empty folder.
            if (!folder) {
                folder = createPrivateStagingFolder();
            }
            // Numbered in the order of staging, which is backwards: of three images the last
            // becomes staged-image-0. The counter keeps the names distinct even if two sources
            // share a file name.
            const QString name = QStringLiteral("staged-image-%1.%2").arg(counter++).arg(stagedExtension(*path));
            writePrivateFile(QDir(*folder).filePath(name), image->bytes);
            // The bare name is a relative source, so the page finds its images only when its base
            // is the staging folder.
            replacements.insert(int(index), name);
        }
    } catch (...) {
        // Also removes a file that was only partly written. The exception then goes on unchanged,
        // so the caller still learns the real cause.
        if (folder) {
            removeStagingFolder(*folder);
        }
        throw;
    }
    return {replaceSources(html, elements, replacements), folder};
}

// Does nothing for a result without a folder, so it can be called after every successful staging.
void removeLocalImageStaging(const WebKitLocalImageStaging& staging)
{
    if (staging.stagingDirectory) {
        removeStagingFolder(*staging.stagingDirectory);
    }
}

} // namespace lumaroo::MarkdownRenderer
