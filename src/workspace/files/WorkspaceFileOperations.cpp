#include "workspace/files/WorkspaceFileOperations.h"

#include <utility>

namespace lumaroo {

WorkspaceFileOperations::WorkspaceFileOperations(std::function<void()> announceChange)
    : m_announceChange(std::move(announceChange)),
      m_readFileForReauthorization([](const QUrl& url) { return MarkdownFileStore().readFileSnapshot(url); })
{
}

void WorkspaceFileOperations::setIsFileRecoveryBusy(bool busy)
{
    m_isFileRecoveryBusy = busy;
    m_announceChange();
}

void WorkspaceFileOperations::setIsFileMoveInProgress(bool inProgress)
{
    m_isFileMoveInProgress = inProgress;
    m_announceChange();
}

void WorkspaceFileOperations::setIsReauthorizingFile(bool reauthorizing)
{
    m_isReauthorizingFile = reauthorizing;
    m_announceChange();
}

} // namespace lumaroo
