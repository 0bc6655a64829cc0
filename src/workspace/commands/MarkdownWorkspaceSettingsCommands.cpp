// What the settings window asks of the workspace: the line about the default Markdown application; and the
// floating toolbar's image insertion over a range.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

QString MarkdownWorkspace::defaultMarkdownAppStatusText() const
{
    if (m_isDefaultMarkdownApp)
        return localizedString(QStringLiteral("status.defaultMarkdownCurrent"));
    if (m_currentDefaultMarkdownAppName && !m_currentDefaultMarkdownAppName->isEmpty())
        return m_services.localization.localizedFormat(QStringLiteral("status.defaultMarkdownOther"),
                                                       {*m_currentDefaultMarkdownAppName});
    return localizedString(QStringLiteral("status.defaultMarkdownUnknown"));
}

void MarkdownWorkspace::insertImageReplacingRange(DocumentTextRange range)
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    m_find->selectTextRange(range.location, range.length);
    insertImage();
}

} // namespace lumaroo
