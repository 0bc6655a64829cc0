#pragma once

#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/time/Clock.h"

#include <map>
#include <utility>

namespace lumaroo {

// A runner driven by a manual clock: work runs only inside advance(), in the order of its due time
// (then of scheduling), with the clock set to that time while it runs. For tests and replays.
class ManualTaskRunner final : public DelayedTaskRunner {
public:
    explicit ManualTaskRunner(ManualClock& clock) : m_clock(clock) {}

    TaskID schedule(double delaySeconds, std::function<void()> work) override;
    void cancel(TaskID task) override;

    // Moves the clock forward, running every task that falls due on the way, including tasks that
    // those tasks schedule within the span.
    void advance(double seconds);
    int pendingCount() const { return int(m_tasks.size()); }

private:
    ManualClock& m_clock;
    TaskID m_nextID = 1;
    std::map<std::pair<qint64, TaskID>, std::function<void()>> m_tasks; // keyed by due time in ms
};

} // namespace lumaroo
