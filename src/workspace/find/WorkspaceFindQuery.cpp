/*
 * Keeps the find bar's query, replacement and options in the active tab's session, so each tab has
 * its own. The setters write through the updateSession callback and skip the write when no tab is
 * active. A new query or new options then start a search that reveals the first match; a new
 * replacement text starts none, since it cannot change what matches.
 */
#include "workspace/find/WorkspaceFind.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

QString WorkspaceFind::activeSearchQuery() const
{
    return m_context.tabs().activeSession().searchQuery;
}

void WorkspaceFind::setActiveSearchQuery(const QString& query)
{
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(),
                                  [&](DocumentSession& session) { session.searchQuery = query; });
    refreshSearchMatches(true);
}

QString WorkspaceFind::activeReplaceText() const
{
    return m_context.tabs().activeSession().replaceText;
}

void WorkspaceFind::setActiveReplaceText(const QString& text)
{
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(),
                                  [&](DocumentSession& session) { session.replaceText = text; });
}

void WorkspaceFind::setSearchOptions(const SearchOptions& options)
{
    if (m_context.tabs().activeSessionID())
        m_callbacks.updateSession(*m_context.tabs().activeSessionID(),
                                  [&](DocumentSession& session) { session.searchOptions = options; });
    refreshSearchMatches(true);
}

QString WorkspaceFind::searchStatusText() const
{
    const DocumentSession session = m_context.tabs().activeSession();
    // An error comes first: a failed search also leaves no matches and would otherwise read as not
    // found.
    if (session.searchError)
        return *session.searchError;
    if (session.searchQuery.isEmpty())
        return QStringLiteral("0/0");
    // The stored index counts from zero, so index 0 of 5 matches shows as 1/5.
    if (!session.searchMatches.isEmpty())
        return QString::number(session.selectedSearchMatchIndex + 1) + QLatin1Char('/') +
               QString::number(session.searchMatches.size());
    return localizedString(QStringLiteral("search.notFound"));
}

} // namespace lumaroo
