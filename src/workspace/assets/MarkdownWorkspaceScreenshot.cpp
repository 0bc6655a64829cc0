// A region of the screen into the document: our windows step aside while the user chooses, the region is
// stored as a PNG file in the asset folder, and referenced at the selection.

#include "workspace/core/MarkdownWorkspace.h"

#include "capture/geometry/ScreenCaptureOperations.h"

namespace lumaroo {

bool MarkdownWorkspace::canCaptureScreenshot() const
{
    return false;
}

void MarkdownWorkspace::captureScreenshot() {}

void MarkdownWorkspace::beginScreenshotCapture() {}

void MarkdownWorkspace::handleScreenCaptureResult(const ScreenCaptureResult&, const ScreenshotCaptureStart&) {}

void MarkdownWorkspace::insertCapturedScreenshot(const QByteArray&) {}

QUrl MarkdownWorkspace::writeScreenshotFile(const QUrl&, const QByteArray&, const QDateTime&)
{
    return {};
}

} // namespace lumaroo
