/*
 * Condenses the open tabs into the active tab's path and a dirty flag per path. Building and
 * lookup standardise paths through the same helper, so two spellings of one path meet in one
 * entry. Tabs without a local file leave no entry.
 */
#include "ui/sidebar/SidebarTabMarks.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

namespace {

std::optional<QString> standardizedLocalPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    return standardizedFileURL(url).toLocalFile();
}

} // namespace

SidebarTabMarks SidebarTabMarks::fromTabs(const WorkspaceTabs& tabs)
{
    SidebarTabMarks marks;
    const std::optional<QUuid> activeID = tabs.activeSessionID();
    for (const DocumentSession& session : tabs.sessions()) {
        if (!session.fileURL)
            continue;
        const std::optional<QString> path = standardizedLocalPath(*session.fileURL);
        if (!path)
            continue;
        if (session.id == activeID)
            marks.m_activePath = path;
        // One dirty tab is enough: a dirty tab followed by a clean one of the same file gives true
        // || false, so the mark stays.
        marks.m_dirtyByPath[*path] = marks.m_dirtyByPath.value(*path) || session.isDirty();
    }
    return marks;
}

SidebarTabMarks::Marks SidebarTabMarks::marksFor(const QUrl& url) const
{
    const std::optional<QString> path = standardizedLocalPath(url);
    if (!path)
        return {};
    return {m_activePath == path, m_dirtyByPath.value(*path)};
}

} // namespace lumaroo
