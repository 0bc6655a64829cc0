// The visual editor's owner operations: what an editor that never owns document text reads, selects and commits,
// each checked against the owner state the editor last saw.

#include "workspace/visual/WorkspaceEditorRoutes.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

namespace lumaroo {

namespace {

using BoundaryError = MarkdownEditorContentBoundaryError;

MarkdownVisualOwnerRead ownerReadOf(const DocumentSession& tab)
{
    const MarkdownWorkspaceEditingState& state = tab.editingState;
    return MarkdownVisualOwnerRead{state.currentRevision(), state.materializedText, state.session.selection,
                                   state.session.buffer.snapshot()};
}

} // namespace

MarkdownVisualOwnerRead WorkspaceEditorRoutes::visualOwnerRead(const QUuid& documentID) const
{
    const std::optional<qsizetype> index = indexOfSession(m_components.tabs.sessions(), documentID);
    if (!index)
        throw BoundaryError(BoundaryError::Case::editorUnavailable);
    return ownerReadOf(m_components.tabs.sessions()[*index]);
}

MarkdownVisualOwnerRead
WorkspaceEditorRoutes::selectVisualSource(DocumentTextRange range, const QUuid& documentID,
                                          const MarkdownWorkspaceEditingState::EditorRevision& expected)
{
    if (m_components.fileOperations.isFileMoveInProgress())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    const std::optional<qsizetype> index = indexOfSession(m_components.tabs.sessions(), documentID);
    if (!index)
        throw BoundaryError(BoundaryError::Case::editorUnavailable);
    const DocumentSession& stored = m_components.tabs.sessions()[*index];
    if (!(stored.editingState.currentRevision() == expected))
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::ownerChanged);

    DocumentSession tab = stored;
    MarkdownWorkspaceEditingState& state = tab.editingState;
    const DocumentTextRange previous = state.session.selection;
    state.session.setSessionSelection(range.location, range.length);
    // An edit planned against the old selection must not land at the new one.
    if (state.session.selection != previous)
        state.editorContextID = QUuid::createUuid();
    tab.selectedTextRange = range;
    const LineColumn position = lineColumnForLocation(range.location, state.materializedText);
    tab.cursorLine = position.line;
    tab.cursorColumn = position.column;
    if (!(tab == stored)) {
        QList<DocumentSession> sessions = m_components.tabs.sessions();
        sessions[*index] = tab;
        m_callbacks.setSessions(std::move(sessions));
    }
    return visualOwnerRead(documentID);
}

std::exception_ptr WorkspaceEditorRoutes::commitVisualEdit(
    const QUuid& documentID, const MarkdownWorkspaceEditingState::PreparedEditorEdit& edit,
    const MarkdownEditorContentBoundary::Registration& registration, const MarkdownEditorContentSnapshot& snapshot,
    const std::function<void(const MarkdownVisualOwnerRead&)>& completion, const std::function<void()>& check,
    double timestamp)
{
    if (m_components.fileOperations.isFileMoveInProgress())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    if (registration.documentID != documentID || snapshot.documentID != documentID ||
        edit.transaction.documentID != documentID || snapshot.selection != edit.transaction.selectionAfter ||
        snapshot.projectedInput)
        throw BoundaryError(BoundaryError::Case::wrongDocument);
    // When the editor's own copy of the text the edit starts from is the workspace's, the registry checks against
    // that copy: no read of the workspace's text is then held while the commit step splices it, so the splice
    // never copies the whole document. A different text goes to the registry as it is, to be refused there.
    QString ownerText = visualOwnerRead(documentID).source;
    const bool editorHoldsOwnerText = ownerText == snapshot.acknowledgedText;
    if (editorHoldsOwnerText)
        ownerText = QString();
    const QString& acknowledgedText = editorHoldsOwnerText ? snapshot.acknowledgedText : ownerText;

    const WorkspaceContext::Operation operation(m_context);
    std::optional<MarkdownVisualOwnerRead> committedRead;
    bool committed = false;
    bool selectionMoved = false;
    std::exception_ptr acknowledgementError;
    try {
        m_components.contentBoundary.commitSubmittedEdit(registration, acknowledgedText, snapshot, [&] {
            commitVisualEditStep(documentID, check, edit, snapshot, timestamp, committedRead, completion, committed,
                                 selectionMoved);
            return true;
        });
    } catch (...) {
        // Until the step has run nothing was committed; afterwards the edit stands and only an editor's
        // acknowledgement failed, which the caller must hear of without taking the edit as refused.
        if (!committedRead)
            throw;
        acknowledgementError = std::current_exception();
    }

    if (committedRead) {
        if (const std::optional<qsizetype> index = indexOfSession(m_components.tabs.sessions(), documentID);
            index && m_components.tabs.sessions()[*index].editingState.currentRevision() == committedRead->revision) {
            QList<DocumentSession> sessions = m_components.tabs.sessions();
            DocumentSession& tab = sessions[*index];
            const bool pending = acknowledgementError != nullptr;
            if (tab.hasPendingEditorInput != pending) {
                tab.hasPendingEditorInput = pending;
                m_callbacks.setSessions(std::move(sessions));
            }
        }
    }
    const bool active = m_components.tabs.activeSessionID() == documentID;
    if (committed) {
        m_callbacks.scheduleAutosavedDraftPersist();
        if (active) {
            m_components.find.scheduleSearchRefresh(false);
            m_components.derivedState.scheduleDerivedStateRefresh(true, false);
            m_callbacks.scheduleAutoSave();
        }
    } else if (selectionMoved) {
        m_callbacks.scheduleAutosavedDraftPersist();
    }
    if (acknowledgementError) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    } else if (committed && active) {
        const QString editing = localizedString(QStringLiteral("status.editing"));
        if (m_context.status().statusMessage() != editing)
            m_context.setStatusMessage(editing);
    }
    return acknowledgementError;
}

} // namespace lumaroo
