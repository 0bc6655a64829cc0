#include "workspace/find/WorkspaceFind.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void WorkspaceFind::openFind()
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(), showFindBarChange);
    setFindFocusRequestID(QUuid::createUuid());
    // Reopening with an empty query must not ask the editor to scroll anywhere.
    refreshSearchMatches(!m_context.tabs().activeSession().searchQuery.isEmpty());
    m_context.setStatusMessage(localizedString(QStringLiteral("status.findReplace")));
}

void WorkspaceFind::findNextMatch(int step)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    // The step counts over the matches of the text as it is now.
    refreshSearchMatchesNow();
    const DocumentSession session = m_context.tabs().activeSession();
    const qsizetype count = session.searchMatches.size();
    if (count == 0 || !m_context.tabs().activeSessionID())
        return;
    const qsizetype current = std::max(session.selectedSearchMatchIndex, 0);
    // Both directions wrap around, whatever the size of the step.
    const qsizetype next = ((current + step) % count + count) % count;
    m_callbacks.updateSession(*m_context.tabs().activeSessionID(),
                              [&](DocumentSession& tab) { tab.selectedSearchMatchIndex = static_cast<int>(next); });
    selectCurrentSearchMatch();
}

void WorkspaceFind::closeFind()
{
    // The query, the replacement and the options stay for the next time the bar opens; the folded text
    // of a large document is not worth its memory until then.
    m_search.clear();
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(), hideFindBarChange);
}

} // namespace lumaroo
