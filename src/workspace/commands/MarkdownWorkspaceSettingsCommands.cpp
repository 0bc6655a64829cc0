// What the settings window asks of the workspace: the floating toolbar's image insertion over a range.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::insertImageReplacingRange(DocumentTextRange range)
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_find->selectTextRange(range.location, range.length);
    insertImage();
}

} // namespace lumaroo
