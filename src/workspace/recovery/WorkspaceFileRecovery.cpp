#include "workspace/recovery/WorkspaceFileRecovery.h"

#include "workspace/core/AnnouncedAssignment.h"

namespace lumaroo {

WorkspaceFileRecovery::WorkspaceFileRecovery(std::function<void()> announceChange)
    : m_announceChange(std::move(announceChange))
{
}

void WorkspaceFileRecovery::setFileRecoveryItems(QList<FileRecoveryItem> items)
{
    assignAndAnnounce(m_fileRecoveryItems, std::move(items), m_announceChange);
}

void WorkspaceFileRecovery::setFileRecoveryStorageSummary(QString summary)
{
    assignAndAnnounce(m_fileRecoveryStorageSummary, std::move(summary), m_announceChange);
}

void WorkspaceFileRecovery::setFileRecoveryManagerError(std::optional<QString> error)
{
    assignAndAnnounce(m_fileRecoveryManagerError, std::move(error), m_announceChange);
}

void WorkspaceFileRecovery::setIsFileRecoveryLoading(bool loading)
{
    assignAndAnnounce(m_isFileRecoveryLoading, loading, m_announceChange);
}

} // namespace lumaroo
