// The commit step of a visual edit: what the workspace does with an edit the visual editor submitted and
// the content registry accepted.

#include "workspace/visual/WorkspaceEditorRoutes.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/HistoryEvictionNotice.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QScopeGuard>

#include <utility>

namespace lumaroo {

void WorkspaceEditorRoutes::commitVisualEditStep(
    const QUuid& documentID, const std::function<void()>& hook,
    const MarkdownWorkspaceEditingState::PreparedEditorEdit& edit, const MarkdownEditorContentSnapshot& snapshot,
    double timestamp, std::optional<MarkdownVisualOwnerRead>& ownerRead,
    const std::function<void(const MarkdownVisualOwnerRead&)>& receiveOwnerRead, bool& committedEdit,
    bool& selectionChanged)
{
    const WorkspaceContext::Operation operation(m_context);
    WorkspaceTabs& tabs = m_components.tabs;
    // A move rewrites the tab's file and a closed tab has nowhere to take the edit: the editor's picture of
    // the document no longer belongs to the workspace.
    const auto requireTab = [&] {
        if (m_components.fileOperations.isFileMoveInProgress() || !indexOfSession(tabs.sessions(), documentID))
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
    };
    requireTab();
    // The baseline is what the tab referenced before this edit, so it is taken before the edit lands.
    if (tabs.activeSessionID() == documentID)
        m_components.assets.refreshActiveAssetBaseline();
    if (hook)
        hook();
    // The hook may have closed the tab or started a move.
    requireTab();

    const qsizetype index = *indexOfSession(tabs.sessions(), documentID);
    // The tab is edited where it is stored, in a list the workspace gives up for the step: with no second list
    // sharing it, the keystroke's splice moves the tail of the tab's text in place instead of copying the whole
    // document. Whatever ends the step, the list goes back.
    QList<DocumentSession> sessions = tabs.sessions();
    tabs.storeSessions({});
    bool stored = false;
    const auto storeBack = qScopeGuard([&] {
        if (!stored)
            tabs.storeSessions(std::move(sessions));
    });
    DocumentSession& tab = sessions[index];
    MarkdownWorkspaceEditingState& state = tab.editingState;
    // What a refused step puts back: the tab without its text, which the buffer gives again, so that the kept
    // copy shares nothing with the text being spliced.
    QString text = std::exchange(state.materializedText, QString());
    const DocumentSession tabBefore = tab;
    state.materializedText = std::move(text);
    const auto restoreTab = [&] {
        tab = tabBefore;
        tab.editingState.materializedText = tab.editingState.session.buffer.documentBufferText();
    };

    bool committed = false;
    try {
        committed = state.commitPreparedEditorEdit(edit, timestamp).has_value();
        if (!committed) {
            const DocumentTextRange previous = state.session.selection;
            state.session.setSessionSelection(snapshot.selection.location, snapshot.selection.length);
            if (state.session.selection != previous)
                state.editorContextID = QUuid::createUuid();
        }
        // The editor must show exactly what the workspace now holds; anything else would leave the two apart.
        if (state.materializedText != snapshot.text || state.session.selection != snapshot.selection)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::unconfirmedNativeText);
    } catch (...) {
        restoreTab();
        throw;
    }

    tab.selectedTextRange = state.session.selection;
    const LineColumn position = lineColumnForLocation(tab.selectedTextRange.location, state.materializedText);
    tab.cursorLine = position.line;
    tab.cursorColumn = position.column;
    tab.hasPendingEditorInput = true;
    committedEdit = committed;
    selectionChanged = tab.selectedTextRange != tabBefore.selectedTextRange;

    stored = true;
    m_callbacks.setSessions(std::move(sessions));
    const MarkdownWorkspaceEditingState& storedState = tabs.sessions()[index].editingState;
    noteHistoryEviction(m_components.history, tabBefore.editingState.session.history, storedState.session.history);

    ownerRead = MarkdownVisualOwnerRead{storedState.currentRevision(), storedState.materializedText,
                                        storedState.session.selection, storedState.session.buffer.snapshot()};
    if (receiveOwnerRead)
        receiveOwnerRead(*ownerRead);
}

} // namespace lumaroo
