#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/history/DocumentEditOrigin.h"
#include "workspace/tabs/MarkdownVisualOwnerRead.h"

#include <QList>
#include <QUuid>

#include <exception>
#include <functional>

namespace lumaroo {

// The one way a visual editor reaches its document: every read, selection and edit names the endpoint's tab and is
// checked against the owner state the editor last saw. A gone workspace or tab answers
// MarkdownEditorContentBoundaryError(editorUnavailable). Held weakly by the participant; main thread only.
class MarkdownVisualEditorOwnerEndpoint {
public:
    using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;
    using PreparedEditorEdit = MarkdownWorkspaceEditingState::PreparedEditorEdit;

    virtual ~MarkdownVisualEditorOwnerEndpoint() = default;

    // The tab (its session's id) whose document the editor edits.
    virtual QUuid documentID() const = 0;

    virtual MarkdownVisualOwnerRead visualOwnerRead() const = 0;
    // Moves the tab's selection, provided the tab is still at `expected`; answers the read afterwards.
    virtual MarkdownVisualOwnerRead selectVisualSource(DocumentTextRange range, const EditorRevision& expected) = 0;
    // Prepares, without applying, one edit from ascending source patches.
    virtual PreparedEditorEdit replaceVisualSource(const EditorRevision& expected,
                                                   const QList<DocumentTextPatch>& patches,
                                                   DocumentTextRange selectionBefore, DocumentTextRange selectionAfter,
                                                   DocumentEditOrigin origin) = 0;
    // The checks an edit staged against `expected` must pass before the view changes: the workspace is not moving a
    // file (MarkdownEditingSessionError(saveInProgress)), the tab exists, and its editing state takes the transaction
    // at that revision (validateEditorRevision's errors).
    virtual void validateVisualEdit(const EditorRevision& expected,
                                    const DocumentEditTransaction& transaction) const = 0;
    // Commits a prepared edit through the registry. `completion` receives the owner's read of the committed state;
    // `check` runs just before the edit is applied. Throws when nothing was committed; answers the acknowledgement
    // error (null when every editor acknowledged) once the edit is committed.
    virtual std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                                const MarkdownEditorContentBoundary::Registration& registration,
                                                const MarkdownEditorContentSnapshot& snapshot,
                                                const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                                const std::function<void()>& check, double timestamp) = 0;
};

} // namespace lumaroo
