#pragma once

#include "capture/geometry/ScreenCaptureOperations.h"
#include "capture/service/DisplayCaptureSource.h"
#include "capture/service/ScreenCaptureRun.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace lumaroo {

// The one screen capture service of the application: it picks how screens are captured on this desktop,
// holds the one capture in progress, and hides and restores our windows around it. Main thread.
class ScreenCaptureService final : public QObject, public ScreenCaptureOperations {
    Q_OBJECT
public:
    enum class Backend {
        // Grab the X server's screens, then let the user choose a region over the frozen images.
        x11FrozenScreens,
        // The desktop's screenshot portal draws its own picker (Wayland, where a grab shows nothing of
        // other applications).
        portal,
        // A region capture over screens its maker gives (tests).
        givenScreens,
        // Neither an X server nor a portal (offscreen, vnc, eglfs, linuxfb): nothing can be captured.
        unavailable,
    };
    using Localizer = std::function<QString(const QString& key)>;

    // The backend for Qt's platform plugin and the session: an X client inside a Wayland session cannot
    // grab the screen either.
    static Backend backendFor(const QString& platformName, const QByteArray& waylandDisplay,
                              const QByteArray& sessionType);
    static Backend backendForPlatform();

    ScreenCaptureService(Backend backend, Localizer localizer, QObject* parent = nullptr);
    // A region capture over the given screens (tests).
    ScreenCaptureService(std::unique_ptr<DisplayCaptureSource> source, Localizer localizer, QObject* parent = nullptr);
    ~ScreenCaptureService() override;

    Backend backend() const { return m_backend; }
    // The screens a region capture works from; none for the portal.
    DisplayCaptureSource* displaySource() const { return m_source.get(); }
    // The capture in progress, the only strong reference to it.
    ScreenCaptureRun* activeCaptureController() const { return m_activeCaptureController.get(); }

    bool preflightScreenCaptureAccess() const override;
    bool isScreenCaptureAvailable() const override { return m_backend != Backend::unavailable; }
    bool isCapturing() const override { return m_activeCaptureController != nullptr; }
    std::function<void()> hideApplicationWindows() override;
    void captureScreenRegion(ScreenCaptureCompletion completion) override;

private:
    std::unique_ptr<ScreenCaptureRun> makeRun(ScreenCaptureCompletion completion);

    Backend m_backend;
    Localizer m_localizer;
    std::unique_ptr<DisplayCaptureSource> m_source;
    std::unique_ptr<ScreenCaptureRun> m_activeCaptureController;
};

} // namespace lumaroo
