#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QScopeGuard>

namespace lumaroo {

void MarkdownWorkspace::openFind()
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    if (m_tabs->activeSessionID())
        updateSession(*m_tabs->activeSessionID(), showFindBarChange);
    m_find->setFindFocusRequestID(QUuid::createUuid());
    // Reopening with an empty query must not ask the editor to scroll anywhere.
    refreshSearchMatches(!activeSession().searchQuery.isEmpty());
    setStatusMessage(localizedString(QStringLiteral("status.findReplace")));
}

void MarkdownWorkspace::findNextMatch(int step)
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    {
        // The step counts over the matches of the text as it is now.
        m_find->setMatchesNeededNow(true);
        const auto searched = qScopeGuard([this] { m_find->setMatchesNeededNow(false); });
        refreshSearchMatches(false);
    }
    const DocumentSession session = activeSession();
    const qsizetype count = session.searchMatches.size();
    if (count == 0 || !m_tabs->activeSessionID())
        return;
    const qsizetype current = std::max(session.selectedSearchMatchIndex, 0);
    // Both directions wrap around, whatever the size of the step.
    const qsizetype next = ((current + step) % count + count) % count;
    updateSession(*m_tabs->activeSessionID(),
                  [&](DocumentSession& tab) { tab.selectedSearchMatchIndex = static_cast<int>(next); });
    selectCurrentSearchMatch();
}

void MarkdownWorkspace::closeFind()
{
    // The query, the replacement and the options stay for the next time the bar opens; the folded text
    // of a large document is not worth its memory until then.
    m_find->search().clear();
    if (m_tabs->activeSessionID())
        updateSession(*m_tabs->activeSessionID(), hideFindBarChange);
}

} // namespace lumaroo
