#pragma once

#include "capture/geometry/ScreenCaptureResult.h"

#include <QObject>

#include <optional>

namespace lumaroo {

// One capture in progress, from its start to its one result. The capture service holds the only strong
// reference; whatever a run schedules or connects refers back to it weakly. The completion it was made with
// runs exactly once, on the main thread.
class ScreenCaptureRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenCaptureRun() override = default;

    // Starts the capture; a run that cannot start completes at once, before this returns.
    virtual void begin() = 0;
    // Ends the capture early. The first request naming a failure decides the outcome (a failed result with
    // it), otherwise the outcome is cancelled; a run past its end ignores it.
    virtual void requestCancellation(std::optional<ScreenCaptureFailure> failure) = 0;
};

} // namespace lumaroo
