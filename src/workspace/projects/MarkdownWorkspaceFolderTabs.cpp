// Closing the tabs of the files at or under a folder that went away, keeping the active tab where it remains.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/projects/ProjectItemPaths.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

// Takes the affected tabs out in one step and then settles which tab is active, before the
// remaining tabs are persisted.
void MarkdownWorkspace::TabSteps::closeSessionsInsideFolder(const QUrl& url)
{
    const QString path = projectItemPath(url);
    const std::optional<QUuid> previous = m_workspace.m_tabs->activeSessionID();
    QList<DocumentSession> remaining = m_workspace.m_tabs->sessions();
    remaining.removeIf([&path](const DocumentSession& session) {
        // Tabs without a file URL lie in no folder and are kept.
        return session.fileURL && pathIsAtOrUnder(projectItemPath(*session.fileURL), path);
    });
    m_workspace.m_tabs->setSessions(remaining);

    std::optional<QUuid> chosen;
    // Checked against the filtered list, not the active ID, which setting the sessions may have
    // changed.
    const bool previousRemains = previous && std::any_of(remaining.cbegin(), remaining.cend(),
                                                         [&](const DocumentSession& s) { return s.id == *previous; });
    if (previousRemains)
        chosen = previous;
    else if (!remaining.isEmpty())
        chosen = remaining.first().id;
    // A surviving tab is made active again if setting the sessions moved the active ID. Otherwise
    // the first remaining tab takes over, or an empty ID when none is left.
    if (!previousRemains || m_workspace.m_tabs->activeSessionID() != previous)
        m_workspace.m_tabs->setActiveSessionID(chosen);

    m_workspace.m_sessionPersistence->persistOpenSessionsTimed();
    m_workspace.drafts().scheduleAutosavedDraftPersist();
    m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
}

} // namespace lumaroo
