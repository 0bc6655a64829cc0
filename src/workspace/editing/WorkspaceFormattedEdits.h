#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/history/DocumentEditOrigin.h"
#include "workspace/core/ContentActionOrigin.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceDerivedState;
class WorkspaceDocumentSaves;
class WorkspaceDrafts;
class WorkspaceFileOperations;
class WorkspaceFind;
struct DocumentSession;

// The guards every content action runs before it touches a document, and the edits that put text of their own
// over a range of the active tab (formatting commands, assistant results, recovered versions, inserted images).
// No state of its own: the tab changes only through the workspace's one tab-update primitive, and what an edit
// sets off afterwards (matches, derived state, drafts, autosave) belongs to the components that keep it.
class WorkspaceFormattedEdits final {
public:
    // The components an applied edit schedules work on, and the file operations that hold edits back.
    struct Components {
        const WorkspaceFileOperations& fileOperations;
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
        WorkspaceDrafts& drafts;
        WorkspaceDocumentSaves& documentSaves;
    };
    // What still lives on the workspace or above this concern.
    struct Callbacks {
        // The one way a tab changes; false when no tab has the id or the change was refused.
        std::function<bool(QUuid, const std::function<void(DocumentSession&)>&)> updateSession;
        // Folds what the tab's editors show into it; false when it cannot (reported when asked to).
        std::function<bool(QUuid, bool report)> confirmEditorContent;
        // What the tab's editors show, or nothing when no tab has the id.
        std::function<std::optional<QString>(QUuid)> documentText;
        // The open project's folder, if any.
        std::function<std::optional<QUrl>()> selectedProjectURL;
    };

    WorkspaceFormattedEdits(const WorkspaceContext& context, Components components, Callbacks callbacks);
    WorkspaceFormattedEdits(const WorkspaceFormattedEdits&) = delete;
    WorkspaceFormattedEdits& operator=(const WorkspaceFormattedEdits&) = delete;

    // False, with the reason in the status line, when no tab is open.
    bool requireOpenDocument();
    // The active tab's selection, clamped to its text.
    DocumentTextRange activeSelectionRange() const;
    // Puts the replacement over the range of the active tab's text as one edit of the given origin; false when
    // the editors' content cannot be confirmed, the range lies outside the text or the edit is refused.
    bool applyFormattingReplacement(DocumentTextRange range, const QString& replacement,
                                    const std::optional<DocumentTextRange>& selectionAfter, bool scrollsToSelection,
                                    DocumentEditOrigin origin);
    // Runs inside an updateSession change; throws when a file move runs or a formatting edit would
    // change a line ending's kind.
    void replaceSessionText(const QString& text, DocumentSession& session, DocumentTextRange selectionAfter,
                            bool keepsSessionSelection, DocumentEditOrigin origin) const;
    ContentActionOrigin captureContentActionOrigin() const;
    // True while the workspace still looks as it did at the origin; else the status says the content changed.
    bool verifyContentActionOrigin(const ContentActionOrigin& origin);

private:
    bool isFormattingSafeForLineEndings(DocumentTextRange range, const QString& replacement) const;

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
};

} // namespace lumaroo
