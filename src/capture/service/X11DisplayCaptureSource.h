#pragma once

#include "capture/service/DisplayCaptureSource.h"

namespace lumaroo {

// The real screens of an X server, grabbed from its root window. An X server without a compositor shows a
// translucent window as opaque black, so the capture works from these grabs instead of the live screen.
class X11DisplayCaptureSource final : public DisplayCaptureSource {
    Q_OBJECT
public:
    // A compositor fades hidden windows out; a grab taken sooner still shows them.
    static constexpr int compositorSettleMilliseconds = 200;

    using DisplayCaptureSource::DisplayCaptureSource;

    FrozenDisplays freeze(const QList<ScreenCaptureGeometry::Display>& displays) override;
    int settleMilliseconds() const override;

    // Whether a compositing manager holds its selection on the X server's screen.
    static bool isCompositorRunning();
};

} // namespace lumaroo
