#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <exception>

namespace lumaroo {

bool MarkdownWorkspace::canApplyListCommand(const MarkdownListEditingCommand::EditPlan& plan, QUuid documentID) const
{
    if (fileOperations().isFileMoveInProgress())
        return false;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id != documentID)
            continue;
        // A plan made from text the workspace has not confirmed may not fit the document's bytes.
        if (session.hasPendingEditorInput)
            return false;
        try {
            return MarkdownListEditingCommand::planKeepsRawLineBreaks(plan, session.editingState.session.buffer);
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

} // namespace lumaroo
