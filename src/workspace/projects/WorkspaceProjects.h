#pragma once

#include "workspace/core/ProjectValues.h"
#include "workspace/editing/SearchTypes.h"
#include "workspace/files/RecentListLaunchMerge.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

// The workspace's project: the selected folder and its tree, the recent projects, the project search,
// and the launch's resolution of the stored project and recent projects. Every setter stores its value
// and then announces the change (on every assignment, also of an equal value).
class WorkspaceProjects final {
public:
    explicit WorkspaceProjects(std::function<void()> announceChange);

    const std::optional<ProjectFolder>& selectedProject() const { return m_selectedProject; }
    void setSelectedProject(std::optional<ProjectFolder> project);
    const QList<ProjectFileNode>& projectTree() const { return m_projectTree; }
    void setProjectTree(QList<ProjectFileNode> tree);
    const QList<RecentProjectFolder>& recentProjects() const { return m_recentProjects; }
    void setRecentProjects(QList<RecentProjectFolder> projects);
    const QString& projectSearchQuery() const { return m_projectSearchQuery; }
    void setProjectSearchQuery(QString query);
    const QList<ProjectSearchResult>& projectSearchResults() const { return m_projectSearchResults; }
    void setProjectSearchResults(QList<ProjectSearchResult> results);
    const SearchOptions& projectSearchOptions() const { return m_projectSearchOptions; }
    void setProjectSearchOptions(SearchOptions options);

    // The running project search, not announced: its generation and the flag that tells it it was
    // overtaken. Only the run held here may publish; a newer one, or none, makes its results stale.
    struct RunningProjectSearch {
        quint64 generation = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    const std::optional<RunningProjectSearch>& runningProjectSearch() const { return m_runningProjectSearch; }
    // Marks the running search overtaken and holds a new one of the next generation.
    RunningProjectSearch beginProjectSearch();
    // Marks the running search overtaken and holds none.
    void cancelProjectSearch();
    // Holds none once the run of that generation ended; a newer run stays.
    void endProjectSearch(quint64 generation);
    // Tests hold a search's worker here: on the worker thread, after the search and its last cancellation
    // test, it is handed the run's generation and the hand-over of the result to the main thread, which it
    // must call once. Empty in the application: the result goes back at once.
    std::function<void(quint64 generation, const std::function<void()>& handOver)> projectSearchWorkerHold;
    // What a project-wide replace puts in place of every occurrence of the query.
    const QString& projectReplaceText() const { return m_projectReplaceText; }
    void setProjectReplaceText(QString text);

    // A tree scan, or a resolution of the stored project or recent projects, applies its result only
    // while its load is the latest one; starting another makes the earlier ones stale.
    QUuid projectTreeLoadID() const { return m_projectTreeLoadID; }
    void setProjectTreeLoadID(QUuid id) { m_projectTreeLoadID = id; }
    QUuid selectedProjectLoadID() const { return m_selectedProjectLoadID; }
    void setSelectedProjectLoadID(QUuid id) { m_selectedProjectLoadID = id; }
    QUuid recentProjectsLoadID() const { return m_recentProjectsLoadID; }
    void setRecentProjectsLoadID(QUuid id) { m_recentProjectsLoadID = id; }
    RecentListLaunchMerge& recentProjectsLaunchMerge() { return m_recentProjectsLaunchMerge; }

    // The folders whose offer to open a lone file's folder as the project was declined; not offered again.
    const QSet<QString>& declinedContainingProjectPromptPaths() const { return m_declinedContainingProjectPromptPaths; }
    void declineContainingProjectPrompt(const QString& folderPath);
    // Folders whose offer waits or is on screen: a folder is offered once however many of its files open
    // together. Taking it fails while that folder has an offer.
    bool takeContainingProjectOffer(const QString& folderPath);
    void endContainingProjectOffer(const QString& folderPath);
    // Whether an offer is on screen: it is a prompt like any other, which other offers and sheets wait behind.
    bool isShowingContainingProjectOffer() const { return m_isShowingContainingProjectOffer; }
    void setShowingContainingProjectOffer(bool showing) { m_isShowingContainingProjectOffer = showing; }

private:
    std::function<void()> m_announceChange;
    std::optional<ProjectFolder> m_selectedProject;
    QList<ProjectFileNode> m_projectTree;
    QList<RecentProjectFolder> m_recentProjects;
    QString m_projectSearchQuery;
    QList<ProjectSearchResult> m_projectSearchResults;
    SearchOptions m_projectSearchOptions;
    std::optional<RunningProjectSearch> m_runningProjectSearch;
    quint64 m_lastProjectSearchGeneration = 0;
    QString m_projectReplaceText;

    QUuid m_projectTreeLoadID = QUuid::createUuid();
    QUuid m_selectedProjectLoadID = QUuid::createUuid();
    QUuid m_recentProjectsLoadID = QUuid::createUuid();
    RecentListLaunchMerge m_recentProjectsLaunchMerge;
    QSet<QString> m_declinedContainingProjectPromptPaths;
    QSet<QString> m_offeredContainingProjectPaths;
    bool m_isShowingContainingProjectOffer = false;
};

} // namespace lumaroo
