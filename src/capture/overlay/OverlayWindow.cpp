/*
 * Covers one screen with its frozen picture and turns the input there into calls on the
 * controller. Presses, moves and releases are passed on in global coordinates; the controller
 * keeps the selection and asks for repaints, and painting reads the selection back and shifts it
 * into this screen's own coordinates. No selection is stored here, so a drag across two screens
 * shows its part on each. Once the controller is gone the window still paints, but mouse and
 * Escape reach no one.
 */
#include "capture/overlay/OverlayWindow.h"

#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/service/HiddenApplicationWindows.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumaroo {

OverlayWindow::OverlayWindow(ScreenRegionCaptureController& controller, const ScreenCaptureGeometry::Display& display,
                             const QImage& frozenScreen)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                           Qt::NoDropShadowWindowHint),
      m_controller(&controller), m_screenFrame(display.frame), m_frozenScreen(QPixmap::fromImage(frozenScreen))
{
    setProperty(HiddenApplicationWindows::captureOverlayProperty, true);
    // paintEvent fills the whole widget, with the picture or with black, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Closing an overlay must not count as closing the last window, which would quit the
    // application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAccessibleName(controller.hint());
    setGeometry(display.frame.toAlignedRect());
}

QRectF OverlayWindow::hintBadgeRect(const QSizeF& viewSize, const QSizeF& textSize)
{
    // Text of 300 × 16 in a 1920 × 1080 view gives width 324, height 32, x 798 and fromBottom 994,
    // so the top is 1080 - 994 - 32 = 54. Text too wide for the view narrows the badge to the view
    // less 16 and puts x at 8.
    const double width = std::min(textSize.width() + 24, viewSize.width() - 16);
    const double height = textSize.height() + 16;
    const double x = std::max((viewSize.width() - textSize.width() - 24) * 0.5, 8.0);
    // Placed from the bottom edge, then turned into a distance from the top.
    const double fromBottom = std::max(viewSize.height() - textSize.height() - 70, 8.0);
    return QRectF(x, viewSize.height() - fromBottom - height, width, height);
}

QFont OverlayWindow::hintFont() const
{
    QFont hint = font();
    hint.setPixelSize(hintPixelSize);
    hint.setWeight(QFont::Medium);
    return hint;
}

void OverlayWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_frozenScreen.isNull())
        painter.fillRect(bounds, Qt::black);
    else
        painter.drawPixmap(bounds, m_frozenScreen, QRectF(m_frozenScreen.rect()));

    QRectF selection;
    if (m_controller) {
        // On a screen whose frame starts at x = 1920, a selection from 2000 starts at 80; what
        // lies on other screens is cut off.
        if (const std::optional<QRectF> global = m_controller->selection())
            selection = global->translated(-m_screenFrame.topLeft()).intersected(bounds);
    }
    const bool selected = selection.width() > 0 && selection.height() > 0;
    // Under the odd-even rule the selection lies inside two rectangles and so stays undimmed.
    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(bounds);
    if (selected)
        dimmed.addRect(selection);
    painter.fillPath(dimmed, QColor::fromRgbF(0, 0, 0, dimmingAlpha));
    if (selected) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), borderWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so moving in by half its width keeps the whole stroke
        // inside the selection.
        const double inset = borderWidth / 2;
        painter.drawRect(selection.adjusted(inset, inset, -inset, -inset));
    }
    if (m_controller)
        paintHint(painter, m_controller->hintText());
}

void OverlayWindow::paintHint(QPainter& painter, const QString& text)
{
    const QFont font = hintFont();
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const QRectF badge = hintBadgeRect(size(), textSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, badgeAlpha));
    painter.drawRoundedRect(badge, badgeCornerRadius, badgeCornerRadius);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // These margins are half of the 24 and 16 that hintBadgeRect adds; change them together.
    painter.drawText(badge.adjusted(12, 8, -12, -8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void OverlayWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    if (m_controller)
        m_controller->pressAt(event->globalPosition(), *this);
}

void OverlayWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Qt keeps sending moves to the pressed overlay even over another screen, hence the global
    // position.
    if (m_controller && (event->buttons() & Qt::LeftButton))
        m_controller->dragTo(event->globalPosition());
}

void OverlayWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_controller)
        m_controller->completeSelection(event->globalPosition());
}

void OverlayWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // No failure is given, so Escape alone ends as cancelled, not as an error.
    if (m_controller)
        m_controller->requestCancellation(std::nullopt);
}

} // namespace lumaroo
