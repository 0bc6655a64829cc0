/*
 * Stands in for the platform's screen grab. freeze() gives each requested display either the image
 * a test set for its id or a picture painted from the application's own top-level windows, stored
 * together with the display's frame.
 */
#include "support/FakeDisplayCaptureSource.h"

#include "capture/service/HiddenApplicationWindows.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace lumaroo {

QList<ScreenCaptureGeometry::Display> FakeDisplayCaptureSource::captureDisplaySnapshot() const
{
    return m_displays ? *m_displays : DisplayCaptureSource::captureDisplaySnapshot();
}

FrozenDisplays FakeDisplayCaptureSource::freeze(const QList<ScreenCaptureGeometry::Display>& displays)
{
    ++m_freezeCount;
    FrozenDisplays frozen;
    for (const ScreenCaptureGeometry::Display& display : displays) {
        QImage image = m_images.contains(display.id) ? m_images.value(display.id) : paintApplicationWindows(display);
        frozen.screens.insert(display.id, {display.frame, std::move(image)});
    }
    return frozen;
}

QImage FakeDisplayCaptureSource::paintApplicationWindows(const ScreenCaptureGeometry::Display& display) const
{
    // Rounded up so a fractional size keeps its last partial pixel: 101 wide at scale 1.5 is
    // 151.5, hence 152.
    const QSize pixels(static_cast<int>(std::ceil(display.frame.width() * display.scale)),
                       static_cast<int>(std::ceil(display.frame.height() * display.scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter below works in logical units, the same as window geometry.
    image.setDevicePixelRatio(display.scale);
    image.fill(background);
    QPainter painter(&image);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows that were once shown, wherever they are now; never-shown helpers and menus stay out.
        if (!HiddenApplicationWindows::isApplicationWindow(*window) ||
            !window->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        // Moves the window from desktop to display coordinates: x 2000 on a display starting at
        // 1920 is drawn at 80.
        const QRectF place = QRectF(window->geometry()).translated(-display.frame.topLeft());
        if (!place.intersects(QRectF(QPointF(), display.frame.size())))
            continue;
        const QPixmap pixels = window->grab();
        painter.drawPixmap(place, pixels, QRectF(pixels.rect()));
    }
    return image;
}

} // namespace lumaroo
