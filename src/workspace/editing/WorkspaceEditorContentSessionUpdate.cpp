/*
 * Runs a caller's change on a copy of one tab and publishes the result in a fixed order: the
 * normalized selection, the tab list, the history eviction notice, then the document's editors.
 * The form without patches wraps its change in one that names none, so both take the same path. A
 * change that throws leaves the tab list as it was, while a refusal by the editors comes after the
 * list was handed over, so false alone does not tell which happened.
 */
#include "workspace/editing/WorkspaceEditorContent.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/history/HistoryEvictionNotice.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

namespace {

// The selection clamped into a text of `length` units, each end moved off the second half of a
// surrogate pair.
DocumentTextRange normalizedSelection(DocumentTextRange selection, const QString& text)
{
    const qint64 length = text.size();
    const qint64 location = std::clamp<qint64>(selection.location, 0, length);
    qint64 end = location + std::clamp<qint64>(selection.length, 0, length - location);
    const auto offSurrogate = [&](qint64 position) {
        // In "a😀b" the range {2, 1} starts on the low surrogate and becomes {1, 2}, the whole
        // emoji.
        if (position > 0 && position < length && text[position - 1].isHighSurrogate() &&
            text[position].isLowSurrogate())
            return position - 1;
        return position;
    };
    const qint64 start = offSurrogate(location);
    end = offSurrogate(end);
    return DocumentTextRange{start, std::max<qint64>(end - start, 0)};
}

} // namespace

bool WorkspaceEditorContent::updateSession(QUuid id, const SessionChange& change)
{
    return updateSessionWithPatches(id, [&](DocumentSession& session) -> std::optional<QList<DocumentTextPatch>> {
        change(session);
        return std::nullopt;
    });
}

bool WorkspaceEditorContent::updateSessionWithPatches(QUuid id, const SessionPatchChange& change)
{
    const WorkspaceContext::Operation operation(m_context);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_context.tabs().sessions().size(); ++i) {
        if (m_context.tabs().sessions()[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;

    // A copy rather than a reference: setSessions replaces the list, and the old history and text
    // are still needed afterwards.
    const DocumentSession before = m_context.tabs().sessions()[index];
    DocumentSession working = before;
    std::optional<QList<DocumentTextPatch>> patches;
    DocumentTextRange selection;
    try {
        patches = change(working);
        selection = normalizedSelection(working.selectedTextRange, working.editingState.materializedText);
        MarkdownEditingSession& editing = working.editingState.session;
        const DocumentTextRange previous = editing.selection;
        editing.setSessionSelection(selection.location, selection.length);
        // A new editorContextID is drawn only when the stored selection really moved, so a change
        // that leaves it alone keeps the context.
        if (editing.selection != previous)
            working.editingState.editorContextID = QUuid::createUuid();
    } catch (...) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return false;
    }
    working.selectedTextRange = selection;

    QList<DocumentSession> sessions = m_context.tabs().sessions();
    sessions[index] = working;
    m_callbacks.setSessions(std::move(sessions));

    const DocumentTransactionHistory& oldHistory = before.editingState.session.history;
    const DocumentTransactionHistory& newHistory = working.editingState.session.history;
    noteHistoryEviction(m_components.history, oldHistory, newHistory);

    // An equal revision counts as unchanged text: a change of the selection or another field ends
    // here with success and does not reach replaceContent.
    if (newHistory.revision() == oldHistory.revision())
        return true;
    // An id without an entry reads as depth 0, so the push is skipped only while a confirmation of
    // this document runs.
    if (m_editorContentFlushDepth.value(id) != 0)
        return true;
    try {
        m_components.editorContentBoundary.replaceContent(id, before.editingState.materializedText,
                                                          working.editingState.materializedText, selection, patches);
    } catch (...) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        return false;
    }
    return true;
}

void WorkspaceEditorContent::reissueSelectionRequestChange(DocumentSession& session)
{
    session.selectionRequest = TextSelectionRequest::make(session.selectedTextRange, true);
}

} // namespace lumaroo
