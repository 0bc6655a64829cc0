#pragma once

namespace lumaroo {

// Where one capture is: choosing its region, being captured, or done. Once done nothing more happens, and a
// cancellation, once asked for, is never forgotten: a capture whose cancellation was asked never reports an
// image.
struct ScreenCaptureLifecycle {
    enum class State {
        selecting,
        capturing,
        finished,
    };

    State state = State::selecting;
    bool cancellationRequested = false;

    // The mouse was released over a plan and the screens are unchanged: capturing starts, unless a
    // cancellation came first or the capture is past choosing. True when it started.
    bool beginCapturing();
    // Records the request (before the end). True when the capture was still choosing its region, which then
    // ends at once; while capturing, the capture task is asked to stop and its result ends it.
    bool requestCancellation();
    // True the first time only: the one moment the result is delivered.
    bool finish();

    bool operator==(const ScreenCaptureLifecycle&) const = default;
};

} // namespace lumaroo
