#pragma once

#include "capture/geometry/ScreenCaptureOperations.h"
#include "capture/service/ScreenCaptureRun.h"

#include <QDBusConnection>

namespace lumaroo {

// One capture through the desktop's screenshot portal (org.freedesktop.portal.Screenshot on the session bus):
// the desktop draws its own region picker and answers with a file, which is read as a hostile file (regular,
// within the pixel and byte limits) and re-encoded as our own PNG; the portal's file is left where it is.
// Answers: 0 captured, 1 cancelled, 2 permissionDenied; no portal, no Screenshot interface, or an unreadable
// answer: captureFailed.
class PortalScreenshotRun final : public ScreenCaptureRun {
    Q_OBJECT
public:
    PortalScreenshotRun(ScreenCaptureCompletion completion, QDBusConnection bus, QObject* parent = nullptr);
    ~PortalScreenshotRun() override;

    void begin() override;
    void requestCancellation(std::optional<ScreenCaptureFailure> failure) override;

private:
    void finish(const ScreenCaptureResult& result);

    ScreenCaptureCompletion m_completion;
    QDBusConnection m_bus;
    bool m_finished = false;
};

} // namespace lumaroo
