#pragma once

#include "editor/visual/images/MacVisualImageResult.h"
#include "workspace/assets/MacVisualImageAccess.h"
#include "workspace/assets/MacVisualImageResourceContext.h"

#include <QByteArray>
#include <QImageIOHandler>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QIODevice;

namespace lumaroo {

// Turns a local image file or downloaded bytes into a thumbnail sized for the screen it is shown on, or into a
// placeholder that says why there is none. Runs on the image presentation's thumbnail queue and touches no
// shared state; the size arithmetic is shared with the image cells.
namespace MacVisualImageReading {

// Longest side and byte budget of a thumbnail decoded without a sampling.
inline constexpr int defaultThumbnailPixelSize = 1600;
inline constexpr qint64 defaultThumbnailByteLimit = 33554432;
// More pixels than this are taken for a damaged or hostile file and never decoded.
inline constexpr qint64 largestImagePixelCount = 100000000;

// What a local read needs from outside: the remote loader's blocking form (absent: web addresses show the
// `remote` placeholder), the access calls (absent: the platform's), and a call made once the file is open and
// checked, before it is decoded, with its descriptor.
struct LocalReadEnvironment {
    std::function<MacVisualImageResult(const QUrl&, const MacVisualImageSampling&)> loadRemoteSynchronously;
    MacVisualImageAccess::AccessScope access;
    std::function<void(int descriptor)> opened;
};

MacVisualImageResult readLocalImageThumbnail(const QString& destination, const MacVisualImageResourceContext& context,
                                             const MacVisualImageSampling& sampling,
                                             const LocalReadEnvironment& environment = {});

MacVisualImageResult decodeRemoteImageData(const QByteArray& bytes, const MacVisualImageSampling& sampling);

// The source is a readable, seekable device holding the encoded image; it is read from its start.
MacVisualImageResult decodeImageThumbnail(QIODevice& source, const std::optional<MacVisualImageSampling>& sampling,
                                          MacVisualImagePlaceholder fallback);

// The longest side, in pixels, of the thumbnail an image of that size needs under the sampling.
int thumbnailTargetPixelSize(const QSizeF& logicalSize, const QSizeF& pixelSize,
                             const MacVisualImageSampling& sampling);

// The largest longest side, at most the size class and the image's own, whose bitmap fits the byte limit.
int maxPixelSizeWithinByteLimit(int sizeClass, qint64 byteLimit, qreal pixelWidth, qreal pixelHeight);

// The size scaled down, never up, to fit the bounds; a bound below 1 point leaves that side at 1.
QSizeF fitImageSize(const QSizeF& size, const QSizeF& bounds);

// The pixel size as the image is shown, once the transformation its file asks for is applied.
QSizeF orientedPixelSize(QImageIOHandler::Transformations transformation, qint64 pixelWidth, qint64 pixelHeight);

// Bytes of one decoded bitmap row: 4 bytes a pixel, raised to a multiple of 64.
qint64 bitmapBytesPerRow(qint64 pixelWidth);

} // namespace MacVisualImageReading

} // namespace lumaroo
