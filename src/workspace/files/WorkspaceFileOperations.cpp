/*
 * Holds the state that file operations share and decides whether the active tab's file may be
 * reauthorised. Each busy flag is stored before the change is announced, so a listener that reads
 * it back sees the new value. The decision reads those flags together with the saving, history and
 * tab state, and makeFileReauthorizationRequest asks for it twice, before and after it settles the
 * editors.
 */
#include "workspace/files/WorkspaceFileOperations.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/FolderLetterCase.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>
#include <utility>

namespace lumaroo {

// Both readers start out with the real file system; where a setter has put in an empty function,
// the reauthorisation falls back to the same two calls. The context is kept by reference and must
// outlive this object.
WorkspaceFileOperations::WorkspaceFileOperations(const WorkspaceContext& context, Components components,
                                                 Callbacks callbacks, std::function<void()> announceChange)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange)),
      m_readFileForReauthorization([](const QUrl& url) { return MarkdownFileStore().readFileSnapshot(url); }),
      m_folderIgnoresLetterCase([](const QUrl& folder) { return FolderLetterCase::folderIgnoresLetterCase(folder); })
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

bool WorkspaceFileOperations::canReauthorizeFileAccess() const
{
    const WorkspaceTabs& tabs = m_context.tabs();
    const WorkspaceHistory& history = m_components.history;
    if (isReauthorizingFile() || isFileMoveInProgress() || isFileRecoveryBusy() ||
        m_components.saving.terminationSaveCompletion() || history.isRestoringPersistentHistory() ||
        !tabs.activeSessionID())
        return false;
    // The active ID may match no tab in the list, so the search can come back empty and then
    // refuses.
    const auto session =
        std::find_if(tabs.sessions().cbegin(), tabs.sessions().cend(),
                     [&](const DocumentSession& candidate) { return candidate.id == *tabs.activeSessionID(); });
    if (session == tabs.sessions().cend() || !session->fileURL)
        return false;
    const MarkdownEditingSession& editing = session->editingState.session;
    // Without a snapshot there is nothing to compare the picked file with, and a pending save
    // still has its own claim on the tab's state.
    if (!editing.fileSnapshot || !editing.needsDiskReconciliation || editing.pendingSave)
        return false;
    return !history.historyClosingDocumentIDs().contains(session->id) &&
           !history.historyLoadingDocumentIDs().contains(session->id);
}

} // namespace lumaroo
