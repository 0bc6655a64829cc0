#include "capture/portal/PortalScreenshotFile.h"

#include "capture/geometry/ScreenCaptureGeometry.h"
#include "capture/geometry/ScreenCaptureRendering.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::PortalScreenshotFile {

namespace {

[[noreturn]] void fail(ScreenCaptureFailure failure)
{
    throw ScreenCaptureError(failure);
}

void checkCancellation(const CancellationCheck& isCancelled)
{
    if (isCancelled && isCancelled())
        fail(ScreenCaptureFailure::captureFailed);
}

class OpenFile final {
public:
    explicit OpenFile(int descriptor) : m_descriptor(descriptor) {}
    ~OpenFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// Only an absolute path on this machine: a remote host, a relative path or another scheme is not a file the
// portal could have written for us.
QString localPath(const QVariant& uri)
{
    if (uri.typeId() != QMetaType::QString)
        fail(ScreenCaptureFailure::captureFailed);
    QUrl url(uri.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.isLocalFile())
        fail(ScreenCaptureFailure::captureFailed);
    if (url.host() == QLatin1String("localhost"))
        url.setHost(QString());
    if (!url.host().isEmpty())
        fail(ScreenCaptureFailure::captureFailed);
    if (url.hasQuery() || url.hasFragment())
        fail(ScreenCaptureFailure::captureFailed);
    const QString path = url.toLocalFile();
    if (!path.startsWith(QLatin1Char('/')))
        fail(ScreenCaptureFailure::captureFailed);
    return path;
}

// Non-blocking, so that a FIFO put in the file's place cannot hold the reading thread, and without following a
// link, so that the portal's answer cannot point us at a file of the user's choosing it was never given.
QByteArray readRegularFile(const QString& path, qint64 byteLimit, const CancellationCheck& isCancelled)
{
    const QByteArray native = QFile::encodeName(path);
    int descriptor;
    do {
        descriptor = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        fail(ScreenCaptureFailure::captureFailed);
    const OpenFile file(descriptor);

    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        fail(ScreenCaptureFailure::captureFailed);
    if (status.st_size > byteLimit)
        fail(ScreenCaptureFailure::selectionTooLarge);

    // One byte past the limit is asked for, so that a file that grew after fstat is still caught.
    constexpr qint64 chunkBytes = 1 << 20;
    QByteArray data;
    data.reserve(qsizetype(status.st_size));
    QByteArray chunk(qsizetype(chunkBytes), Qt::Uninitialized);
    for (;;) {
        checkCancellation(isCancelled);
        const qint64 wanted = std::min<qint64>(chunkBytes, byteLimit + 1 - data.size());
        const ssize_t count = ::read(file.get(), chunk.data(), size_t(wanted));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail(ScreenCaptureFailure::captureFailed);
        if (count == 0)
            return data;
        data.append(chunk.constData(), qsizetype(count));
        if (data.size() > byteLimit)
            fail(ScreenCaptureFailure::selectionTooLarge);
    }
}

bool withinPixelLimits(const QSize& size)
{
    return size.width() <= ScreenCaptureGeometry::largestPixelSide &&
           size.height() <= ScreenCaptureGeometry::largestPixelSide &&
           qint64(size.width()) * size.height() <= ScreenCaptureGeometry::largestPixelCount;
}

// The size is read from the header before anything is decoded: a small file may announce an image that would
// take gigabytes to hold.
QImage decodeImage(const QByteArray& data, const CancellationCheck& isCancelled)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        fail(ScreenCaptureFailure::captureFailed);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        fail(ScreenCaptureFailure::captureFailed);
    if (!withinPixelLimits(size))
        fail(ScreenCaptureFailure::selectionTooLarge);
    checkCancellation(isCancelled);

    QImage image = reader.read();
    if (image.isNull())
        fail(ScreenCaptureFailure::captureFailed);
    if (!withinPixelLimits(image.size()))
        fail(ScreenCaptureFailure::selectionTooLarge);
    return image;
}

// Only the pixels go on, in sRGB: the desktop's text chunks (its name, a time, a path) and its resolution stay
// behind, and a colour profile is applied instead of dropped, so the colours still look as they did.
QImage pixelsOnly(QImage image)
{
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    const QImage converted =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (converted.isNull())
        fail(ScreenCaptureFailure::captureFailed);
    // A QImage over borrowed bits carries none of the metadata; copy() makes it own them.
    const QImage pixels = QImage(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
                                 converted.format())
                              .copy();
    if (pixels.isNull())
        fail(ScreenCaptureFailure::captureFailed);
    return pixels;
}

} // namespace

ScreenCapturePayload read(const QVariant& uri, qint64 byteLimit, const CancellationCheck& isCancelled)
{
    checkCancellation(isCancelled);
    const QString path = localPath(uri);
    const QImage image = pixelsOnly(decodeImage(readRegularFile(path, byteLimit, isCancelled), isCancelled));
    checkCancellation(isCancelled);

    // The portal's bytes are never handed on: what it wrote may carry metadata or chunks of its own, and the
    // document gets a PNG of our making, like every other capture.
    QByteArray png = ScreenCaptureRendering::encodePNG(image, 1);
    if (png.isEmpty())
        fail(ScreenCaptureFailure::captureFailed);
    if (png.size() > byteLimit)
        fail(ScreenCaptureFailure::selectionTooLarge);
    checkCancellation(isCancelled);
    return ScreenCapturePayload{std::move(png), QSizeF(image.size()) / image.devicePixelRatio()};
}

} // namespace lumaroo::PortalScreenshotFile
