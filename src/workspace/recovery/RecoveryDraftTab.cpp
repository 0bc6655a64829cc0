#include "workspace/recovery/RecoveryDraftTab.h"

#include "workspace/tabs/EditorRequests.h"

namespace lumaroo {

DocumentSession makeRecoveryDraftTab(const MarkdownEditingCheckpoint& checkpoint, const QString& displayName)
{
    DocumentSession tab(QString(), std::nullopt, false);
    // A checkpoint persistence identifier of its own: the draft's history must never be mistaken for the one the
    // record came from, nor for another draft of the same record.
    MarkdownEditingSession session = restoreSession(checkpoint, std::nullopt, tab.id, QUuid::createUuid());
    const DocumentTextRange selection = session.selection;
    tab.editingState =
        MarkdownWorkspaceEditingState(std::move(session), QUuid::createUuid(), true, QUuid::createUuid());
    tab.recoveryDisplayName = displayName;
    tab.recoverySourceURL = checkpoint.sourceURL;
    tab.selectedTextRange = selection;
    tab.selectionRequest = TextSelectionRequest::make(selection, true);
    return tab;
}

} // namespace lumaroo
