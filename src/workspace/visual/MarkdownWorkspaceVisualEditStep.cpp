// The commit step of a visual edit: what the workspace does with an edit the visual editor submitted and
// the content registry accepted.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "workspace/core/TextPositions.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/HistoryEvictionNotice.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::commitVisualEditStep(
    const QUuid& documentID, const std::function<void()>& hook,
    const MarkdownWorkspaceEditingState::PreparedEditorEdit& edit, const MarkdownEditorContentSnapshot& snapshot,
    double timestamp, std::optional<MarkdownVisualOwnerRead>& ownerRead,
    const std::function<void(const MarkdownVisualOwnerRead&)>& receiveOwnerRead, bool& committedEdit,
    bool& selectionChanged)
{
    const Operation operation(*this);
    // A move rewrites the tab's file and a closed tab has nowhere to take the edit: the editor's picture of
    // the document no longer belongs to the workspace.
    const auto requireTab = [&] {
        if (fileOperations().isFileMoveInProgress() || !indexOfSession(m_tabs->sessions(), documentID))
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
    };
    requireTab();
    // The baseline is what the tab referenced before this edit, so it is taken before the edit lands.
    if (m_tabs->activeSessionID() == documentID)
        refreshActiveAssetBaseline();
    if (hook)
        hook();
    // The hook may have closed the tab or started a move.
    requireTab();

    const qsizetype index = *indexOfSession(m_tabs->sessions(), documentID);
    DocumentSession tab = m_tabs->sessions()[index];
    const DocumentTransactionHistory historyBefore = tab.editingState.session.history;
    MarkdownWorkspaceEditingState& state = tab.editingState;

    const bool committed = state.commitPreparedEditorEdit(edit, timestamp).has_value();
    if (!committed) {
        const DocumentTextRange previous = state.session.selection;
        state.session.setSessionSelection(snapshot.selection.location, snapshot.selection.length);
        if (state.session.selection != previous)
            state.editorContextID = QUuid::createUuid();
    }
    // The editor must show exactly what the workspace now holds; anything else would leave the two apart.
    if (state.materializedText != snapshot.text || state.session.selection != snapshot.selection)
        throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::unconfirmedNativeText);

    const DocumentTextRange selectionBefore = tab.selectedTextRange;
    tab.selectedTextRange = state.session.selection;
    const LineColumn position = lineColumnForLocation(tab.selectedTextRange.location, state.materializedText);
    tab.cursorLine = position.line;
    tab.cursorColumn = position.column;
    tab.hasPendingEditorInput = true;
    committedEdit = committed;
    selectionChanged = tab.selectedTextRange != selectionBefore;

    QList<DocumentSession> sessions = m_tabs->sessions();
    sessions[index] = tab;
    setSessions(std::move(sessions));

    ownerRead = MarkdownVisualOwnerRead{state.currentRevision(), state.materializedText, state.session.selection,
                                        state.session.buffer.snapshot()};
    if (receiveOwnerRead)
        receiveOwnerRead(*ownerRead);

    noteHistoryEviction(history(), historyBefore, state.session.history);
}

} // namespace lumaroo
