#include "workspace/recovery/WorkspaceProjectedRecovery.h"

namespace lumaroo {

WorkspaceProjectedRecovery::WorkspaceProjectedRecovery(std::function<void()> announceRecovery)
    : m_announceRecovery(std::move(announceRecovery))
{
}

void WorkspaceProjectedRecovery::setIsPersistingProjectedRecovery(bool persisting)
{
    m_isPersistingProjectedRecovery = persisting;
    m_announceRecovery();
}

WorkspaceProjectedRecovery::LowPriority::LowPriority() : m_previous(QThread::currentThread()->priority())
{
    QThread::currentThread()->setPriority(QThread::LowPriority);
}

// A pool thread started without a priority of its own reports InheritPriority, which cannot be set back.
WorkspaceProjectedRecovery::LowPriority::~LowPriority()
{
    QThread::currentThread()->setPriority(m_previous == QThread::InheritPriority ? QThread::NormalPriority
                                                                                 : m_previous);
}

} // namespace lumaroo
