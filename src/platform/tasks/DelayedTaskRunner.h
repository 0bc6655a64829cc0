#pragma once

#include <QtGlobal>

#include <functional>

namespace lumaroo {

// Runs a piece of work once after a delay, on the thread that owns the runner (the main thread in the
// application). The application uses timers; tests drive a manual clock instead, so nothing waits.
class DelayedTaskRunner {
public:
    using TaskID = quint64;

    virtual ~DelayedTaskRunner() = default;

    // Schedules the work; the identifier is never 0. A delay below 0 counts as 0.
    virtual TaskID schedule(double delaySeconds, std::function<void()> work) = 0;
    // Drops the work when it has not run yet; unknown or finished identifiers are ignored.
    virtual void cancel(TaskID task) = 0;
};

} // namespace lumaroo
