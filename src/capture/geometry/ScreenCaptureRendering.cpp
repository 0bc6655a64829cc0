#include "capture/geometry/ScreenCaptureRendering.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRegion>

#include <cmath>

namespace lumaroo::ScreenCaptureRendering {

namespace {

int dotsPerMeter(double scale)
{
    constexpr double metresPerInch = 0.0254;
    return static_cast<int>(std::lround(72 * scale / metresPerInch));
}

void stopIfCancelled(const CancellationCheck& isCancelled)
{
    // The caller that cancelled reports its own outcome in place of this one.
    if (isCancelled && isCancelled())
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
}

QImage tileImageFrom(const TileImageSource& tileImage, const ScreenCaptureGeometry::Tile& tile)
{
    QImage image;
    try {
        image = tileImage(tile);
    } catch (const ScreenCaptureError&) {
        throw;
    } catch (const std::exception&) {
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
    }
    if (image.isNull())
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
    return image;
}

// Draws the tiles and says whether they left the canvas opaque: every pixel covered by a tile without
// transparency.
bool drawTiles(QImage& canvas, const ScreenCaptureGeometry::Plan& plan, const TileImageSource& tileImage,
               const CancellationCheck& isCancelled)
{
    QPainter painter;
    if (!painter.begin(&canvas))
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRegion covered;
    bool tilesOpaque = true;
    for (const ScreenCaptureGeometry::Tile& tile : plan.tiles) {
        stopIfCancelled(isCancelled);
        // One tile image alive at a time besides the canvas: each is dropped once it is drawn.
        const QImage image = tileImageFrom(tileImage, tile);
        // In the image's own pixels, whatever device pixel ratio it carries.
        painter.drawImage(QRectF(tile.destinationRect), image, QRectF(image.rect()));
        covered += tile.destinationRect;
        tilesOpaque = tilesOpaque && !image.hasAlphaChannel();
    }
    painter.end();
    return tilesOpaque && covered.intersected(canvas.rect()) == QRegion(canvas.rect());
}

} // namespace

ScreenCapturePayload renderCapturePNG(const ScreenCaptureGeometry::Plan& plan, qint64 byteLimit,
                                      const TileImageSource& tileImage, const CancellationCheck& isCancelled)
{
    stopIfCancelled(isCancelled);
    QImage canvas(plan.pixelWidth, plan.pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
    canvas.fill(Qt::transparent);
    // Set while the canvas is unshared, so that the encoder finds it in place and copies nothing.
    canvas.setDotsPerMeterX(dotsPerMeter(plan.scale));
    canvas.setDotsPerMeterY(dotsPerMeter(plan.scale));

    const bool opaque = drawTiles(canvas, plan, tileImage, isCancelled);
    stopIfCancelled(isCancelled);
    // Screens are opaque, and so is a capture that lies wholly on them: without an alpha channel to carry,
    // the PNG is smaller and made in two thirds of the time. The conversion keeps the pixels where they are.
    if (opaque)
        canvas.convertTo(QImage::Format_RGB32);

    QByteArray png = encodePNG(canvas, plan.scale);
    canvas = QImage();
    if (png.isEmpty())
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
    if (png.size() > byteLimit)
        throw ScreenCaptureError(ScreenCaptureFailure::selectionTooLarge);
    stopIfCancelled(isCancelled);
    return {std::move(png), plan.globalRect.size()};
}

QByteArray encodePNG(const QImage& image, double scale)
{
    if (image.isNull())
        return {};
    QImage withResolution = image;
    // A no-op, and no copy, when the image already carries this resolution.
    withResolution.setDotsPerMeterX(dotsPerMeter(scale));
    withResolution.setDotsPerMeterY(dotsPerMeter(scale));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "png");
    if (!writer.write(withResolution))
        return {};
    buffer.close();
    return bytes;
}

} // namespace lumaroo::ScreenCaptureRendering
