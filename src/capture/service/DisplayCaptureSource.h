#pragma once

#include "capture/geometry/ScreenCaptureGeometry.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>

class QScreen;

namespace lumaroo {

// The screens as they were at one moment, as plain images. Tiles are cut from them on any thread, so the
// capture never looks at the live screen again: no overlay and no cursor can show in it.
struct FrozenDisplays {
    struct Screen {
        QRectF frame; // global points
        QImage image; // the whole screen, at whatever pixel density the grab came with
    };
    QHash<quint32, Screen> screens;

    // The pixels under a tile's source rectangle, cut at the grab's own density (its pixel size over the
    // screen's size in points), which a scaled screen need not report as its scale. Throws ScreenCaptureError
    // (displayConfigurationChanged) for a screen that was not frozen.
    QImage tileImage(const ScreenCaptureGeometry::Tile& tile) const;
    QImage image(quint32 displayID) const;
    bool isEmpty() const { return screens.isEmpty(); }
};

// Where the screens come from: what they are, what they show, and when they change. Main thread only.
class DisplayCaptureSource : public QObject {
    Q_OBJECT
public:
    explicit DisplayCaptureSource(QObject* parent = nullptr);
    ~DisplayCaptureSource() override;

    // The screens in the order the system lists them.
    virtual QList<ScreenCaptureGeometry::Display> captureDisplaySnapshot() const;
    // Grabs each screen of the snapshot once; a screen that cannot be grabbed is left out.
    virtual FrozenDisplays freeze(const QList<ScreenCaptureGeometry::Display>& displays) = 0;
    // How long the desktop needs, once our windows were hidden, before a grab no longer shows them.
    virtual int settleMilliseconds() const { return 0; }

    // Reports a change of the screens as a rearranged, added or removed screen would.
    void simulateDisplayConfigurationChange() { emit displayConfigurationChanged(); }

    // A screen's identity across snapshots: its name and serial number, hashed to 32 bits.
    static quint32 displayID(const QScreen& screen);
    static ScreenCaptureGeometry::Display display(const QScreen& screen);

signals:
    void displayConfigurationChanged();

private:
    void watchScreen(QScreen* screen);
};

} // namespace lumaroo
