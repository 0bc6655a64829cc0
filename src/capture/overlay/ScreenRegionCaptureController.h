#pragma once

#include "capture/geometry/ScreenCaptureLifecycle.h"
#include "capture/geometry/ScreenCaptureOperations.h"
#include "capture/overlay/OverlayWindow.h"
#include "capture/service/DisplayCaptureSource.h"
#include "capture/service/ScreenCaptureRun.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

namespace lumaroo {

// One region capture from the frozen screens to its one result: an overlay on every screen, the user's drag,
// the plan, and the composition and encoding on a worker thread. Escape, a change of the screens and
// leaving the application while choosing end it early. Main thread; the capture service holds it, and
// everything else refers to it weakly.
class ScreenRegionCaptureController final : public ScreenCaptureRun {
    Q_OBJECT
public:
    using Localizer = std::function<QString(const QString& key)>;

    ScreenRegionCaptureController(ScreenCaptureCompletion completion, DisplayCaptureSource& source, Localizer localizer,
                                  QObject* parent = nullptr);
    ~ScreenRegionCaptureController() override;

    void begin() override;
    void requestCancellation(std::optional<ScreenCaptureFailure> failure) override;

    // The mouse on an overlay, in global points. A second press starts the selection afresh.
    void pressAt(const QPointF& global, OverlayWindow& overlay);
    void dragTo(const QPointF& global);
    // The mouse released: plans the selection and, when it can be captured, starts capturing.
    void completeSelection(const QPointF& global);

    // The dragged rectangle in global points, while there is one.
    std::optional<QRectF> selection() const;
    // "2000 × 1000 px" for a selection that can be captured; nothing otherwise.
    std::optional<QString> selectionSizeLabel() const;
    QString hint() const;
    // The hint, followed by the size label when there is one.
    QString hintText() const;

    const ScreenCaptureLifecycle& lifecycle() const { return m_lifecycle; }
    const QList<ScreenCaptureGeometry::Display>& displaySnapshot() const { return m_displaySnapshot; }
    const QList<OverlayWindow*>& overlayWindows() const { return m_overlayWindows; }
    // The overlay that holds the keyboard.
    OverlayWindow* keyOverlay() const { return m_keyOverlay; }

signals:
    // Every overlay is up and painted from the frozen screens.
    void overlaysShown();

private:
    void showOverlays();
    void watchApplication();
    void refreshOverlays();
    void hideOverlays();
    void startCapture(const ScreenCaptureGeometry::Plan& plan);
    void captureDelivered(const ScreenCaptureResult& result);
    void finishCapture(const ScreenCaptureResult& result);
    ScreenCaptureResult cancellationOutcome() const;

    static ScreenCaptureResult performRegionCapture(const ScreenCaptureGeometry::Plan& plan,
                                                    const FrozenDisplays& frozen, const std::atomic<bool>& cancelled);

    QList<OverlayWindow*> m_overlayWindows;
    QList<ScreenCaptureGeometry::Display> m_displaySnapshot;
    ScreenCaptureCompletion m_completion;
    std::optional<QPointF> m_startGlobal;
    std::optional<QPointF> m_currentGlobal;
    ScreenCaptureLifecycle m_lifecycle;
    std::optional<ScreenCaptureFailure> m_cancellationFailure;
    QList<QMetaObject::Connection> m_observers;
    // Set while the worker composes and encodes; raised to make it stop.
    std::shared_ptr<std::atomic<bool>> m_captureCancelled;

    QPointer<DisplayCaptureSource> m_source;
    Localizer m_localizer;
    FrozenDisplays m_frozen;
    QPointer<OverlayWindow> m_keyOverlay;
    // Hiding our windows reports the application inactive, possibly only once the overlays are up; only
    // leaving it after an overlay was active is the user leaving.
    bool m_overlayHasBeenActive = false;
};

} // namespace lumaroo
