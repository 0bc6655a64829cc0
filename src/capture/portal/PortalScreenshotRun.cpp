#include "capture/portal/PortalScreenshotRun.h"

namespace lumaroo {

PortalScreenshotRun::PortalScreenshotRun(ScreenCaptureCompletion completion, QDBusConnection bus, QObject* parent)
    : ScreenCaptureRun(parent), m_completion(std::move(completion)), m_bus(std::move(bus))
{
}

PortalScreenshotRun::~PortalScreenshotRun() = default;

void PortalScreenshotRun::begin()
{
    finish(ScreenCaptureFailure::captureFailed);
}

void PortalScreenshotRun::requestCancellation(std::optional<ScreenCaptureFailure> failure)
{
    if (failure)
        finish(*failure);
    else
        finish(ScreenCaptureCancelled{});
}

void PortalScreenshotRun::finish(const ScreenCaptureResult& result)
{
    if (m_finished)
        return;
    m_finished = true;
    ScreenCaptureCompletion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(result);
}

} // namespace lumaroo
