#include "capture/service/ScreenCaptureService.h"

#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/portal/PortalScreenshotRun.h"
#include "capture/service/HiddenApplicationWindows.h"
#include "capture/service/X11DisplayCaptureSource.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QPointer>

namespace lumaroo {

ScreenCaptureService::Backend ScreenCaptureService::backendFor(const QString& platformName,
                                                               const QByteArray& waylandDisplay,
                                                               const QByteArray& sessionType)
{
    const bool waylandSession = !waylandDisplay.isEmpty() || sessionType.toLower() == "wayland";
    if (platformName == QLatin1String("xcb"))
        return waylandSession ? Backend::portal : Backend::x11FrozenScreens;
    if (platformName.startsWith(QLatin1String("wayland")))
        return Backend::portal;
    return Backend::unavailable;
}

ScreenCaptureService::Backend ScreenCaptureService::backendForPlatform()
{
    return backendFor(QGuiApplication::platformName(), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}

ScreenCaptureService::ScreenCaptureService(Backend backend, Localizer localizer, QObject* parent)
    : QObject(parent), m_backend(backend), m_localizer(std::move(localizer))
{
    // Screens of a caller's own come only with the constructor that takes them.
    if (backend == Backend::givenScreens)
        m_backend = Backend::unavailable;
    if (backend == Backend::x11FrozenScreens)
        m_source = std::make_unique<X11DisplayCaptureSource>();
}

ScreenCaptureService::ScreenCaptureService(std::unique_ptr<DisplayCaptureSource> source, Localizer localizer,
                                           QObject* parent)
    : QObject(parent), m_backend(source ? Backend::givenScreens : Backend::unavailable),
      m_localizer(std::move(localizer)), m_source(std::move(source))
{
}

ScreenCaptureService::~ScreenCaptureService()
{
    // The run goes before the screens it works from.
    m_activeCaptureController.reset();
}

bool ScreenCaptureService::preflightScreenCaptureAccess() const
{
    // The X server asks nothing, and the portal asks in its own dialog once the capture starts.
    return true;
}

std::function<void()> ScreenCaptureService::hideApplicationWindows()
{
    auto hidden = std::make_shared<HiddenApplicationWindows>();
    return [hidden] { hidden->restore(); };
}

void ScreenCaptureService::captureScreenRegion(ScreenCaptureCompletion completion)
{
    if (m_activeCaptureController) {
        completion(ScreenCaptureFailure::alreadyCapturing);
        return;
    }
    if (!isScreenCaptureAvailable()) {
        completion(ScreenCaptureFailure::unavailable);
        return;
    }
    if (!preflightScreenCaptureAccess()) {
        completion(ScreenCaptureFailure::permissionDenied);
        return;
    }
    // The run's completion empties the slot before the caller hears the result, so the caller may start
    // the next capture from it. The run itself goes later: its completion runs inside its own call stack.
    auto run = std::make_shared<QPointer<ScreenCaptureRun>>();
    const QPointer<ScreenCaptureService> self(this);
    m_activeCaptureController =
        makeRun([self, run, completion = std::move(completion)](const ScreenCaptureResult& result) {
            if (self && *run && self->m_activeCaptureController.get() == run->data())
                self->m_activeCaptureController.release()->deleteLater();
            completion(result);
        });
    *run = m_activeCaptureController.get();
    m_activeCaptureController->begin();
}

std::unique_ptr<ScreenCaptureRun> ScreenCaptureService::makeRun(ScreenCaptureCompletion completion)
{
    if (m_backend == Backend::portal)
        return std::make_unique<PortalScreenshotRun>(std::move(completion), QDBusConnection::sessionBus());
    return std::make_unique<ScreenRegionCaptureController>(std::move(completion), *m_source, m_localizer);
}

} // namespace lumaroo
