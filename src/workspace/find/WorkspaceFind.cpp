/*
 * Holds the find state kept outside the tabs and supplies the edits made to a tab's find fields.
 * Those edits are static functions taking the session, the shape updateSession expects of a
 * change. Hiding the bar also drops the results, while showing it only sets the flag.
 */
#include "workspace/find/WorkspaceFind.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

WorkspaceFind::WorkspaceFind(const WorkspaceContext& context, DelayedTaskRunner& tasks, const UserDefaults& defaults,
                             Components components, Callbacks callbacks, std::function<void()> announceChange)
    : m_context(context), m_defaults(defaults), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange)), m_searchRefreshTask(tasks)
{
}

void WorkspaceFind::setFindFocusRequestID(QUuid id)
{
    // Stored first, so a listener that reads the id during the announcement gets the new one.
    m_findFocusRequestID = id;
    m_announceChange();
}

void WorkspaceFind::showFindBarChange(DocumentSession& session)
{
    session.isFindVisible = true;
}

void WorkspaceFind::hideFindBarChange(DocumentSession& session)
{
    session.isFindVisible = false;
    clearSearchResultsChange(session);
}

void WorkspaceFind::clearSearchResultsChange(DocumentSession& session)
{
    session.searchMatches.clear();
    session.selectedSearchMatchIndex = -1;
    session.searchError.reset();
    session.revealRequest.reset();
}

std::optional<DocumentTextRange> WorkspaceFind::selectedSearchMatchRange() const
{
    const DocumentSession session = m_context.tabs().activeSession();
    const int index = session.selectedSearchMatchIndex;
    // With five matches, indexes 0 to 4 give a range; -1, meaning none selected, and 5 do not.
    if (index < 0 || index >= session.searchMatches.size())
        return std::nullopt;
    return session.searchMatches[index].range;
}

} // namespace lumaroo
