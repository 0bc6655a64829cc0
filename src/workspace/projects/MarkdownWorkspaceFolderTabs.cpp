// Closing the tabs of the files at or under a folder that went away, keeping the active tab where it remains.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

namespace {

QString itemPath(const QUrl& url)
{
    return standardizedFileURL(url).path();
}

// The "/" keeps a folder named Notes from taking in its sibling Notes 2.
bool pathIsAtOrUnder(const QString& path, const QString& item)
{
    const QString prefix = item.endsWith(u'/') ? item : item + u'/';
    return path == item || path.startsWith(prefix);
}

} // namespace

void MarkdownWorkspace::closeSessionsInsideFolder(const QUrl& url)
{
    const QString path = itemPath(url);
    const std::optional<QUuid> previous = m_tabs->activeSessionID();
    QList<DocumentSession> remaining = m_tabs->sessions();
    remaining.removeIf([&path](const DocumentSession& session) {
        return session.fileURL && pathIsAtOrUnder(itemPath(*session.fileURL), path);
    });
    setSessions(remaining);

    std::optional<QUuid> chosen;
    const bool previousRemains = previous && std::any_of(remaining.cbegin(), remaining.cend(),
                                                         [&](const DocumentSession& s) { return s.id == *previous; });
    if (previousRemains)
        chosen = previous;
    else if (!remaining.isEmpty())
        chosen = remaining.first().id;
    if (!previousRemains || m_tabs->activeSessionID() != previous)
        setActiveSessionID(chosen);

    persistOpenSessionsTimed();
    scheduleAutosavedDraftPersist();
    m_derivedState->scheduleDerivedStateRefresh(false, false);
}

} // namespace lumaroo
