#pragma once

#include "platform/tasks/DelayedTaskRunner.h"

#include <functional>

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
    void cancel();
    bool isPending() const { return m_task != 0; }

private:
    DelayedTaskRunner* m_runner;
    DelayedTaskRunner::TaskID m_task = 0;
    quint64 m_generation = 0;
};

} // namespace lumaroo
