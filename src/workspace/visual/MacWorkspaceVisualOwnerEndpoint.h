#pragma once

#include "workspace/visual/MarkdownVisualEditorOwnerEndpoint.h"

#include <QPointer>

#include <optional>

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditorRoutes;
class WorkspaceFileOperations;
class WorkspaceTabs;

// The owner endpoint of one mounted visual editor: its tab's id and the components it reaches the tab through, held
// weakly, so that a call made after the workspace went away fails with editorUnavailable instead of touching them.
class MacWorkspaceVisualOwnerEndpoint final : public MarkdownVisualEditorOwnerEndpoint {
public:
    struct Components {
        WorkspaceEditorRoutes& editorRoutes;
        const WorkspaceFileOperations& fileOperations;
        const WorkspaceTabs& tabs;
        // The workspace makes them before the other components and destroys them after: while they live, so do the
        // others.
        WorkspaceAnnouncements& announcements;
    };

    MacWorkspaceVisualOwnerEndpoint(const Components& components, const QUuid& documentID);
    // An endpoint whose workspace is already gone.
    explicit MacWorkspaceVisualOwnerEndpoint(const QUuid& documentID);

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
    const Components& workspace() const;

    QPointer<QObject> m_alive;
    std::optional<Components> m_components;
    QUuid m_documentID;
};

} // namespace lumaroo
