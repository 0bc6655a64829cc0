#pragma once

#include "capture/service/DisplayCaptureSource.h"

#include <QColor>

#include <optional>

namespace lumaroo {

// Screens of a test's own, for the region capture's tests and the window tests; the product never makes
// one. By default it reports the screens Qt knows and its grab paints the application's windows where they
// stand, hidden ones too, over a plain background, so a capture that forgets to hide them, or that catches
// them on their way out, shows it. Tests may instead give it screens and what each shows.
class FakeDisplayCaptureSource final : public DisplayCaptureSource {
    Q_OBJECT
public:
    static inline const QColor background = QColor(0x40, 0x80, 0xC0);

    using DisplayCaptureSource::DisplayCaptureSource;

    QList<ScreenCaptureGeometry::Display> captureDisplaySnapshot() const override;
    FrozenDisplays freeze(const QList<ScreenCaptureGeometry::Display>& displays) override;

    // The screens reported from now on, in place of Qt's.
    void setDisplays(QList<ScreenCaptureGeometry::Display> displays) { m_displays = std::move(displays); }
    // What the screen of that identity shows, in place of our windows.
    void setImage(quint32 displayID, QImage image) { m_images.insert(displayID, std::move(image)); }
    int freezeCount() const { return m_freezeCount; }

private:
    QImage paintApplicationWindows(const ScreenCaptureGeometry::Display& display) const;

    std::optional<QList<ScreenCaptureGeometry::Display>> m_displays;
    QHash<quint32, QImage> m_images;
    int m_freezeCount = 0;
};

} // namespace lumaroo
