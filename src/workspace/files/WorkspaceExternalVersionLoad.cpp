#include "workspace/files/WorkspaceExternalChanges.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "platform/localization/Localization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QScopeGuard>

#include <algorithm>

namespace lumaroo {

namespace {

// The selection inside a text of `length` UTF-16 units.
DocumentTextRange clampedSelection(DocumentTextRange selection, qint64 length)
{
    const qint64 location = std::min(std::max<qint64>(selection.location, 0), length);
    return {location, std::min(std::max<qint64>(selection.length, 0), length - location)};
}

// Everything a load compares before it replaces a tab's text, except the editor context, which a caret
// moved by the editor alone renews.
bool sameLoadSubject(const DocumentSession& a, const DocumentSession& b)
{
    const MarkdownEditingSession& first = a.editingState.session;
    const MarkdownEditingSession& second = b.editingState.session;
    return a.editingState.ownerID == b.editingState.ownerID && first.documentID() == second.documentID() &&
           first.revision() == second.revision() && first.buffer.snapshot() == second.buffer.snapshot() &&
           first.selection == second.selection && first.fileSnapshot == second.fileSnapshot && a.fileURL == b.fileURL;
}

} // namespace

void WorkspaceExternalChanges::loadExternalVersion(const MarkdownFileSnapshot& snapshot, QUuid documentID,
                                                   const QDateTime& moment)
{
    const WorkspaceContext::Operation operation(m_context);
    m_components.saving.autoSaveTask().cancel();
    std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index || m_context.tabs().activeSessionID() != documentID ||
        shouldDeferExternalChangeCheck(m_context.tabs().sessions()[*index]))
        return;
    const DocumentSession before = m_context.tabs().sessions()[*index];
    const std::optional<QUuid> shownToken = promptToken();
    const std::optional<QUuid> shownDocument = m_context.status().externalChangePromptDocumentID();
    const auto promptUnchanged = [&] {
        return promptToken() == shownToken && m_context.status().externalChangePromptDocumentID() == shownDocument;
    };
    const auto tabUnchanged = [&](const DocumentSession& tab) {
        return sameLoadSubject(tab, before) && !shouldDeferExternalChangeCheck(tab) && promptUnchanged();
    };
    // The text about to be replaced stays reachable from the version history, whatever the load does next.
    try {
        writeLocalVersionSnapshot(before.text(), snapshot.url, moment);
    } catch (...) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.snapshotFailed")));
        return;
    }
    if (!m_callbacks.settleEditorRoutesForReplacement(documentID))
        return;
    index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index || m_context.tabs().activeSessionID() != documentID ||
        !tabUnchanged(m_context.tabs().sessions()[*index]))
        return;

    MarkdownFileSnapshot read;
    {
        const auto endAccess = qScopeGuard(m_callbacks.openSessionFileAccess(before, std::nullopt));
        try {
            read = m_readFileForExternalChange(snapshot.url);
        } catch (...) {
            m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
            return;
        }
    }
    index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index || m_context.tabs().activeSessionID() != documentID)
        return;
    DocumentSession tab = m_context.tabs().sessions()[*index];
    if (!MarkdownWorkspaceEditingState::editingStatesEqual(tab.editingState, before.editingState) ||
        tab.fileURL != before.fileURL || tab.hasPendingEditorInput || !tabUnchanged(tab))
        return;
    if (read.url != snapshot.url) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    // Changed once more since it was seen: the user (or the next check) decides on the newest version.
    if (read.data != snapshot.data) {
        if (m_context.status().externalChangePromptDocumentID() == documentID)
            publishExternalChangePrompt(documentID, read);
        return;
    }

    // One resynchronising step over the bytes that differ: the file's line endings and byte-order mark come
    // in with its text, and one undo takes all of them back, so a later save writes the writer's bytes again.
    QString newText;
    std::optional<DocumentCommittedEdit> committed;
    MarkdownWorkspaceEditingState edited = tab.editingState;
    try {
        newText = MarkdownDocumentBuffer::makeDocumentBuffer(snapshot.data).documentBufferText();
        committed = edited.replaceFileImage(snapshot.data, clampedSelection(tab.selectedTextRange, newText.size()));
        edited.session.reconcileSessionWithDisk(snapshot);
    } catch (...) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    if (edited.session.buffer.snapshot().snapshotRawData() != snapshot.data || edited.editingStateRequiresSave()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("externalChange.readFailed")));
        return;
    }
    tab.editingState = std::move(edited);
    // A step larger than the history's limits is dropped as soon as it is made; the text it replaced is then
    // only in the version history, and the status says so instead of promising an undo.
    const bool undoable =
        committed && tab.editingState.session.history.retainedTransactionIDs().contains(committed->transaction.id);

    tab.fileURL = snapshot.url;
    tab.selectedTextRange = tab.editingState.session.selection;
    tab.selectionRequest = TextSelectionRequest::make(tab.selectedTextRange, false);
    const LineColumn position = lineColumnForLocation(tab.selectedTextRange.location, newText);
    tab.cursorLine = position.line;
    tab.cursorColumn = position.column;
    QList<DocumentSession> sessions = m_context.tabs().sessions();
    sessions[*index] = tab;
    m_callbacks.setSessions(std::move(sessions));

    bool editorsFollowed = true;
    try {
        m_callbacks.replaceEditorContent(documentID, before.text(), newText, tab.selectedTextRange);
    } catch (...) {
        editorsFollowed = false;
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    }

    clearExternalChangePrompt(documentID);
    m_callbacks.clearAutoSaveFailure(documentID);
    m_callbacks.refreshAfterLoad();
    if (editorsFollowed)
        m_context.setStatusMessage(localizedString(undoable    ? QStringLiteral("externalChange.loaded")
                                                   : committed ? QStringLiteral("externalChange.loadedWithoutUndo")
                                                               : QStringLiteral("externalChange.loadedSame")));
}

} // namespace lumaroo
