// The commit step of a visual edit: what the workspace does with an edit the visual editor submitted and
// the content registry accepted.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"

namespace lumaroo {

void MarkdownWorkspace::commitVisualEditStep(const QUuid&, const std::function<void()>&,
                                             const MarkdownWorkspaceEditingState::PreparedEditorEdit&,
                                             const MarkdownEditorContentSnapshot&, double,
                                             std::optional<MarkdownVisualOwnerRead>&,
                                             const std::function<void(const MarkdownVisualOwnerRead&)>&, bool&, bool&)
{
    throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::workspaceChanged);
}

} // namespace lumaroo
