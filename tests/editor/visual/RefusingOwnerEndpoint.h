#pragma once

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"

namespace lumaroo::test {

// The real endpoint of the tab, which refuses commits or reads on request: the owner saying no is how input
// the view shows ends up unconfirmed.
class RefusingOwnerEndpoint final : public MarkdownVisualEditorOwnerEndpoint {
public:
    RefusingOwnerEndpoint(MarkdownWorkspace* workspace, const QUuid& documentID) : m_real(workspace, documentID) {}

    bool refusesCommits = false;
    bool refusesReads = false;

    QUuid documentID() const override { return m_real.documentID(); }
    MarkdownVisualOwnerRead visualOwnerRead() const override
    {
        if (refusesReads)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::editorUnavailable);
        return m_real.visualOwnerRead();
    }
    MarkdownVisualOwnerRead selectVisualSource(DocumentTextRange range, const EditorRevision& expected) override
    {
        return m_real.selectVisualSource(range, expected);
    }
    PreparedEditorEdit replaceVisualSource(const EditorRevision& expected, const QList<DocumentTextPatch>& patches,
                                           DocumentTextRange before, DocumentTextRange after,
                                           DocumentEditOrigin origin) override
    {
        return m_real.replaceVisualSource(expected, patches, before, after, origin);
    }
    void validateVisualEdit(const EditorRevision& expected, const DocumentEditTransaction& transaction) const override
    {
        m_real.validateVisualEdit(expected, transaction);
    }
    std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp) override
    {
        if (refusesCommits)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        return m_real.commitVisualEdit(edit, registration, snapshot, completion, check, timestamp);
    }

private:
    MacWorkspaceVisualOwnerEndpoint m_real;
};

} // namespace lumaroo::test
