/*
 * Runs one capture as a chain of steps on the main thread, with a single detour to a worker. begin
 * takes a snapshot of the screens, showOverlays freezes them and puts up the overlays,
 * completeSelection turns the drag into a plan, and startCapture hands plan and frozen images to
 * the thread pool, whose result comes back through captureDelivered. Any step may be overtaken by
 * a cancellation, so each checks the lifecycle before acting. All endings meet in finishCapture,
 * which lets only the first through. The snapshot from begin is the reference throughout: if the
 * screens no longer match it, the capture fails.
 */
#include "capture/overlay/ScreenRegionCaptureController.h"

#include "capture/geometry/ScreenCaptureRendering.h"
#include "capture/overlay/OverlayWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace lumaroo {

ScreenRegionCaptureController::ScreenRegionCaptureController(ScreenCaptureCompletion completion,
                                                             DisplayCaptureSource& source, Localizer localizer,
                                                             QObject* parent)
    : ScreenCaptureRun(parent), m_completion(std::move(completion)), m_source(&source),
      m_localizer(std::move(localizer))
{
}

ScreenRegionCaptureController::~ScreenRegionCaptureController()
{
    // The worker shares ownership of this flag, so it can still read it after the controller is
    // gone, and stops at its next check.
    if (m_captureCancelled)
        m_captureCancelled->store(true);
    for (const QMetaObject::Connection& observer : std::as_const(m_observers))
        disconnect(observer);
    qDeleteAll(m_overlayWindows);
}

void ScreenRegionCaptureController::begin()
{
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::selecting)
        return;
    if (!m_source) {
        finishCapture(ScreenCaptureFailure::captureFailed);
        return;
    }
    m_displaySnapshot = m_source->captureDisplaySnapshot();
    if (m_displaySnapshot.isEmpty()) {
        finishCapture(ScreenCaptureFailure::noDisplays);
        return;
    }
    // Connected before the settling wait, so that a change of screens during the wait also ends
    // the capture.
    m_observers.append(connect(m_source, &DisplayCaptureSource::displayConfigurationChanged, this,
                               [this] { requestCancellation(ScreenCaptureFailure::displayConfigurationChanged); }));
    const int settle = m_source->settleMilliseconds();
    if (settle <= 0) {
        showOverlays();
        return;
    }
    // With this as the context, the timer does not fire into a destroyed controller.
    QTimer::singleShot(settle, Qt::PreciseTimer, this, &ScreenRegionCaptureController::showOverlays);
}

void ScreenRegionCaptureController::showOverlays()
{
    // A cancellation may have ended the capture during the settling wait.
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::selecting)
        return;
    if (!m_source) {
        finishCapture(ScreenCaptureFailure::captureFailed);
        return;
    }
    // Our windows are gone from the screen by now; what the grabs show is what the user chooses from.
    m_frozen = m_source->freeze(m_displaySnapshot);
    // All screens are checked before the first overlay is made, so a failure here never flashes a
    // window up.
    for (const ScreenCaptureGeometry::Display& display : std::as_const(m_displaySnapshot)) {
        // A screen that could not be grabbed would be chosen from as a black one.
        if (!m_frozen.screens.contains(display.id)) {
            finishCapture(ScreenCaptureFailure::captureFailed);
            return;
        }
    }
    for (const ScreenCaptureGeometry::Display& display : std::as_const(m_displaySnapshot))
        m_overlayWindows.append(new OverlayWindow(*this, display, m_frozen.image(display.id)));
    for (OverlayWindow* overlay : std::as_const(m_overlayWindows)) {
        overlay->show();
        overlay->raise();
    }
    watchApplication();
    // The pointer's screen takes the keys; without a window manager to give focus, only a grab brings them.
    const QPointF pointer = QCursor::pos();
    // The fallback when no frame contains the pointer. The list is not empty, because begin ends
    // the capture on an empty snapshot.
    OverlayWindow* key = m_overlayWindows.first();
    for (OverlayWindow* overlay : std::as_const(m_overlayWindows)) {
        if (overlay->screenFrame().contains(pointer)) {
            key = overlay;
            break;
        }
    }
    m_keyOverlay = key;
    key->activateWindow();
    key->setFocus(Qt::ActiveWindowFocusReason);
    key->grabKeyboard();
    // The focus may have arrived before watchApplication connected, and then no signal would set
    // the flag.
    if (key->isActiveWindow())
        m_overlayHasBeenActive = true;
    emit overlaysShown();
}

void ScreenRegionCaptureController::watchApplication()
{
    m_observers.append(connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        for (const OverlayWindow* overlay : std::as_const(m_overlayWindows)) {
            if (window && overlay->windowHandle() == window)
                m_overlayHasBeenActive = true;
        }
    }));
    m_observers.append(
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The check for selecting matters because hiding the overlays to capture can itself
            // make the application inactive; by then the state is capturing, and that must not
            // cancel.
            if (state != Qt::ApplicationActive && m_overlayHasBeenActive &&
                m_lifecycle.state == ScreenCaptureLifecycle::State::selecting)
                requestCancellation(std::nullopt);
        }));
}

void ScreenRegionCaptureController::pressAt(const QPointF& global, OverlayWindow& overlay)
{
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::selecting)
        return;
    // The keyboard grab follows the press, so that Escape goes to the overlay being used.
    if (m_keyOverlay != &overlay) {
        if (m_keyOverlay)
            m_keyOverlay->releaseKeyboard();
        m_keyOverlay = &overlay;
        overlay.grabKeyboard();
    }
    // Both corners start at the same point, so the selection exists at once with no size, and a
    // release without a drag plans that empty rectangle.
    m_startGlobal = global;
    m_currentGlobal = global;
    refreshOverlays();
}

void ScreenRegionCaptureController::dragTo(const QPointF& global)
{
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::selecting || !m_startGlobal)
        return;
    m_currentGlobal = global;
    refreshOverlays();
}

void ScreenRegionCaptureController::completeSelection(const QPointF& global)
{
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::selecting || !m_startGlobal)
        return;
    m_currentGlobal = global;
    ScreenCaptureGeometry::Plan plan;
    try {
        plan = ScreenCaptureGeometry::planScreenCapture(ScreenCaptureGeometry::selectionRect(*m_startGlobal, global),
                                                        m_displaySnapshot);
    } catch (const ScreenCaptureGeometry::FailureError& error) {
        switch (error.failure()) {
        case ScreenCaptureGeometry::Failure::emptySelection:
            // An empty selection counts as the user backing out: it ends as cancelled, while the
            // other two cases report a failure.
            requestCancellation(std::nullopt);
            break;
        case ScreenCaptureGeometry::Failure::noDisplays:
            requestCancellation(ScreenCaptureFailure::noDisplays);
            break;
        case ScreenCaptureGeometry::Failure::selectionTooLarge:
            requestCancellation(ScreenCaptureFailure::selectionTooLarge);
            break;
        }
        return;
    }
    // Asked afresh, because the plan was made from the old snapshot and would place its tiles
    // wrongly on changed screens.
    if (!m_source || m_source->captureDisplaySnapshot() != m_displaySnapshot) {
        requestCancellation(ScreenCaptureFailure::displayConfigurationChanged);
        return;
    }
    // The state must change before the overlays are hidden; otherwise the loss of activation would
    // be taken for the user leaving.
    if (!m_lifecycle.beginCapturing())
        return;
    hideOverlays();
    // Starts from the event loop, once the mouse release has been dealt with. The plan is copied
    // because the local one is gone by then.
    QTimer::singleShot(0, this, [this, plan] { startCapture(plan); });
}

void ScreenRegionCaptureController::startCapture(const ScreenCaptureGeometry::Plan& plan)
{
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::capturing)
        return;
    // A cancellation between the release and this call found no stop flag to raise; the lifecycle
    // remembered it, and it is honoured here before any work starts.
    if (m_lifecycle.cancellationRequested) {
        finishCapture(cancellationOutcome());
        return;
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_captureCancelled = cancelled;
    // The worker gets its own copies: the plan, the frozen images (shared, read only) and the stop flag.
    // It reaches back only through a weak pointer, read on the main thread.
    const QPointer<ScreenRegionCaptureController> self(this);
    QThreadPool::globalInstance()->start([plan, frozen = m_frozen, cancelled, self] {
        const ScreenCaptureResult result = performRegionCapture(plan, frozen, *cancelled);
        // Posted to the application object, not to the controller, which may be destroyed while
        // the worker runs. The weak pointer is then tested on the main thread, where the
        // controller lives.
        QMetaObject::invokeMethod(
            qGuiApp,
            [self, result] {
                if (self)
                    self->captureDelivered(result);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the worker, so it is static and uses only its arguments. Exceptions become failure
// values here, since one leaving a pool task would end the program. The captureFailed returned on
// cancellation is only a filler: captureDelivered puts the real outcome in its place.
ScreenCaptureResult ScreenRegionCaptureController::performRegionCapture(const ScreenCaptureGeometry::Plan& plan,
                                                                        const FrozenDisplays& frozen,
                                                                        const std::atomic<bool>& cancelled)
{
    try {
        if (cancelled.load())
            return ScreenCaptureFailure::captureFailed;
        // Looks for missing screens before rendering, so that no canvas is allocated for a plan
        // that cannot be completed.
        for (const ScreenCaptureGeometry::Tile& tile : plan.tiles) {
            if (!frozen.screens.contains(tile.displayID))
                return ScreenCaptureFailure::displayConfigurationChanged;
        }
        return ScreenCaptureRendering::renderCapturePNG(
            plan, ScreenCaptureRendering::pngByteLimit,
            [&frozen](const ScreenCaptureGeometry::Tile& tile) { return frozen.tileImage(tile); },
            [&cancelled] { return cancelled.load(); });
    } catch (const ScreenCaptureError& error) {
        return error.failure();
    } catch (const std::exception&) {
        return ScreenCaptureFailure::captureFailed;
    }
}

void ScreenRegionCaptureController::captureDelivered(const ScreenCaptureResult& result)
{
    m_captureCancelled.reset();
    if (m_lifecycle.state != ScreenCaptureLifecycle::State::capturing)
        return;
    // The order sets the priority: a cancellation beats even a finished PNG, and changed screens
    // beat whatever the worker returned.
    if (m_lifecycle.cancellationRequested)
        finishCapture(cancellationOutcome());
    else if (!m_source || m_source->captureDisplaySnapshot() != m_displaySnapshot)
        finishCapture(ScreenCaptureFailure::displayConfigurationChanged);
    else
        finishCapture(result);
}

void ScreenRegionCaptureController::requestCancellation(std::optional<ScreenCaptureFailure> failure)
{
    if (m_lifecycle.state == ScreenCaptureLifecycle::State::finished)
        return;
    // The first actual failure is kept. Escape followed by a change of screens reports
    // displayConfigurationChanged, because Escape left this empty; a later, different failure no
    // longer replaces it.
    if (!m_cancellationFailure)
        m_cancellationFailure = failure;
    const bool endsNow = m_lifecycle.requestCancellation();
    hideOverlays();
    // While choosing, the capture ends here. While capturing, the flag only hurries the worker,
    // and the end comes from startCapture or captureDelivered.
    if (endsNow)
        finishCapture(cancellationOutcome());
    else if (m_captureCancelled)
        m_captureCancelled->store(true);
}

ScreenCaptureResult ScreenRegionCaptureController::cancellationOutcome() const
{
    if (m_cancellationFailure)
        return *m_cancellationFailure;
    return ScreenCaptureCancelled{};
}

void ScreenRegionCaptureController::finishCapture(const ScreenCaptureResult& result)
{
    // Several endings can arrive for one capture; only the first gets past this line, so the
    // completion cannot run twice.
    if (!m_lifecycle.finish())
        return;
    hideOverlays();
    // An overlay may be in the middle of delivering the very event that ended the capture.
    for (OverlayWindow* overlay : std::as_const(m_overlayWindows))
        overlay->deleteLater();
    m_overlayWindows.clear();
    for (const QMetaObject::Connection& observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
    m_frozen = {};
    // Taken out of the member and called last. No member is used after the call, and callers
    // return straight after finishCapture; keep new cleanup above it.
    ScreenCaptureCompletion completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(result);
}

void ScreenRegionCaptureController::refreshOverlays()
{
    // All overlays repaint, not just the pressed one, because the selection can reach over several
    // screens and each badge shows its size.
    for (OverlayWindow* overlay : std::as_const(m_overlayWindows))
        overlay->update();
}

void ScreenRegionCaptureController::hideOverlays()
{
    for (OverlayWindow* overlay : std::as_const(m_overlayWindows)) {
        // The grab is given up before hiding, so that no hidden window holds the keyboard.
        // Repeating this is harmless: finishCapture hides again what a release or cancellation
        // already hid.
        overlay->releaseKeyboard();
        overlay->hide();
    }
}

std::optional<QRectF> ScreenRegionCaptureController::selection() const
{
    if (!m_startGlobal || !m_currentGlobal)
        return std::nullopt;
    return ScreenCaptureGeometry::selectionRect(*m_startGlobal, *m_currentGlobal);
}

std::optional<QString> ScreenRegionCaptureController::selectionSizeLabel() const
{
    const std::optional<QRectF> rect = selection();
    if (!rect)
        return std::nullopt;
    try {
        // Uses the same planning as the capture, so the label shows the pixel size the PNG will
        // have. A selection that cannot be planned simply has no label, and the drag goes on.
        const ScreenCaptureGeometry::Plan plan = ScreenCaptureGeometry::planScreenCapture(*rect, m_displaySnapshot);
        return QStringLiteral("%1 \u00D7 %2 px").arg(plan.pixelWidth).arg(plan.pixelHeight);
    } catch (const ScreenCaptureGeometry::FailureError&) {
        return std::nullopt;
    }
}

QString ScreenRegionCaptureController::hint() const
{
    const QString key = QStringLiteral("screenshot.selection.hint");
    // Without a localizer the key itself is shown.
    return m_localizer ? m_localizer(key) : key;
}

QString ScreenRegionCaptureController::hintText() const
{
    const std::optional<QString> label = selectionSizeLabel();
    return label ? hint() + QStringLiteral("   ") + *label : hint();
}

} // namespace lumaroo
