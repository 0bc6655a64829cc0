#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/history/DocumentEditOrigin.h"
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/tabs/EditorInputRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceDerivedState;
class WorkspaceDocumentSaves;
class WorkspaceDrafts;
class WorkspaceFileOperations;
class WorkspaceFind;
class WorkspaceSheets;
struct DocumentSession;

// What the editors report to the workspace and ask of it: the caret and selection, the full text they commit,
// the keys of an open popup, that the writer is typing, undo and redo of the active tab, and the state a source
// editor reads and whether a list command may change the document. The tab itself changes only through the
// workspace's one tab-update primitive. Held here: whether the writer is typing, with the pause after the last
// input before the writer counts as idle again, and where the jumps from the preview write their scroll
// diagnostics.
class WorkspaceEditing final {
public:
    // Seconds after the last editor input before the writer counts as idle again.
    static constexpr double editorInputIdleDelay = 1.0;

    // The components the editors' callbacks call.
    struct Components {
        WorkspaceSheets& sheets;
        const WorkspaceFileOperations& fileOperations;
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
        WorkspaceDrafts& drafts;
        WorkspaceDocumentSaves& documentSaves;
    };
    // What the editors' callbacks ask of the concerns above them, which stay with the workspace.
    struct Callbacks {
        // The one way a tab changes; false when no tab has the id or the change was refused.
        std::function<bool(QUuid, const std::function<void(DocumentSession&)>&)> updateSession;
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        // Inside an updateSession change: the tab's new text with its selection, throwing when it is refused.
        std::function<void(const QString&, DocumentSession&, DocumentTextRange, bool keepsSessionSelection,
                           DocumentEditOrigin)>
            replaceSessionText;
        // Folds what the tab's editors show into it; false when it cannot (reported when asked to).
        std::function<bool(QUuid, bool report)> confirmEditorContent;
        // The active tab's selection, and a tab's text.
        std::function<DocumentTextRange()> activeSelectionRange;
        std::function<std::optional<QString>(QUuid)> documentText;
        // The asset baseline of the active tab taken before its text changes.
        std::function<void()> refreshActiveAssetBaseline;
        // The quick-insert list's length, and inserting its entry at an index (clamped to the list).
        std::function<int()> slashCommandCount;
        std::function<void(int)> insertSlashCommand;
    };

    // The input flag's changes are announced through announceEditorModes.
    WorkspaceEditing(const WorkspaceContext& context, DelayedTaskRunner& tasks, Components components,
                     Callbacks callbacks, std::function<void()> announceEditorModes);
    WorkspaceEditing(const WorkspaceEditing&) = delete;
    WorkspaceEditing& operator=(const WorkspaceEditing&) = delete;

    // Whether the writer is typing in the active tab: set by its input, cleared after the pause. Every assignment
    // stores the value and then announces the change, also of an equal value.
    bool isEditorInputActive() const { return m_isEditorInputActive; }
    void setIsEditorInputActive(bool active);
    // Ends the input flag after the pause; starting it again cancels the one before.
    DelayedTask& editorInputIdleTask() { return m_editorInputIdleTask; }

    // Called with every scroll-diagnostics line while those diagnostics are on; none by default. The application
    // sets it once it has opened its diagnostics log, and clears it before that log goes.
    const std::function<void(const QString&)>& scrollDiagnosticsLog() const { return m_scrollDiagnosticsLog; }
    void setScrollDiagnosticsLog(std::function<void(const QString&)> log) { m_scrollDiagnosticsLog = std::move(log); }

    // A click in the preview: caret of the active tab on the clicked line at the same fraction of its
    // text, and a request that scrolls the source editor there.
    void navigateToSourceLine(int line, std::optional<int> textOffset, std::optional<int> textLength);

    // Editor callbacks.
    void updateCursorPosition(int line, int column, DocumentTextRange selection,
                              std::optional<QUuid> documentID = std::nullopt);
    // Commits the full text an editor reports for a document; false when the tab refused it.
    bool updateSessionCursor(const QString& text, DocumentTextRange selection, QUuid documentID);
    bool handlePaletteKey(EditorPaletteKeyCommand key);
    void noteEditorInput(std::optional<QUuid> documentID = std::nullopt);
    bool undoFromEditor(std::optional<QUuid> documentID = std::nullopt);
    bool redoFromEditor(std::optional<QUuid> documentID = std::nullopt);
    bool canUndo(QUuid documentID) const;
    bool canRedo(QUuid documentID) const;
    std::optional<SourceEditorState> sourceEditorState(QUuid documentID) const;
    // Undo or redo of the active tab's text, its editor's content taken as it is.
    bool applyUndoRedo(bool redo);

    // Whether a prepared list indent or outdent may change the document now: not during a file move, not over
    // unconfirmed input, and only when the document's bytes keep every line ending; a buffer error is a refusal.
    bool canApplyListCommand(const MarkdownListEditingCommand::EditPlan& plan, QUuid documentID) const;

private:
    bool undoOrRedoFromEditor(std::optional<QUuid> documentID, bool redo);

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceEditorModes;
    bool m_isEditorInputActive = false;
    DelayedTask m_editorInputIdleTask;
    std::function<void(const QString&)> m_scrollDiagnosticsLog;
};

} // namespace lumaroo
