#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include <QThread>

namespace lumaroo {

WorkspaceProjectedRecovery::WorkspaceProjectedRecovery(std::function<void()> announceRecovery)
    : m_announceRecovery(std::move(announceRecovery))
{
    m_storePool.setMaxThreadCount(1);
    m_storePool.setThreadPriority(QThread::LowPriority);
}

// A store operation still running holds only its own copies; it is let finish so that no record is left half
// written.
WorkspaceProjectedRecovery::~WorkspaceProjectedRecovery()
{
    m_storePool.waitForDone();
}

void WorkspaceProjectedRecovery::setIsPersistingProjectedRecovery(bool persisting)
{
    m_isPersistingProjectedRecovery = persisting;
    m_announceRecovery();
}

} // namespace lumaroo
