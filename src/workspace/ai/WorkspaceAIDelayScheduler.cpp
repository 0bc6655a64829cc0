#include "workspace/ai/WorkspaceAIDelayScheduler.h"

#include "platform/tasks/DelayedTaskRunner.h"

namespace lumaroo {

std::function<void()> WorkspaceAIDelayScheduler::schedule(double seconds, std::function<void()> work)
{
    DelayedTaskRunner* runner = &m_runner;
    const DelayedTaskRunner::TaskID task = runner->schedule(seconds, std::move(work));
    // The runner ignores identifiers of work that already ran, so a late cancel is harmless.
    return [runner, task] { runner->cancel(task); };
}

} // namespace lumaroo
