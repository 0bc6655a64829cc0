#pragma once

#include "workspace/visual/MarkdownVisualEditorOwnerEndpoint.h"

#include <QPointer>

namespace lumaroo {

class MarkdownWorkspace;

// The owner endpoint of one mounted visual editor: its tab's id and the workspace, held weakly, so that a call made
// after the workspace went away fails with editorUnavailable instead of touching it.
class MacWorkspaceVisualOwnerEndpoint final : public MarkdownVisualEditorOwnerEndpoint {
public:
    MacWorkspaceVisualOwnerEndpoint(MarkdownWorkspace* workspace, const QUuid& documentID);

    QUuid documentID() const override { return m_documentID; }
    MarkdownVisualOwnerRead visualOwnerRead() const override;
    MarkdownVisualOwnerRead selectVisualSource(DocumentTextRange range, const EditorRevision& expected) override;
    PreparedEditorEdit replaceVisualSource(const EditorRevision& expected, const QList<DocumentTextPatch>& patches,
                                           DocumentTextRange selectionBefore, DocumentTextRange selectionAfter,
                                           DocumentEditOrigin origin) override;
    void validateVisualEdit(const EditorRevision& expected, const DocumentEditTransaction& transaction) const override;
    std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp) override;

private:
    MarkdownWorkspace& workspace() const;

    QPointer<MarkdownWorkspace> m_workspace;
    QUuid m_documentID;
};

} // namespace lumaroo
