#pragma once

#include "platform/tasks/DelayedTaskRunner.h"

#include <functional>
#include <memory>

namespace lumaroo {

// A field that holds at most one pending delayed task: starting it again cancels the task before,
// and destroying the field cancels what is pending, so work never outlives its owner.
class DelayedTask final {
public:
    explicit DelayedTask(DelayedTaskRunner& runner) : m_runner(&runner) {}
    ~DelayedTask() { cancel(); }
    DelayedTask(const DelayedTask&) = delete;
    DelayedTask& operator=(const DelayedTask&) = delete;

    void start(double delaySeconds, std::function<void()> work);
    // A debounce with a bound: the latest work runs after `delaySeconds` without another start, or at the
    // latest `maximumWaitSeconds` after the first start of the run, so that a steady stream of starts
    // (continuous typing) cannot put the work off for ever.
    void startBounded(double delaySeconds, double maximumWaitSeconds, std::function<void()> work);
    void cancel();
    bool isPending() const { return m_task != 0 || m_deadline != 0; }

private:
    void cancelQuietTask();
    void runPendingWork();

    DelayedTaskRunner* m_runner;
    DelayedTaskRunner::TaskID m_task = 0;
    quint64 m_generation = 0;
    // The bounded run: its deadline task and the work the last start gave.
    DelayedTaskRunner::TaskID m_deadline = 0;
    quint64 m_deadlineGeneration = 0;
    std::function<void()> m_boundedWork;
};

} // namespace lumaroo
