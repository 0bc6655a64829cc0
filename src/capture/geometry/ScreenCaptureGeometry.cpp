#include "capture/geometry/ScreenCaptureGeometry.h"

namespace lumaroo::ScreenCaptureGeometry {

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

Plan planScreenCapture(const QRectF&, const QList<Display>&)
{
    throw FailureError(Failure::noDisplays);
}

} // namespace lumaroo::ScreenCaptureGeometry
