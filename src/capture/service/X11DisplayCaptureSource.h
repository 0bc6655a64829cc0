#pragma once

#include "capture/service/DisplayCaptureSource.h"

namespace lumaroo {

// The real screens of an X server, grabbed from its root window. An X server without a compositor shows a
// translucent window as opaque black, so the capture works from these grabs instead of the live screen.
class X11DisplayCaptureSource final : public DisplayCaptureSource {
    Q_OBJECT
public:
    // Where our windows were, the windows beneath show stale pixels until their owners have answered the
    // exposure and repainted, which takes them a few turns of their own event loops; a compositor also fades
    // hidden windows out. A grab taken sooner shows what the user saw hidden.
    static constexpr int repaintSettleMilliseconds = 100;
    static constexpr int compositorSettleMilliseconds = 200;

    using DisplayCaptureSource::DisplayCaptureSource;

    FrozenDisplays freeze(const QList<ScreenCaptureGeometry::Display>& displays) override;
    int settleMilliseconds() const override;

    // Whether a compositing manager holds its selection on the X server's screen.
    static bool isCompositorRunning();
};

} // namespace lumaroo
