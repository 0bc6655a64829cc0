#pragma once

#include <functional>

namespace lumaroo {

// Runs work after a pause on the main thread; the returned function cancels it. The workspace's own delayed task
// can stand behind this; tests run due work by hand under a manual clock.
class AIDelayScheduler {
public:
    virtual ~AIDelayScheduler() = default;
    virtual std::function<void()> schedule(double seconds, std::function<void()> work) = 0;
};

class TimerAIDelayScheduler final : public AIDelayScheduler {
public:
    std::function<void()> schedule(double seconds, std::function<void()> work) override;
};

} // namespace lumaroo
