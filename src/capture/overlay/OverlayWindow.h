#pragma once

#include "capture/geometry/ScreenCaptureGeometry.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace lumaroo {

class ScreenRegionCaptureController;

// One screen's cover while the user chooses a region: the frozen screen dimmed, the selection clear and
// outlined in the accent colour, and a badge near the top with the hint and the selection's size in pixels.
// It reports the mouse and Escape to its controller, which it refers to weakly.
class OverlayWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double dimmingAlpha = 0.3;
    static constexpr double borderWidth = 1.5;
    static constexpr double badgeAlpha = 0.75;
    static constexpr double badgeCornerRadius = 8;
    static constexpr int hintPixelSize = 13;

    OverlayWindow(ScreenRegionCaptureController& controller, const ScreenCaptureGeometry::Display& display,
                  const QImage& frozenScreen);

    const QRectF& screenFrame() const { return m_screenFrame; }

    // The badge for a text of that size in a view of that size: centred, its top 54 points below the view's
    // top when it fits, never closer than 8 to an edge.
    static QRectF hintBadgeRect(const QSizeF& viewSize, const QSizeF& textSize);
    // The hint font: the application font at 13 pixels, medium weight.
    QFont hintFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintHint(QPainter& painter, const QString& text);

    QPointer<ScreenRegionCaptureController> m_controller;
    QRectF m_screenFrame;
    QPixmap m_frozenScreen;
};

} // namespace lumaroo
