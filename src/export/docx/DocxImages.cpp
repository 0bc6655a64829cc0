/*
 * Turns an image reference into a drawing run and later feeds the picture's bytes to the archive.
 * The destination is resolved to a local path, and the file is identified by device and inode,
 * read once to be checked and measured, and recorded in the builder with a relationship. Later
 * references to the same file reuse that record and only get a new drawing id. When a step fails,
 * imageRunXML returns nothing and has recorded nothing, so its caller can write text instead.
 * copyImageFile reads the file again and relies on the recorded size.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "markdown/page/MarkdownLocalImageFile.h"
#include "markdown/render/MarkdownLinkNormalizer.h"
#include "persistence/files/PosixFile.h"
#include "platform/files/FileSystemError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSvgRenderer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// No picture the package embeds is read beyond this; larger files fall back to their text.
constexpr qint64 imageReadLimit = 256 * 1024 * 1024;
// Pieces in which a picture goes from its file into the archive.
constexpr qint64 copyChunkBytes = 1024 * 1024;
// An inch is 914,400 EMU; at 96 pixels to the inch that is 914,400 / 96 = 9525 for one pixel.
constexpr std::int64_t emuPerPixel = 9525;
// The two limits form a box of about 6.12 by 8.53 inches. A picture of up to 587 by 818 pixels
// keeps its size: 587 * 9525 = 5,591,175 fits, while 588 pixels give 5,600,700 and are scaled
// down.
constexpr std::int64_t maximumWidthEMU = 5'600'000;
constexpr std::int64_t maximumHeightEMU = 7'800'000;
// GCC and Clang both have it; __extension__ says we rely on that knowingly.
__extension__ typedef __int128 Int128;

bool isHeif(const MarkdownRenderer::LocalImageFile& image)
{
    return image.typeIdentifier == QLatin1String("public.heic") || image.typeIdentifier == QLatin1String("public.heif");
}

// The checked read: only regular files, at most the limit, and bytes that are what the name says: an
// SVG document for ".svg", else a bitmap that decodes (HEIC has no decoder here).
std::optional<QByteArray> embeddableImageBytes(const QString& path)
{
    std::variant<QByteArray, MarkdownRenderer::LocalImageReadFailure> read =
        MarkdownRenderer::readRegularFile(path, imageReadLimit);
    auto* bytes = std::get_if<QByteArray>(&read);
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<MarkdownRenderer::LocalImageFile> image =
        MarkdownRenderer::recogniseImage(std::move(*bytes), path);
    if (!image || isHeif(*image)) {
        return std::nullopt;
    }
    // Name and content must agree, because the name alone later decides the part's extension and
    // content type. A bitmap called "a.svg" and an SVG document called "a.png" are both refused.
    const bool namedSvg = QFileInfo(path).suffix().toLower() == QLatin1String("svg");
    const bool isSvg = image->typeIdentifier.isEmpty() && image->mimeType == QLatin1String("image/svg+xml");
    if (namedSvg != isSvg) {
        return std::nullopt;
    }
    return image->bytes;
}

// Device and inode of the regular file the path leads to; what is no regular file is never embedded.
std::optional<QPair<quint64, quint64>> regularFileIdentity(const QString& path)
{
    // stat follows symbolic links, so a link and its target, like "a.png" and "./a.png", give one
    // identity and share one media part.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return qMakePair(quint64(status.st_dev), quint64(status.st_ino));
}

std::optional<QSize> bitmapPixelSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name, so the content decides the format. SVG is turned away even
    // where a Qt plugin reads it, which leaves its measuring to QSvgRenderer in imageSizeEMU.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format.isEmpty() || format == "svg" || format == "svgz" || !reader.canRead()) {
        return std::nullopt;
    }
    const QSize size = reader.size();
    return size.isValid() ? std::optional<QSize>(size) : std::nullopt;
}

} // namespace

std::optional<QUrl> resolveImageURL(const QString& destination, const std::optional<QString>& documentDirectory)
{
    const QString trimmed = destination.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString lower = trimmed.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
        lower.startsWith(QLatin1String("data:"))) {
        return std::nullopt;
    }
    if (lower.startsWith(QLatin1String("file://"))) {
        const QUrl url(trimmed, QUrl::StrictMode);
        return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
    }
    if (trimmed.startsWith(QLatin1Char('/'))) {
        return MarkdownRenderer::standardisedFileURL(trimmed);
    }
    if (!documentDirectory) {
        return std::nullopt;
    }
    // A percent sign may be an encoding or part of the real name. For "my%20pic.png" the file "my
    // pic.png" is taken if it exists; otherwise the name is used as written, and the caller finds
    // out whether that file exists.
    const std::optional<QString> decoded = MarkdownLinkNormalizer::removingPercentEncoding(trimmed);
    if (decoded && *decoded != trimmed) {
        const QString decodedPath = *documentDirectory + QLatin1Char('/') + *decoded;
        if (MarkdownRenderer::pathExists(QDir::cleanPath(decodedPath))) {
            return MarkdownRenderer::standardisedFileURL(decodedPath);
        }
    }
    return MarkdownRenderer::standardisedFileURL(*documentDirectory + QLatin1Char('/') + trimmed);
}

QString normalizedImageExtension(const QString& extension)
{
    static const QStringList kept{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("svg"),
                                  QStringLiteral("bmp"), QStringLiteral("tif"),  QStringLiteral("tiff"),
                                  QStringLiteral("heic")};
    const QString lower = extension.toLower();
    return kept.contains(lower) ? lower : QStringLiteral("png");
}

QString imageContentType(const QString& normalizedExtension)
{
    // PNG is missing because it is the default. An extension added to the list in
    // normalizedImageExtension needs an entry here too, or its part is declared as image/png.
    static const QHash<QString, QString> table{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
    };
    return table.value(normalizedExtension, QStringLiteral("image/png"));
}

// Fits the width first, then the height, keeping the proportions. For 1000 by 2000 pixels,
// 9,525,000 by 19,050,000 becomes 5,600,000 by 11,200,000 and then 3,900,000 by 7,800,000. Sizes
// below one count as one pixel, so no side is zero.
std::pair<std::int64_t, std::int64_t> imageSizeEMUForPixels(std::int64_t width, std::int64_t height)
{
    // A hostile SVG can claim any size: products of such sizes overflow 64 bits, so they are formed in 128.
    Int128 w = Int128(std::max<std::int64_t>(width, 1)) * emuPerPixel;
    Int128 h = Int128(std::max<std::int64_t>(height, 1)) * emuPerPixel;
    if (w > maximumWidthEMU) {
        h = h * maximumWidthEMU / w;
        // Integer division can bring a very flat picture to zero: 10,000,000 by 1 pixels gives
        // 9525 * 5,600,000 / 95,250,000,000 = 0, so the height becomes one EMU.
        if (h < 1) {
            return {maximumWidthEMU, 1};
        }
        w = maximumWidthEMU;
    }
    if (h > maximumHeightEMU) {
        w = std::max<Int128>(w * maximumHeightEMU / h, 1);
        h = maximumHeightEMU;
    }
    return {std::int64_t(w), std::int64_t(h)};
}

std::pair<std::int64_t, std::int64_t> imageSizeEMU(const QByteArray& bytes)
{
    if (const std::optional<QSize> pixels = bitmapPixelSize(bytes)) {
        return imageSizeEMUForPixels(pixels->width(), pixels->height());
    }
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid()) {
        // Bytes that give no size either way are taken as 640 by 360 pixels, which the width limit
        // turns into 5,600,000 by 3,150,000.
        return imageSizeEMUForPixels(640, 360);
    }
    const QSize points = renderer.defaultSize();
    return imageSizeEMUForPixels(points.width(), points.height());
}

std::optional<QString> DocxDocumentBuilder::imageRunXML(const QString& destination, const QString& altText)
{
    const std::optional<QUrl> url = resolveImageURL(destination, m_documentDirectory);
    const std::optional<QString> path = url ? MarkdownRenderer::localPath(*url) : std::nullopt;
    if (!path) {
        return std::nullopt;
    }
    const std::optional<QPair<quint64, quint64>> file = regularFileIdentity(*path);
    if (!file) {
        return std::nullopt;
    }
    if (const auto known = m_imageIndexByFile.constFind(*file); known != m_imageIndexByFile.constEnd()) {
        return drawingXML(m_images[*known], ++m_drawingCount, altText);
    }
    // Read once to be checked and measured; only its size and checksum are kept.
    const std::optional<QByteArray> bytes = embeddableImageBytes(*path);
    if (!bytes) {
        return std::nullopt;
    }
    const QString extension = normalizedImageExtension(QFileInfo(*path).suffix());
    // The picture is appended only further down, hence the + 1, and the first is image1. Refused
    // pictures have returned before this, so they leave neither a gap in the numbers nor a
    // relationship.
    const QString fileName = QStringLiteral("image%1.%2").arg(m_images.size() + 1).arg(extension);
    const QString relationshipID =
        addRelationship(DocxRelationshipType::image(), QStringLiteral("media/") + fileName, false);
    const auto [width, height] = imageSizeEMU(*bytes);
    m_images.append({relationshipID, fileName, imageContentType(extension), *path, bytes->size(), crc32(*bytes), width,
                     height, altText});
    // Must follow the append, so that size() - 1 is the new entry. An index stays valid when the
    // list grows and moves its elements.
    m_imageIndexByFile.insert(*file, m_images.size() - 1);
    return drawingXML(m_images.back(), ++m_drawingCount, altText);
}

void copyImageFile(const ImageResource& image, const ZipArchiveWriter::Output& write)
{
    const QByteArray native = QFile::encodeName(image.sourcePath);
    int descriptor;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer if the path now leads to a FIFO; the
        // fstat below then refuses it.
        descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        throw FileSystemError(errno, image.sourcePath);
    }
    const FileDescriptor file(descriptor);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        throw FileSystemError(errno, image.sourcePath);
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileSystemError::notARegularFile(image.sourcePath);
    }
    // A picture of 300 bytes gets a buffer of 301. With 2,500,000 bytes and full reads, the loop
    // passes on 1,048,576 twice and then 402,848, and a last read for the extra byte finds the
    // end. If the file has grown, that byte is passed on and shows it.
    QByteArray buffer(qsizetype(std::min<qint64>(copyChunkBytes, image.byteCount + 1)), Qt::Uninitialized);
    qint64 remaining = image.byteCount + 1;
    while (remaining > 0) {
        const ssize_t count =
            ::read(file.get(), buffer.data(), size_t(std::min<qint64>(remaining, qint64(buffer.size()))));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw FileSystemError(errno, image.sourcePath);
        }
        if (count == 0) {
            return;
        }
        // The view covers just the bytes read, and the next read overwrites them, so `write` must
        // be done with them when it returns.
        write(QByteArrayView(buffer.constData(), count));
        remaining -= count;
    }
}

QString drawingXML(const ImageResource& resource, int drawingID)
{
    return drawingXML(resource, drawingID, resource.altText);
}

// The extent is written for the inline frame and again for the picture inside it, and both must
// agree, so they share the same strings. The prefixes w, wp, a, pic and r are not declared here;
// the enclosing document part has to declare them.
QString drawingXML(const ImageResource& resource, int drawingID, const QString& altText)
{
    const QString cx = QString::number(resource.widthEMU);
    const QString cy = QString::number(resource.heightEMU);
    const QString properties = QStringLiteral("id=\"") + QString::number(drawingID) + QStringLiteral("\" name=\"") +
                               xmlEscaped(resource.fileName, true) + QStringLiteral("\" descr=\"") +
                               xmlEscaped(altText, true) + QLatin1Char('"');
    return QStringLiteral(
               "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"") +
           cx + QStringLiteral("\" cy=\"") + cy +
           QStringLiteral("\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr ") + properties +
           QStringLiteral("/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
                          "<a:graphic><a:graphicData uri=\"") +
           DocxNamespace::picture() + QStringLiteral("\"><pic:pic><pic:nvPicPr><pic:cNvPr ") + properties +
           QStringLiteral("/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"") + resource.relationshipID +
           QStringLiteral("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
                          "y=\"0\"/><a:ext cx=\"") +
           cx + QStringLiteral("\" cy=\"") + cy +
           QStringLiteral("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                          "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
}

} // namespace lumaroo
