/*
 * Keeps the project's state on behalf of the tree, search and prompt code, which change it through
 * the methods here. A setter that announces does so after storing, so a listener reading back sees
 * the new value. The running search and the sets of declined and offered folders change without an
 * announcement. A search run is begun, then either cancelled or ended by its generation, and its
 * flag is shared with the worker thread.
 */
#include "workspace/projects/WorkspaceProjects.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

namespace lumaroo {

namespace {

// Works on the path text, so `/p/notes/a.md` gives `/p/notes`.
QUrl parentFolder(const QUrl& url)
{
    return standardizedFileURL(QUrl::fromLocalFile(QFileInfo(standardizedFileURL(url).toLocalFile()).path()));
}

} // namespace


WorkspaceProjects::WorkspaceProjects(const WorkspaceContext& context, UserDefaults& defaults, Components components,
                                     Callbacks callbacks, std::function<void()> announceChange)
    : m_context(context), m_defaults(defaults), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange))
{
}

void WorkspaceProjects::setSelectedProject(std::optional<ProjectFolder> project)
{
    // Only the selection changes here: the tree keeps the previous project's files until a load
    // replaces them.
    m_selectedProject = std::move(project);
    m_announceChange();
}

void WorkspaceProjects::setProjectTree(QList<ProjectFileNode> tree)
{
    m_projectTree = std::move(tree);
    m_announceChange();
}

void WorkspaceProjects::setRecentProjects(QList<RecentProjectFolder> projects)
{
    m_recentProjects = std::move(projects);
    m_announceChange();
}

void WorkspaceProjects::storeProjectSearchQuery(QString query)
{
    m_projectSearchQuery = std::move(query);
    m_announceChange();
}

void WorkspaceProjects::setProjectSearchResults(QList<ProjectSearchResult> results)
{
    m_projectSearchResults = std::move(results);
    m_announceChange();
}

void WorkspaceProjects::storeProjectSearchOptions(SearchOptions options)
{
    m_projectSearchOptions = options;
    m_announceChange();
}

WorkspaceProjects::RunningProjectSearch WorkspaceProjects::beginProjectSearch()
{
    cancelProjectSearch();
    // The counter only goes up and a cancel does not reset it, so a late result never carries the
    // number of a newer run. The flag is shared because the worker may still read it after this
    // object has dropped the run.
    m_runningProjectSearch =
        RunningProjectSearch{++m_lastProjectSearchGeneration, std::make_shared<std::atomic<bool>>(false)};
    return *m_runningProjectSearch;
}

void WorkspaceProjects::cancelProjectSearch()
{
    // The flag is set before the run is dropped, since afterwards it could no longer be reached
    // from here.
    if (m_runningProjectSearch)
        m_runningProjectSearch->cancelled->store(true);
    m_runningProjectSearch.reset();
}

void WorkspaceProjects::endProjectSearch(quint64 generation)
{
    // If run 3 ends while run 4 is held, run 4 stays.
    if (m_runningProjectSearch && m_runningProjectSearch->generation == generation)
        m_runningProjectSearch.reset();
}

void WorkspaceProjects::setProjectReplaceText(QString text)
{
    m_projectReplaceText = std::move(text);
    m_announceChange();
}

void WorkspaceProjects::declineContainingProjectPrompt(const QString& folderPath)
{
    m_declinedContainingProjectPromptPaths.insert(folderPath);
}

bool WorkspaceProjects::takeContainingProjectOffer(const QString& folderPath)
{
    // A caller that got true must later call `endContainingProjectOffer` with the same string, or
    // the folder stays taken. Declined folders are not looked at here.
    if (m_offeredContainingProjectPaths.contains(folderPath))
        return false;
    m_offeredContainingProjectPaths.insert(folderPath);
    return true;
}

void WorkspaceProjects::endContainingProjectOffer(const QString& folderPath)
{
    m_offeredContainingProjectPaths.remove(folderPath);
}

std::optional<QUrl> WorkspaceProjects::activeDocumentDirectoryURL() const
{
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    if (index) {
        const DocumentSession& session = m_context.tabs().sessions()[*index];
        if (session.fileURL)
            return parentFolder(*session.fileURL);
        if (session.recoverySourceURL)
            return parentFolder(*session.recoverySourceURL);
        // The stored path names no tab, so it counts only when its file name without the last
        // extension equals the tab's title: `/p/draft.md` serves a tab titled "draft" and gives
        // `/p`. Otherwise the project's folder is used.
        if (const std::optional<QString> path = m_defaults.string(WorkspaceSessionPersistence::activeSessionPathKey)) {
            const QUrl stored = standardizedFileURL(QUrl::fromLocalFile(*path));
            if (QFileInfo(stored.path()).completeBaseName() == m_context.tabs().tabTitle(session))
                return parentFolder(stored);
        }
    }
    if (m_selectedProject)
        return standardizedFileURL(m_selectedProject->url);
    return std::nullopt;
}

} // namespace lumaroo
