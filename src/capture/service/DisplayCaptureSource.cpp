/*
 * Describes Qt's screens as display records, signals when they change, and cuts tiles out of still
 * images of them. A tile names its screen by display ID, and that ID is the key under which the
 * frozen image is looked up. The change signal carries no details, so a new snapshot is needed to
 * learn what changed.
 */
#include "capture/service/DisplayCaptureSource.h"

#include "capture/geometry/ScreenCaptureResult.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// One edge of a tile in the grab's pixels: neighbouring tiles round their shared edge alike.
int pixelEdge(double points, double pixelsPerPoint, int limit)
{
    // At 1.5 pixels per point an edge at 101 points gives 151.5, so 152 for both tiles that share
    // it: no gap, no overlap. The clamp keeps the cut inside the image.
    return std::clamp(static_cast<int>(std::lround(points * pixelsPerPoint)), 0, limit);
}

} // namespace

QImage FrozenDisplays::tileImage(const ScreenCaptureGeometry::Tile& tile) const
{
    const auto found = screens.constFind(tile.displayID);
    // The frame's sides are divisors below, so an empty frame must stop here.
    if (found == screens.cend() || found->image.isNull() || found->frame.width() <= 0 || found->frame.height() <= 0)
        throw ScreenCaptureError(ScreenCaptureFailure::displayConfigurationChanged);
    const QImage& image = found->image;
    // A grab 2880 pixels wide of a screen 1920 points wide gives 1.5.
    const double pixelsPerPointX = image.width() / found->frame.width();
    const double pixelsPerPointY = image.height() / found->frame.height();
    const QRectF& source = tile.sourceRect;
    const int left = pixelEdge(source.left(), pixelsPerPointX, image.width());
    const int right = pixelEdge(source.right(), pixelsPerPointX, image.width());
    const int top = pixelEdge(source.top(), pixelsPerPointY, image.height());
    const int bottom = pixelEdge(source.bottom(), pixelsPerPointY, image.height());
    // A source thinner than a pixel or wholly off the screen ends with equal edges. It must not
    // reach copy(), which takes a 0 by 0 rectangle as the whole image.
    if (right <= left || bottom <= top)
        throw ScreenCaptureError(ScreenCaptureFailure::captureFailed);
    QImage cut = image.copy(left, top, right - left, bottom - top);
    // copy() keeps the grab's ratio; at 1, the tile's size counts plain pixels.
    cut.setDevicePixelRatio(1);
    return cut;
}

QImage FrozenDisplays::image(quint32 displayID) const
{
    // An unknown ID gives a null image, not an exception.
    return screens.value(displayID).image;
}

DisplayCaptureSource::DisplayCaptureSource(QObject* parent) : QObject(parent)
{
    // screenAdded is not emitted for screens already present.
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        emit displayConfigurationChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DisplayCaptureSource::displayConfigurationChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &DisplayCaptureSource::displayConfigurationChanged);
}

DisplayCaptureSource::~DisplayCaptureSource() = default;

void DisplayCaptureSource::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &DisplayCaptureSource::displayConfigurationChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &DisplayCaptureSource::displayConfigurationChanged);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &DisplayCaptureSource::displayConfigurationChanged);
}

QList<ScreenCaptureGeometry::Display> DisplayCaptureSource::captureDisplaySnapshot() const
{
    QList<ScreenCaptureGeometry::Display> displays;
    for (const QScreen* screen : QGuiApplication::screens())
        displays.append(display(*screen));
    return displays;
}

quint32 DisplayCaptureSource::displayID(const QScreen& screen)
{
    // FNV-1a: the same screen gets the same number in every run, which Qt's seeded hash would not give.
    const QByteArray key = screen.name().toUtf8() + '\0' + screen.serialNumber().toUtf8();
    quint32 hash = 2166136261u;
    for (const char byte : key) {
        // Without the cast, a signed char of 0xC3 would widen to 0xFFFFFFC3 and change the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

ScreenCaptureGeometry::Display DisplayCaptureSource::display(const QScreen& screen)
{
    return {displayID(screen), QRectF(screen.geometry()), screen.devicePixelRatio()};
}

} // namespace lumaroo
