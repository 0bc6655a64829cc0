#include "editor/visual/images/MacVisualImageReading.h"

#include "workspace/core/FileAccessServices.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QSize>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::MacVisualImageReading {

namespace {

using MacVisualImageAccess::largestImageFileSize;

constexpr std::array<int, 5> smallerSizeClasses{512, 1024, 1600, 2048, 3072};
constexpr int largestSizeClass = 4096;

MacVisualImagePlaceholder failurePlaceholder(int error)
{
    return MacVisualImageAccess::isPermissionDeniedError(error) ? MacVisualImagePlaceholder::permissionDenied
                                                                : MacVisualImagePlaceholder::unavailable;
}

bool isAcceptedByteCount(qint64 count)
{
    return count >= 1 && count <= largestImageFileSize;
}

bool isAcceptedPixelSize(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= largestImagePixelCount / height;
}

// The accesses started for one read. The resolved file's is stopped first, then the folders' in the order
// they were started, whichever way the read ends.
class StartedAccesses final {
public:
    explicit StartedAccesses(const MacVisualImageAccess::AccessScope& scope) : m_scope(scope) {}
    ~StartedAccesses()
    {
        if (m_resolved)
            stop(*m_resolved);
        for (const QUrl& url : std::as_const(m_folders))
            stop(url);
    }
    StartedAccesses(const StartedAccesses&) = delete;
    StartedAccesses& operator=(const StartedAccesses&) = delete;

    void startFolder(const QUrl& url)
    {
        if (start(url))
            m_folders.append(url);
    }
    void startResolved(const QUrl& url)
    {
        if (start(url))
            m_resolved = url;
    }

private:
    bool start(const QUrl& url) const
    {
        return m_scope.start ? m_scope.start(url) : FileAccessServices::platform().startAccessing(url);
    }
    void stop(const QUrl& url) const
    {
        if (m_scope.stop)
            m_scope.stop(url);
        else
            FileAccessServices::platform().stopAccessing(url);
    }

    const MacVisualImageAccess::AccessScope& m_scope;
    QList<QUrl> m_folders;
    std::optional<QUrl> m_resolved;
};

// Closes the descriptor on every way out; a failure to close changes nothing about what was read.
class OpenedDescriptor final {
public:
    explicit OpenedDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~OpenedDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    OpenedDescriptor(const OpenedDescriptor&) = delete;
    OpenedDescriptor& operator=(const OpenedDescriptor&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// A web address that was refused for fetching (one with a user name, say) is still not a local file.
bool isWebAddress(const QString& destination)
{
    const QUrl url(destination, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Pipes, devices and folders are refused before a byte of them is read, and so is a file whose size is out of
// bounds: an image reader would otherwise wait on a pipe or read a device without end.
std::optional<MacVisualImagePlaceholder> refusedFileStatus(const struct stat& status)
{
    if (!S_ISREG(status.st_mode) || !isAcceptedByteCount(status.st_size))
        return MacVisualImagePlaceholder::unsupported;
    return std::nullopt;
}

// Reading one byte shows that the content can be read at all before a decoder is pointed at it. The offset
// stays at the start.
std::optional<MacVisualImagePlaceholder> refusedFirstByte(int descriptor)
{
    char byte = 0;
    ssize_t count = -1;
    do {
        count = ::pread(descriptor, &byte, 1, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        return failurePlaceholder(errno);
    if (count == 0)
        return MacVisualImagePlaceholder::unavailable;
    return std::nullopt;
}

MacVisualImageResult readLocalFile(const QUrl& url, const MacVisualImageSampling& sampling,
                                   const std::function<void(int)>& opened)
{
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    // Looked at before opening, so that a device is never opened at all.
    struct stat pathStatus {};
    if (::stat(path.constData(), &pathStatus) != 0)
        return failurePlaceholder(errno);
    if (const auto refused = refusedFileStatus(pathStatus))
        return *refused;

    const OpenedDescriptor descriptor(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (descriptor.get() < 0)
        return failurePlaceholder(errno);
    // The path may name another file by now: only what the descriptor holds is checked and decoded.
    struct stat openedStatus {};
    if (::fstat(descriptor.get(), &openedStatus) != 0)
        return failurePlaceholder(errno);
    if (const auto refused = refusedFileStatus(openedStatus))
        return *refused;
    if (const auto refused = refusedFirstByte(descriptor.get()))
        return *refused;
    if (opened)
        opened(descriptor.get());

    QFile file;
    if (!file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return MacVisualImagePlaceholder::unsupported;
    return decodeImageThumbnail(file, sampling, MacVisualImagePlaceholder::unsupported);
}

// Vector documents are no bitmaps: rendering one may pull in other files, and its declared size says nothing
// of the work it takes.
bool isVectorFormat(const QByteArray& format)
{
    const QByteArray lowered = format.toLower();
    return lowered == "svg" || lowered == "svgz";
}

// The thumbnail's pixel size, as shown, for a longest side of at most n; never larger than the image.
QSize thumbnailPixelSize(qint64 width, qint64 height, int n)
{
    const qint64 longSide = std::max(width, height);
    const qint64 shortSide = std::min(width, height);
    const qint64 thumbnailLong = std::min<qint64>(n, longSide);
    const qint64 thumbnailShort = std::max<qint64>((2 * shortSide * thumbnailLong + longSide) / (2 * longSide), 1);
    if (width >= height)
        return {int(thumbnailLong), int(thumbnailShort)};
    return {int(thumbnailShort), int(thumbnailLong)};
}

bool fitsBudget(const QSize& size, qint64 budget)
{
    return budget / size.height() >= bitmapBytesPerRow(size.width());
}

// Shrinks the longest side until the bitmap fits the budget, by the square root of the excess and a little
// more; none when even one pixel does not fit.
std::optional<QSize> thumbnailSizeWithinBudget(qint64 width, qint64 height, int n, qint64 budget)
{
    for (;;) {
        const QSize size = thumbnailPixelSize(width, height, n);
        if (fitsBudget(size, budget))
            return size;
        if (n <= 1)
            return std::nullopt;
        const qreal needed = qreal(bitmapBytesPerRow(size.width())) * size.height();
        const qreal ratio = std::max<qreal>(qreal(budget) / needed, 0);
        const int shrunk = int(std::floor(std::sqrt(ratio) * n * 0.95));
        n = std::max(std::min(n - 1, shrunk), 1);
    }
}

// One format the presentation draws without conversion, at the 4 bytes a pixel the budgets count; wider
// and floating-point pixels are narrowed.
QImage drawableImage(QImage image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() == format)
        return image;
    return image.convertToFormat(format);
}

} // namespace

MacVisualImageResult readLocalImageThumbnail(const QString& destination, const MacVisualImageResourceContext& context,
                                             const MacVisualImageSampling& sampling,
                                             const LocalReadEnvironment& environment)
{
    if (const std::optional<QUrl> remote = MacVisualImageAccess::remoteImageURL(destination)) {
        if (environment.loadRemoteSynchronously)
            return environment.loadRemoteSynchronously(*remote, sampling);
        return MacVisualImagePlaceholder::remote;
    }
    if (isWebAddress(destination))
        return MacVisualImagePlaceholder::remote;

    StartedAccesses accesses(environment.access);
    for (const QUrl& url : context.accessURLs)
        accesses.startFolder(url);
    const std::optional<QUrl> resolved = MacVisualImageAccess::resolveLocalImageURL(destination, context);
    if (!resolved)
        return MacVisualImagePlaceholder::unavailable;
    accesses.startResolved(*resolved);
    // There are no cloud placeholders here: a file is on the disk or missing, which the reads below tell.
    return readLocalFile(*resolved, sampling, environment.opened);
}

MacVisualImageResult decodeRemoteImageData(const QByteArray& bytes, const MacVisualImageSampling& sampling)
{
    if (!isAcceptedByteCount(bytes.size()))
        return MacVisualImagePlaceholder::remote;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return MacVisualImagePlaceholder::remote;
    return decodeImageThumbnail(buffer, sampling, MacVisualImagePlaceholder::remote);
}

MacVisualImageResult decodeImageThumbnail(QIODevice& source, const std::optional<MacVisualImageSampling>& sampling,
                                          MacVisualImagePlaceholder fallback)
{
    if (!source.isReadable() || !source.seek(0))
        return fallback;
    const QByteArray format = QImageReader::imageFormat(&source);
    if (format.isEmpty() || isVectorFormat(format) || !source.seek(0))
        return fallback;
    QImageReader reader(&source, format);
    reader.setAutoTransform(true);

    // Everything below the header stays unread until the picture is known to be plausible.
    const QSize storedSize = reader.size();
    const qint64 width = storedSize.width();
    const qint64 height = storedSize.height();
    if (!isAcceptedPixelSize(width, height))
        return fallback;
    const QImageIOHandler::Transformations transformation = reader.transformation();
    const QSizeF oriented = orientedPixelSize(transformation, width, height);

    const int n = sampling ? thumbnailTargetPixelSize(oriented, oriented, *sampling) : defaultThumbnailPixelSize;
    const qint64 budget = sampling ? sampling->byteLimit : defaultThumbnailByteLimit;
    if (n < 1)
        return fallback;
    const std::optional<QSize> thumbnailSize =
        thumbnailSizeWithinBudget(qint64(oriented.width()), qint64(oriented.height()), n, budget);
    if (!thumbnailSize)
        return fallback;

    // The reader scales before it applies the orientation, so it is asked for the size as stored.
    const bool rotated = transformation.testFlag(QImageIOHandler::TransformationRotate90);
    reader.setScaledSize(rotated ? thumbnailSize->transposed() : *thumbnailSize);
    const QImage decoded = reader.read();
    if (decoded.isNull() || decoded.height() < 1)
        return fallback;
    QImage image = drawableImage(decoded);
    if (image.isNull() || !fitsBudget(image.size(), budget))
        return fallback;
    return MacVisualImageThumbnail{std::move(image), oriented, oriented};
}

int thumbnailTargetPixelSize(const QSizeF& logicalSize, const QSizeF& pixelSize, const MacVisualImageSampling& sampling)
{
    const QSizeF fitted = fitImageSize(logicalSize, sampling.bounds);
    const qreal backingScale = std::isnan(sampling.backingScale) ? 1 : std::clamp<qreal>(sampling.backingScale, 1, 4);
    const qreal target = std::ceil(std::max(fitted.width(), fitted.height()) * backingScale);
    int sizeClass = largestSizeClass;
    for (const int candidate : smallerSizeClasses) {
        if (candidate >= target) {
            sizeClass = candidate;
            break;
        }
    }
    return maxPixelSizeWithinByteLimit(sizeClass, sampling.byteLimit, pixelSize.width(), pixelSize.height());
}

int maxPixelSizeWithinByteLimit(int sizeClass, qint64 byteLimit, qreal pixelWidth, qreal pixelHeight)
{
    if (!std::isfinite(pixelWidth) || !std::isfinite(pixelHeight) || pixelWidth <= 0 || pixelHeight <= 0)
        return 1;
    const qreal longSide = std::max(pixelWidth, pixelHeight);
    const qreal shortSide = std::min(pixelWidth, pixelHeight);
    const qreal aspect = shortSide / longSide;
    const qreal limit = byteLimit < 5 ? 4 : qreal(byteLimit);
    const qreal side = std::max<qreal>(std::floor(std::sqrt(limit / (4 * aspect))), 1);
    const qreal start = std::min({side, qreal(sizeClass), std::floor(longSide)});
    if (start < 2)
        return 1;
    for (int n = int(start);; --n) {
        const qint64 otherSide = std::max<qint64>(qint64(std::ceil(aspect * n)), 1);
        const qint64 width = pixelWidth >= pixelHeight ? n : otherSide;
        const qint64 height = pixelWidth >= pixelHeight ? otherSide : n;
        if (byteLimit / height >= bitmapBytesPerRow(width))
            return n;
        if (n <= 2)
            return 1;
    }
}

QSizeF fitImageSize(const QSizeF& size, const QSizeF& bounds)
{
    const qreal width = size.width();
    const qreal height = size.height();
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return {1, 1};
    const qreal scaleX = bounds.width() >= 1 ? bounds.width() / width : 1 / width;
    const qreal scaleY = bounds.height() >= 1 ? bounds.height() / height : 1 / height;
    const qreal scale = std::min({scaleX, scaleY, qreal(1)});
    return {width * scale, height * scale};
}

QSizeF orientedPixelSize(QImageIOHandler::Transformations transformation, qint64 pixelWidth, qint64 pixelHeight)
{
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        return QSizeF(qreal(pixelHeight), qreal(pixelWidth));
    return QSizeF(qreal(pixelWidth), qreal(pixelHeight));
}

qint64 bitmapBytesPerRow(qint64 pixelWidth)
{
    return (4 * pixelWidth + 63) / 64 * 64;
}

} // namespace lumaroo::MacVisualImageReading
