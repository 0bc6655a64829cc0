/*
 * Works out which part of each screen a selection covers and where that part lands in one output
 * image. planScreenCapture filters the screens, cuts the selection into pieces, joins those into
 * the on-screen union, takes one scale for the whole image and then maps each piece to a tile. The
 * order matters: union, scale and image size must be settled before an edge can be mapped, and the
 * size limits are checked before the numbers become integers. A selection that cannot be planned
 * ends in a FailureError, not in an empty plan.
 */
#include "capture/geometry/ScreenCaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace lumaroo::ScreenCaptureGeometry {

namespace {

// The far edges are tested too, since an origin and a side can each be finite while their sum
// overflows to infinity.
bool isFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && std::isfinite(rect.right()) && std::isfinite(rect.bottom());
}

// Written so that a NaN side counts as too small.
bool isSmallerThanMinimum(const QRectF& rect)
{
    return !(rect.width() >= minimumSide) || !(rect.height() >= minimumSide);
}

bool isUsable(const Display& display)
{
    return isFinite(display.frame) && display.frame.width() > 0 && display.frame.height() > 0 &&
           std::isfinite(display.scale) && display.scale > 0;
}

// QRectF's own == forgives tiny differences; mirrored screens report the very same frame.
bool haveSameFrame(const Display& a, const Display& b)
{
    return a.frame.x() == b.frame.x() && a.frame.y() == b.frame.y() && a.frame.width() == b.frame.width() &&
           a.frame.height() == b.frame.height();
}

// One entry per screen: the first of an identifier wins, and of mirrored screens the sharpest one is kept
// in the place of the first, so that the order of the system's list stays the order of the tiles.
QList<Display> usableDisplays(const QList<Display>& displays)
{
    QList<Display> usable;
    for (const Display& display : displays) {
        if (!isUsable(display))
            continue;
        const auto sameID =
            std::find_if(usable.cbegin(), usable.cend(), [&](const Display& kept) { return kept.id == display.id; });
        if (sameID != usable.cend())
            continue;
        // The iterator is writable because a sharper mirror overwrites the entry: equal frames
        // with scales 1 and 2 leave one entry, carrying the second screen's identifier and scale.
        const auto mirrored = std::find_if(usable.begin(), usable.end(),
                                           [&](const Display& kept) { return haveSameFrame(kept, display); });
        if (mirrored == usable.end())
            usable.append(display);
        else if (display.scale > mirrored->scale)
            *mirrored = display;
    }
    return usable;
}

struct Piece {
    Display display;
    QRectF intersection;
};

QList<Piece> piecesOnScreen(const QRectF& selection, const QList<Display>& displays)
{
    QList<Piece> pieces;
    for (const Display& display : displays) {
        const QRectF intersection = selection.intersected(display.frame);
        if (!intersection.isNull() && intersection.width() > 0 && intersection.height() > 0)
            pieces.append({display, intersection});
    }
    return pieces;
}

QRectF unionOf(const QList<Piece>& pieces)
{
    // Needs at least one piece, as first() may not be called on an empty list; planScreenCapture
    // throws before it gets here with none.
    QRectF result = pieces.first().intersection;
    for (const Piece& piece : pieces)
        result = result.united(piece.intersection);
    return result;
}

double outputScale(const QList<Piece>& pieces)
{
    double largest = 0;
    for (const Piece& piece : pieces)
        largest = std::max(largest, piece.display.scale);
    // The sharpest screen involved sets the scale for the whole image: 1 and 1.5 give 1.5, while 3
    // is capped at 2.
    return largest > 0 ? std::min(largest, largestScale) : 1;
}

// Each edge is mapped by itself, and the far edge of the union exactly onto the image's edge, so that
// neighbouring tiles share their boundary pixel for pixel whatever the rounding of the scale.
int mapEdge(double v, double unionStart, double unionEnd, double scale, int extent)
{
    // The image's side was rounded up, so rounding to nearest could fall short: a union 100.2
    // points wide at scale 1.5 gives 150.3, hence an image 151 pixels wide, yet the rounding below
    // would end at 150.
    if (v >= unionEnd)
        return extent;
    const double mapped = std::round(scale * (v - unionStart));
    if (mapped < 0)
        return 0;
    if (mapped > extent)
        return extent;
    return static_cast<int>(mapped);
}

} // namespace

const char* FailureError::what() const noexcept
{
    switch (m_failure) {
    case Failure::emptySelection:
        return "The selection is too small to capture.";
    case Failure::noDisplays:
        return "The selection lies on no screen.";
    case Failure::selectionTooLarge:
        return "The selection is too large to capture.";
    }
    return "The selection cannot be captured.";
}

QRectF selectionRect(const QPointF& start, const QPointF& end)
{
    return QRectF(qMin(start.x(), end.x()), qMin(start.y(), end.y()), qAbs(start.x() - end.x()),
                  qAbs(start.y() - end.y()));
}

Plan planScreenCapture(const QRectF& selection, const QList<Display>& displays)
{
    if (!isFinite(selection) || isSmallerThanMinimum(selection))
        throw FailureError(Failure::emptySelection);

    const QList<Piece> pieces = piecesOnScreen(selection, usableDisplays(displays));
    if (pieces.isEmpty())
        throw FailureError(Failure::noDisplays);

    const QRectF onScreen = unionOf(pieces);
    // A large selection may have only a strip on screen, so the minimum is tested again on what is
    // left.
    if (isSmallerThanMinimum(onScreen))
        throw FailureError(Failure::emptySelection);

    const double scale = outputScale(pieces);
    const double width = std::ceil(onScreen.width() * scale);
    const double height = std::ceil(onScreen.height() * scale);
    // Both limits are needed: 16384 by 16384 passes the side limit but holds 268435456 pixels. The
    // tests run on doubles, so the casts to int below cannot overflow.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > largestPixelSide ||
        height > largestPixelSide || width * height > static_cast<double>(largestPixelCount))
        throw FailureError(Failure::selectionTooLarge);

    Plan plan;
    plan.globalRect = onScreen;
    plan.scale = scale;
    plan.pixelWidth = static_cast<int>(width);
    plan.pixelHeight = static_cast<int>(height);
    for (const Piece& piece : pieces) {
        const QRectF& part = piece.intersection;
        // With screens of scale 1 and 2 meeting at x = 1920, a selection from 1900 to 1940 gives
        // an image 80 pixels wide, with tiles from 0 to 40 and from 40 to 80.
        const int left = mapEdge(part.left(), onScreen.left(), onScreen.right(), scale, plan.pixelWidth);
        const int right = mapEdge(part.right(), onScreen.left(), onScreen.right(), scale, plan.pixelWidth);
        const int top = mapEdge(part.top(), onScreen.top(), onScreen.bottom(), scale, plan.pixelHeight);
        const int bottom = mapEdge(part.bottom(), onScreen.top(), onScreen.bottom(), scale, plan.pixelHeight);
        if (right - left <= 0 || bottom - top <= 0)
            continue; // a sliver that rounds away
        // The source stays in points but becomes local to its screen: x = 2000 on a screen that
        // starts at 1920 turns into 80.
        plan.tiles.append({piece.display.id, part.translated(-piece.display.frame.topLeft()),
                           QRect(left, top, right - left, bottom - top)});
    }
    return plan;
}

} // namespace lumaroo::ScreenCaptureGeometry
