#pragma once

#include "capture/geometry/ScreenCaptureResult.h"

#include <QVariant>

#include <functional>

namespace lumaroo {

// The file the screenshot portal answers with. It comes from another process, names a path we did not
// choose and may be anything: a link, a FIFO that never answers, a device, a huge or lying image. It is read
// once, as a regular file within the byte and pixel limits, and re-encoded as our own PNG; the portal's file
// itself is left where it is.
namespace PortalScreenshotFile {

// Polled between steps; true stops the reading with captureFailed.
using CancellationCheck = std::function<bool()>;

// The screenshot at `uri` (the portal's results["uri"], a file:// URL) as our own PNG at 72 dots per inch.
// Throws ScreenCaptureError: captureFailed (not a local file URL, not a regular file, unreadable, not a PNG
// or JPEG image, undecodable, not encodable, or cancelled), selectionTooLarge (a file or a PNG past the byte
// limit, or an image past the pixel limits). Runs on any thread; blocks while it reads.
ScreenCapturePayload read(const QVariant& uri, qint64 byteLimit, const CancellationCheck& isCancelled = {});

} // namespace PortalScreenshotFile

} // namespace lumaroo
