#include "workspace/find/WorkspaceFind.h"

namespace lumaroo {

WorkspaceFind::WorkspaceFind(DelayedTaskRunner& tasks, std::function<void()> announceChange)
    : m_announceChange(std::move(announceChange)), m_searchRefreshTask(tasks)
{
}

void WorkspaceFind::setFindFocusRequestID(QUuid id)
{
    m_findFocusRequestID = id;
    m_announceChange();
}

} // namespace lumaroo
