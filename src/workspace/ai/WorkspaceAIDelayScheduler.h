#pragma once

#include "ai/controller/AIDelayScheduler.h"

namespace lumaroo {

class DelayedTaskRunner;

// The assistant's pauses on the workspace's task runner, so that tests drive them with the same manual clock as
// every other delayed task. The runner must outlive every cancel function handed out.
class WorkspaceAIDelayScheduler final : public AIDelayScheduler {
public:
    explicit WorkspaceAIDelayScheduler(DelayedTaskRunner& runner) : m_runner(runner) {}

    std::function<void()> schedule(double seconds, std::function<void()> work) override;

private:
    DelayedTaskRunner& m_runner;
};

} // namespace lumaroo
