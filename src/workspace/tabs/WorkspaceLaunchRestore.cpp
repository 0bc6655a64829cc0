/*
 * Finds the start-up tab again in a given tab list and publishes changes to the retained input.
 */
#include "workspace/tabs/WorkspaceLaunchRestore.h"

namespace lumaroo {

WorkspaceLaunchRestore::WorkspaceLaunchRestore(std::function<void()> announceRecovery)
    : m_announceRecovery(std::move(announceRecovery))
{
}

std::optional<qsizetype> WorkspaceLaunchRestore::startupTabIndex(const QList<DocumentSession>& sessions) const
{
    if (!m_startupInitialActiveSession)
        return std::nullopt;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        // The first tab with the id decides: if it has changed, the answer is none and no later
        // tab is tried.
        if (sessions[i].id == m_startupInitialActiveSession->id)
            return sessions[i] == *m_startupInitialActiveSession ? std::optional(i) : std::nullopt;
    }
    return std::nullopt;
}

void WorkspaceLaunchRestore::setRetainedProjectedInputs(QList<MacRetainedProjectedInput> inputs)
{
    m_retainedProjectedInputs = std::move(inputs);
    // Called after the store, so a listener reads the new list.
    m_announceRecovery();
}

} // namespace lumaroo
