#pragma once

#include "capture/geometry/ScreenCaptureResult.h"

#include <functional>

namespace lumaroo {

using ScreenCaptureCompletion = std::function<void(const ScreenCaptureResult&)>;

// How the workspace reaches the screen capture, which needs windows and the desktop. The application fills
// it with its one capture service; tests fake it. Everything runs on the main thread.
class ScreenCaptureOperations {
public:
    virtual ~ScreenCaptureOperations() = default;

    // Whether a capture may start without the desktop refusing it first. The X server asks nothing, and the
    // portal asks in its own dialog, so this says true unless a backend knows better.
    virtual bool preflightScreenCaptureAccess() const = 0;
    // Whether this desktop can capture its screens at all; where it cannot, the screenshot command is
    // disabled and says why rather than starting a capture that could only fail.
    virtual bool isScreenCaptureAvailable() const = 0;
    // A capture is in progress (the one the service holds).
    virtual bool isCapturing() const = 0;
    // Hides the application's visible windows and gives back the closure that brings back those not closed
    // meanwhile, the active one last and active again. Call the closure exactly once.
    virtual std::function<void()> hideApplicationWindows() = 0;
    // Lets the user choose a region and captures it. The completion runs exactly once, on the main thread,
    // possibly before this returns (alreadyCapturing, permissionDenied, noDisplays, unavailable).
    virtual void captureScreenRegion(ScreenCaptureCompletion completion) = 0;
};

} // namespace lumaroo
