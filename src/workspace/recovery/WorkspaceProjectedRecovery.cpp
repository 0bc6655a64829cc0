#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

namespace lumaroo {

WorkspaceProjectedRecovery::WorkspaceProjectedRecovery(const WorkspaceContext& context, Components components,
                                                       Callbacks callbacks, std::function<void()> announceRecovery)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceRecovery(std::move(announceRecovery))
{
}

void WorkspaceProjectedRecovery::setIsPersistingProjectedRecovery(bool persisting)
{
    m_isPersistingProjectedRecovery = persisting;
    m_announceRecovery();
    if (persisting || !m_hasRefusedPersistenceRequest)
        return;
    // A request that met another action's flag would otherwise be lost; it is honoured once, a turn later, when
    // whoever held the flag has finished. The context object drops the call when the recovery is gone first.
    m_hasRefusedPersistenceRequest = false;
    QMetaObject::invokeMethod(
        &m_alive, [this] { persistProjectedRecoveryRecords(); }, Qt::QueuedConnection);
}

void WorkspaceProjectedRecovery::setProjectedRecoveryMessage(std::optional<QString> message)
{
    m_components.launchRestore.setProjectedRecoveryMessage(std::move(message));
    m_announceRecovery();
}

WorkspaceProjectedRecovery::PersistingHold::PersistingHold(WorkspaceProjectedRecovery& recovery)
    : m_recovery(recovery), m_alive(&recovery.m_alive)
{
    recovery.setIsPersistingProjectedRecovery(true);
}

WorkspaceProjectedRecovery::PersistingHold::~PersistingHold()
{
    if (m_alive)
        m_recovery.setIsPersistingProjectedRecovery(false);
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
