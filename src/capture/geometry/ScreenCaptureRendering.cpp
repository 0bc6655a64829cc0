#include "capture/geometry/ScreenCaptureRendering.h"

namespace lumaroo::ScreenCaptureRendering {

ScreenCapturePayload renderCapturePNG(const ScreenCaptureGeometry::Plan&, qint64, const TileImageSource&,
                                      const CancellationCheck&)
{
    throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
}

QByteArray encodePNG(const QImage&, double)
{
    return {};
}

} // namespace lumaroo::ScreenCaptureRendering
