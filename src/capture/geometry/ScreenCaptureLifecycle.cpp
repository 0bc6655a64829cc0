/*
 * Keeps a capture's steps in order: capturing starts only from selecting with no cancellation
 * requested, and finish answers false once the state is finished.
 */
#include "capture/geometry/ScreenCaptureLifecycle.h"

namespace lumaroo {

bool ScreenCaptureLifecycle::beginCapturing()
{
    if (state != State::selecting || cancellationRequested)
        return false;
    state = State::capturing;
    return true;
}

bool ScreenCaptureLifecycle::requestCancellation()
{
    if (state == State::finished)
        return false;
    cancellationRequested = true;
    // During capturing the request is recorded, yet the answer is false.
    return state == State::selecting;
}

bool ScreenCaptureLifecycle::finish()
{
    if (state == State::finished)
        return false;
    state = State::finished;
    return true;
}

} // namespace lumaroo
