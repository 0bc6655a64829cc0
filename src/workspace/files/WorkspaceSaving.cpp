/*
 * Moves new values into the saving state and, for the autosave failure and the recent files, calls
 * their group's callback afterwards, so a listener reads the new value. Both callbacks are called
 * without a test and must not be empty.
 */
#include "workspace/files/WorkspaceSaving.h"

#include <utility>

namespace lumaroo {

WorkspaceSaving::WorkspaceSaving(DelayedTaskRunner& tasks, std::function<void()> announceStatus,
                                 std::function<void()> announceProjects)
    : m_announceStatus(std::move(announceStatus)), m_announceProjects(std::move(announceProjects)),
      m_autoSaveTask(tasks), m_autoSaveRetryTask(tasks), m_autosavedDraftPersistTask(tasks)
{
}

void WorkspaceSaving::setAutoSaveFailure(std::optional<AutoSaveFailure> failure)
{
    m_autoSaveFailure = std::move(failure);
    m_announceStatus();
}

void WorkspaceSaving::setRecentFiles(QList<RecentMarkdownFile> files)
{
    m_recentFiles = std::move(files);
    m_announceProjects();
}

void WorkspaceSaving::setTerminationSaveCompletion(std::function<void(bool)> completion)
{
    m_terminationSaveCompletion = std::move(completion);
}

// Empties the member before the caller can run the answer, so one quit is answered once and the
// answer may set a new completion.
std::function<void(bool)> WorkspaceSaving::takeTerminationSaveCompletion()
{
    return std::exchange(m_terminationSaveCompletion, nullptr);
}

} // namespace lumaroo
