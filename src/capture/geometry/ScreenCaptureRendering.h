#pragma once

#include "capture/geometry/ScreenCaptureGeometry.h"
#include "capture/geometry/ScreenCaptureResult.h"

#include <QByteArray>
#include <QImage>

#include <functional>

namespace lumaroo {

// A plan's tiles composed into one image and encoded as PNG. Runs on any thread: the frozen screens it draws
// from are plain images.
namespace ScreenCaptureRendering {

// The largest PNG handed back, inclusive (64 MiB).
inline constexpr qint64 pngByteLimit = 67108864;

// The pixels of one tile, at any size: they are drawn scaled into the tile's destination. Throws
// ScreenCaptureError (displayConfigurationChanged when the tile's screen is gone).
using TileImageSource = std::function<QImage(const ScreenCaptureGeometry::Tile&)>;
// Polled between steps; true stops the rendering with captureFailed.
using CancellationCheck = std::function<bool()>;

// The plan's image: transparent where no tile lies, each tile drawn smoothly into its destination, encoded
// with 72 × scale dots per inch. Throws ScreenCaptureError: captureFailed (no image could be made, encoding
// failed, or cancelled), selectionTooLarge (a PNG past the byte limit).
ScreenCapturePayload renderCapturePNG(const ScreenCaptureGeometry::Plan& plan, qint64 byteLimit,
                                      const TileImageSource& tileImage, const CancellationCheck& isCancelled = {});

// One image as PNG bytes carrying 72 × scale dots per inch; empty when it cannot be encoded.
QByteArray encodePNG(const QImage& image, double scale);

} // namespace ScreenCaptureRendering

} // namespace lumaroo
