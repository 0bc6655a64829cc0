/*
 * Carries what an editor reports, such as caret moves, new text, typing and palette keys, into the
 * document sessions, and hands session state back to the source editor. Sessions are read from the
 * tabs but changed through the callbacks updateSession and setSessions. Typing first marks a
 * session as holding pending input; its text arrives through updateSessionCursor. Undo, redo and
 * slash insertion ask for confirmation beforehand, so that they act on text the document holds. A
 * committed change of text then schedules draft persistence and, for the document in front,
 * search, derived state and auto-save.
 */
#include "workspace/editing/WorkspaceEditing.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AnnouncedAssignment.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>
#include <exception>

namespace lumaroo {

WorkspaceEditing::WorkspaceEditing(const WorkspaceContext& context, DelayedTaskRunner& tasks, Components components,
                                   Callbacks callbacks, std::function<void()> announceEditorModes)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceEditorModes(std::move(announceEditorModes)), m_editorInputIdleTask(tasks)
{
}

void WorkspaceEditing::setIsEditorInputActive(bool active)
{
    assignAndAnnounce(m_isEditorInputActive, active, m_announceEditorModes);
}

// Editor callbacks.

void WorkspaceEditing::updateCursorPosition(int line, int column, DocumentTextRange selection,
                                            std::optional<QUuid> documentID)
{
    const WorkspaceTabs& tabs = m_context.tabs();
    // Without an ID the report is taken to concern the active tab; with no active tab either, it
    // is dropped.
    const std::optional<QUuid> target = documentID ? documentID : tabs.activeSessionID();
    if (!target)
        return;
    const auto found = std::find_if(tabs.sessions().cbegin(), tabs.sessions().cend(),
                                    [&](const DocumentSession& session) { return session.id == *target; });
    if (found == tabs.sessions().cend())
        return;
    line = std::max(line, 1);
    column = std::max(column, 1);
    // An unchanged caret and selection must not reach updateSession, or every repeated report
    // would count as a session update.
    if (found->cursorLine == line && found->cursorColumn == column && found->selectedTextRange == selection)
        return;
    m_callbacks.updateSession(*target, [&](DocumentSession& session) {
        session.cursorLine = line;
        session.cursorColumn = column;
        session.selectedTextRange = selection;
    });
}

// Replaces the session's whole text together with its selection in one session update. False means
// the update was not committed, and then nothing is scheduled. flushEditorSnapshot does not rely
// on true alone: it reads the document again and compares the text.
bool WorkspaceEditing::updateSessionCursor(const QString& text, DocumentTextRange selection, QUuid documentID)
{
    const WorkspaceContext::Operation operation(m_context);
    const WorkspaceTabs& tabs = m_context.tabs();
    // Has to come before the replacement, while the session still holds its previous text.
    if (tabs.activeSessionID() == documentID)
        m_callbacks.refreshActiveAssetBaseline();
    const bool committed = m_callbacks.updateSession(documentID, [&](DocumentSession& session) {
        m_callbacks.replaceSessionText(text, session, selection, false, DocumentEditOrigin::source);
    });
    if (!committed)
        return false;
    // Drafts are scheduled for a document in the background too; the steps below concern the one
    // in front.
    m_components.drafts.scheduleAutosavedDraftPersist();
    if (tabs.activeSessionID() == documentID) {
        m_components.find.scheduleSearchRefresh(false);
        m_components.derivedState.scheduleDerivedStateRefresh(true, false);
        m_components.documentSaves.scheduleAutoSave();
        const QString editing = localizedString(QStringLiteral("status.editing"));
        // Text arrives over and over during typing, so the message is set just once, until another
        // status replaces it.
        if (m_context.status().statusMessage() != editing)
            m_context.setStatusMessage(editing);
    }
    return true;
}

// True means the key was used up here, false leaves it to the editor. The slash list is asked
// before the command palette, so with both open a first cancel closes the list and a second one
// the palette.
bool WorkspaceEditing::handlePaletteKey(EditorPaletteKeyCommand key)
{
    WorkspaceSheets& sheets = m_components.sheets;
    const std::optional<QUuid> activeID = m_context.tabs().activeSessionID();
    // Cancel skips the check of the origin, so the list can be closed wherever the caret has gone.
    if (sheets.isSlashCommandVisible() && key != EditorPaletteKeyCommand::cancel && sheets.slashCommandOrigin()) {
        // Copied, so that the origin stays readable even if confirming the content below changes
        // the sheets.
        const SlashCommandOrigin origin = *sheets.slashCommandOrigin();
        const bool inserts = key == EditorPaletteKeyCommand::insertNewline;
        // What the caret is next to is known once the editor's typing is in the document; typing that cannot be
        // taken yet refuses the insertion as the insertion itself would, and the list stays.
        if (inserts && activeID == origin.documentID && !m_callbacks.confirmEditorContent(origin.documentID, true))
            return true;
        // The quick-insert list still answers for the slash that opened it: that document in front and, when
        // the text is to change, the caret right after that very slash with nothing selected. Anything else
        // means the writer went on writing, and the key is theirs.
        const auto isAtItsSlash = [&] {
            if (m_context.tabs().activeSessionID() != origin.documentID)
                return false;
            // Moving through the list changes no text, so it is enough that the document is in
            // front.
            if (!inserts)
                return true;
            const DocumentTextRange selection = m_callbacks.activeSelectionRange();
            const std::optional<QString> text = m_callbacks.documentText(origin.documentID);
            // For a slash at location 4 the caret must be at 5 with nothing selected; one more
            // typed letter puts it at 6 and the test fails. The bounds are tested before at()
            // because the text may have become shorter since the list opened.
            return text && selection.length == 0 && selection.location == origin.slashLocation + 1 &&
                   origin.slashLocation >= 0 && origin.slashLocation < text->size() &&
                   text->at(origin.slashLocation) == u'/';
        };
        if (!isAtItsSlash()) {
            sheets.setIsSlashCommandVisible(false);
            return false;
        }
    }
    if (sheets.isSlashCommandVisible()) {
        const int count = m_callbacks.slashCommandCount();
        const int index = sheets.slashCommandSelectionIndex();
        switch (key) {
        case EditorPaletteKeyCommand::cancel:
            sheets.setIsSlashCommandVisible(false);
            break;
        case EditorPaletteKeyCommand::moveUp:
            // Wraps upwards: with 5 entries, index 0 gives (0 + 4) % 5 = 4. The second addition
            // and remainder are for a negative index, since the C++ remainder keeps the sign: -7
            // gives -3 first and then 2.
            sheets.setSlashCommandSelectionIndex(((index + count - 1) % count + count) % count);
            break;
        case EditorPaletteKeyCommand::moveDown:
            // Wraps downwards: with 5 entries, index 4 gives 5 % 5 = 0.
            sheets.setSlashCommandSelectionIndex(((index + 1) % count + count) % count);
            break;
        case EditorPaletteKeyCommand::insertNewline:
            m_callbacks.insertSlashCommand(std::clamp(index, 0, count - 1));
            break;
        }
        return true;
    }
    if (key == EditorPaletteKeyCommand::cancel && sheets.isCommandPaletteVisible()) {
        sheets.setIsCommandPaletteVisible(false);
        return true;
    }
    return false;
}

// Marks the session as holding typing that is not yet confirmed, and drops its open selection,
// navigation and reveal requests, which were made before that typing. The mark makes
// canApplyListCommand refuse until confirmEditorContent has succeeded and cleared it.
void WorkspaceEditing::noteEditorInput(std::optional<QUuid> documentID)
{
    const WorkspaceContext::Operation operation(m_context);
    const WorkspaceTabs& tabs = m_context.tabs();
    const std::optional<QUuid> target = documentID ? documentID : tabs.activeSessionID();
    if (target) {
        for (qsizetype i = 0; i < tabs.sessions().size(); ++i) {
            const DocumentSession& session = tabs.sessions()[i];
            if (session.id != *target)
                continue;
            // From the second keystroke on there is usually nothing left to change, and this
            // spares copying and setting the whole session list.
            if (session.hasPendingEditorInput && !session.selectionRequest && !session.previewNavigationRequest &&
                !session.revealRequest)
                break;
            QList<DocumentSession> sessions = tabs.sessions();
            sessions[i].hasPendingEditorInput = true;
            sessions[i].selectionRequest.reset();
            sessions[i].previewNavigationRequest.reset();
            sessions[i].revealRequest.reset();
            m_callbacks.setSessions(std::move(sessions));
            break;
        }
    }
    // Typing reported for a document in the background leaves its mark above but does not switch
    // the shared input state on.
    if (documentID && documentID != tabs.activeSessionID())
        return;
    if (!m_isEditorInputActive)
        setIsEditorInputActive(true);
    // Started on every input that gets this far, not just on the one that switched the state on;
    // when it runs, the state goes off again.
    m_editorInputIdleTask.start(editorInputIdleDelay, [this] { setIsEditorInputActive(false); });
}

bool WorkspaceEditing::undoFromEditor(std::optional<QUuid> documentID)
{
    return undoOrRedoFromEditor(documentID, false);
}

bool WorkspaceEditing::redoFromEditor(std::optional<QUuid> documentID)
{
    return undoOrRedoFromEditor(documentID, true);
}

bool WorkspaceEditing::undoOrRedoFromEditor(std::optional<QUuid> documentID, bool redo)
{
    const WorkspaceContext::Operation operation(m_context);
    const std::optional<QUuid> activeID = m_context.tabs().activeSessionID();
    const std::optional<QUuid> target = documentID ? documentID : activeID;
    // applyUndoRedo takes no ID and acts on the active session, so a request naming another
    // document has to be refused here, or the wrong text would be changed.
    if (!target || target != activeID)
        return false;
    // Typing the editor still holds must be in the document before its history is replayed; if it
    // cannot be confirmed, nothing is undone or redone.
    if (!m_callbacks.confirmEditorContent(*target, true))
        return false;
    return applyUndoRedo(redo);
}

bool WorkspaceEditing::applyUndoRedo(bool redo)
{
    const WorkspaceContext::Operation operation(m_context);
    if (m_components.fileOperations.isFileMoveInProgress()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("file.move.pending")));
        return false;
    }
    const std::optional<QUuid> activeID = m_context.tabs().activeSessionID();
    if (!activeID)
        return false;
    // Tested before updateSession, so an empty or closed history ends in a status message and
    // leaves the session untouched.
    if (!(redo ? canRedo(*activeID) : canUndo(*activeID))) {
        m_context.setStatusMessage(
            localizedString(redo ? QStringLiteral("status.nothingToRedo") : QStringLiteral("status.nothingToUndo")));
        return false;
    }
    const bool applied = m_callbacks.updateSession(*activeID, [&](DocumentSession& session) {
        MarkdownWorkspaceEditingState& state = session.editingState;
        // The argument is true for undo, hence the negation.
        const DocumentTransactionHistory::ReplayResult result = state.session.undoRedoSession(!redo);
        // The replay changes the buffer, so the text kept beside it must be taken anew before the
        // line and column are worked out from it below.
        state.materializedText = state.session.buffer.documentBufferText();
        state.editorContextID = QUuid::createUuid();
        session.selectedTextRange = result.selection;
        const LineColumn position = lineColumnForLocation(result.selection.location, state.materializedText);
        session.cursorLine = position.line;
        session.cursorColumn = position.column;
        // The replay happened outside the editor's view; the new request's ID reaches the editor
        // through sourceEditorState.
        session.selectionRequest = TextSelectionRequest::make(result.selection, false);
    });
    if (!applied)
        return false;
    // Refreshed directly, whereas updateSessionCursor merely schedules the search refresh while
    // text keeps arriving.
    m_components.find.refreshSearchMatches(false);
    m_components.derivedState.scheduleDerivedStateRefresh(false, false);
    m_components.drafts.scheduleAutosavedDraftPersist();
    m_components.documentSaves.scheduleAutoSave();
    m_context.setStatusMessage(
        localizedString(redo ? QStringLiteral("status.redidEdit") : QStringLiteral("status.undidEdit")));
    return true;
}

// A closed history offers no undo even if it still has groups, and an unknown document offers none
// either.
bool WorkspaceEditing::canUndo(QUuid documentID) const
{
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id == documentID) {
            const DocumentTransactionHistory& history = session.editingState.session.history;
            return !history.isClosed() && !history.undoGroups().isEmpty();
        }
    }
    return false;
}

bool WorkspaceEditing::canRedo(QUuid documentID) const
{
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id == documentID) {
            const DocumentTransactionHistory& history = session.editingState.session.history;
            return !history.isClosed() && !history.redoGroups().isEmpty();
        }
    }
    return false;
}

// The request IDs stay empty when the session has no such request, which is also the case after
// noteEditorInput has dropped them. An ID that matches no session gives nullopt, not an empty
// state.
std::optional<SourceEditorState> WorkspaceEditing::sourceEditorState(QUuid documentID) const
{
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id != documentID)
            continue;
        SourceEditorState state{session.text(), session.selectedTextRange, {}, {}, {}};
        if (session.selectionRequest)
            state.selectionRequestID = session.selectionRequest->id;
        if (session.previewNavigationRequest)
            state.previewNavigationRequestID = session.previewNavigationRequest->id;
        if (session.revealRequest)
            state.revealRequestID = session.revealRequest->id;
        return state;
    }
    return std::nullopt;
}

// List commands of the source editor.

bool WorkspaceEditing::canApplyListCommand(const MarkdownListEditingCommand::EditPlan& plan, QUuid documentID) const
{
    // Refuses during a file move as applyUndoRedo does, but without a status message, since this
    // is a mere query.
    if (m_components.fileOperations.isFileMoveInProgress())
        return false;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id != documentID)
            continue;
        // A plan made from text the workspace has not confirmed may not fit the document's bytes.
        if (session.hasPendingEditorInput)
            return false;
        try {
            // Asked of the session's buffer rather than of its text, because the plan must fit the
            // raw line breaks. A standard exception from the check counts as a refusal.
            return MarkdownListEditingCommand::planKeepsRawLineBreaks(plan, session.editingState.session.buffer);
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

} // namespace lumaroo
