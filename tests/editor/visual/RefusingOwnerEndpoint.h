#pragma once

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/ForwardingOwnerEndpoint.h"

namespace lumaroo::test {

// The real endpoint of the tab, which refuses commits or reads on request: the owner saying no is how input
// the view shows ends up unconfirmed.
class RefusingOwnerEndpoint final : public ForwardingOwnerEndpoint {
public:
    using ForwardingOwnerEndpoint::ForwardingOwnerEndpoint;

    bool refusesCommits = false;
    bool refusesReads = false;

    MarkdownVisualOwnerRead visualOwnerRead() const override
    {
        if (refusesReads)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::editorUnavailable);
        return ForwardingOwnerEndpoint::visualOwnerRead();
    }
    std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp) override
    {
        if (refusesCommits)
            throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
        return ForwardingOwnerEndpoint::commitVisualEdit(edit, registration, snapshot, completion, check, timestamp);
    }
};

} // namespace lumaroo::test
