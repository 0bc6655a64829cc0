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

// The pixels of one tile, at any size and device pixel ratio: they are drawn scaled into the tile's
// destination. Throws ScreenCaptureError (displayConfigurationChanged when the tile's screen is gone), which
// passes on as it is; any other error, and a null image, are captureFailed.
using TileImageSource = std::function<QImage(const ScreenCaptureGeometry::Tile&)>;
// Polled between steps; true stops the rendering with captureFailed.
using CancellationCheck = std::function<bool()>;

// The plan's image: transparent where no tile lies, each tile drawn smoothly into its destination, encoded
// with 72 × scale dots per inch. Asks for the tiles one at a time, in plan order. Cancellation is checked
// before anything, before each tile, after the last tile and after encoding. Throws ScreenCaptureError:
// captureFailed (no image could be made, a tile could not be had, encoding failed, or cancelled),
// selectionTooLarge (a PNG past the byte limit, inclusive), or the failure a tile source threw.
ScreenCapturePayload renderCapturePNG(const ScreenCaptureGeometry::Plan& plan, qint64 byteLimit,
                                      const TileImageSource& tileImage, const CancellationCheck& isCancelled = {});

// One image as PNG bytes carrying 72 × scale dots per inch; empty when it cannot be encoded.
QByteArray encodePNG(const QImage& image, double scale);

} // namespace ScreenCaptureRendering

} // namespace lumaroo
