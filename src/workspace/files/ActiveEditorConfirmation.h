#pragma once

#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// Folds the active tab's editor content into it before an open changes the tabs; true when no tab is
// active. An id left over from a closed tab names no active tab.
inline bool confirmActiveEditorContent(MarkdownWorkspace& workspace)
{
    const std::optional<qsizetype> index = workspace.tabs().activeSessionIndex();
    return !index || workspace.editorContent().confirmEditorContent(workspace.tabs().sessions()[*index].id, true);
}

} // namespace lumaroo
