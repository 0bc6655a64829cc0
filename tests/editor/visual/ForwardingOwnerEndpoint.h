/*
 * Passes the calls of the visual editor's owner interface to a real workspace endpoint, so that a
 * test can subclass it and change single calls. Arguments, results and exceptions go through as
 * they are. An override can fail outright, or call the base method first and then report something
 * else.
 */
#pragma once

#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"

namespace lumaroo::test {

// The tab's real endpoint behind a stand-in: every call goes through unchanged, so that a test overrides only the
// calls it wants to fail.
class ForwardingOwnerEndpoint : public MarkdownVisualEditorOwnerEndpoint {
public:
    // The same arguments as for the real endpoint, so a test can put this class in its place
    // without other changes.
    ForwardingOwnerEndpoint(const MacWorkspaceVisualOwnerEndpoint::Components& components, const QUuid& documentID)
        : m_real(components, documentID)
    {
    }

    QUuid documentID() const override { return m_real.documentID(); }
    MarkdownVisualOwnerRead visualOwnerRead() const override { return m_real.visualOwnerRead(); }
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
    // Failure can come back as the returned exception pointer, not only as a throw, so an override
    // can simulate a failed commit by returning one. completion and check are handed on and are
    // not called here.
    std::exception_ptr commitVisualEdit(const PreparedEditorEdit& edit,
                                        const MarkdownEditorContentBoundary::Registration& registration,
                                        const MarkdownEditorContentSnapshot& snapshot,
                                        const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                        const std::function<void()>& check, double timestamp) override
    {
        return m_real.commitVisualEdit(edit, registration, snapshot, completion, check, timestamp);
    }

private:
    // Held by value and private: subclasses reach it through the base methods. Calls that the real
    // endpoint makes on itself do not come back to an override.
    MacWorkspaceVisualOwnerEndpoint m_real;
};

} // namespace lumaroo::test
