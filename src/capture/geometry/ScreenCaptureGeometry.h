#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <exception>

namespace lumaroo {

// What a screen capture takes: which parts of which screens, at what scale, into an image of what size.
// All coordinates follow Qt's global screen space: logical pixels ("points"), origin at the top-left of the
// primary screen, y growing downwards.
namespace ScreenCaptureGeometry {

// One screen as the capture saw it. Two snapshots compare equal only when the same screens are in the same
// order with the same frames and scales, so any rearrangement shows.
struct Display {
    quint32 id = 0;
    QRectF frame;     // global points
    double scale = 1; // device pixels per point; may be fractional

    bool operator==(const Display&) const = default;
};

// The part of one screen that goes into the image.
struct Tile {
    quint32 displayID = 0;
    QRectF sourceRect;     // points local to the screen, from its top-left corner
    QRect destinationRect; // output pixels, from the image's top-left corner

    bool operator==(const Tile&) const = default;
};

enum class Failure {
    emptySelection,
    noDisplays,
    selectionTooLarge,
};

class FailureError final : public std::exception {
public:
    explicit FailureError(Failure failure) : m_failure(failure) {}
    Failure failure() const { return m_failure; }
    const char* what() const noexcept override;

private:
    Failure m_failure;
};

struct Plan {
    QRectF globalRect; // the on-screen union of the selection, in global points
    double scale = 1;  // output pixels per point
    int pixelWidth = 0;
    int pixelHeight = 0;
    QList<Tile> tiles; // at most one per screen, in the snapshot's order

    bool operator==(const Plan&) const = default;
};

inline constexpr double minimumSide = 3;
inline constexpr double largestScale = 2;
inline constexpr int largestPixelSide = 16384;
inline constexpr qint64 largestPixelCount = 33554432;

// The rectangle two corners span, whichever way the drag went.
QRectF selectionRect(const QPointF& start, const QPointF& end);

// The plan for capturing the selection from the screens of the snapshot (in the order the system lists them).
// Throws FailureError: a selection, or its part on screen, under 3 points on a side (emptySelection); nothing
// of it on a screen (noDisplays); an image past the pixel limits (selectionTooLarge). Pure: any thread, any
// number of times.
Plan planScreenCapture(const QRectF& selection, const QList<Display>& displays);

} // namespace ScreenCaptureGeometry

} // namespace lumaroo
