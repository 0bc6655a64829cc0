#pragma once

#include "document/session/MarkdownSaveRequest.h"
#include "persistence/files/MarkdownFileIO.h"
#include "platform/dialogs/Dialogs.h"
#include "workspace/core/ContentActionOrigin.h"
#include "workspace/core/ProjectValues.h"
#include "workspace/files/RecentListLaunchMerge.h"
#include "workspace/projects/ProjectReplacePlanItem.h"
#include "workspace/projects/ProjectSearch.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/SearchTypes.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceContext;
class WorkspaceDerivedState;
class WorkspaceFileOperations;
class WorkspaceFind;
class WorkspaceSaving;
struct MarkdownWorkspaceEditingState;

// The workspace's project: the selected folder and its tree, the recent projects, the project search,
// and the launch's resolution of the stored project and recent projects. Every setter stores its value
// and then announces the change (on every assignment, also of an equal value).
//
// Its operations: the tree scanned in the foreground or in the background (only the newest load applies), the
// project search run off the main thread as the query is typed (only the newest search publishes) and a hit
// opened with its match selected, and the project-wide replace (a plan that changes nothing, a confirmation
// listing the files, then open tabs changed as one undoable edit each and other files written through the
// pending-save journal after a version snapshot).
class WorkspaceProjects final {
public:
    // The components the project calls.
    struct Components {
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
        WorkspaceSaving& saving;
        const WorkspaceFileOperations& fileOperations;
    };
    // What the project asks of the concerns that open, change and save tabs, which stay with the workspace.
    struct Callbacks {
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // The one way a tab changes; false when no tab has the id or the change was refused.
        std::function<bool(QUuid, const std::function<void(DocumentSession&)>&)> updateSession;
        // Opens the file as a tab (or the folder as the project), reporting a failure.
        std::function<void(const QUrl&)> openProjectOrFile;
        // What the workspace looks like as a confirmation opens, and whether it still does once answered.
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        // Whether a change of documents may begin now; a refusal is reported.
        std::function<bool()> canBeginDocumentOperation;
        // The open tabs' drafts are stored after the pause.
        std::function<void()> scheduleAutosavedDraftPersist;
        // Journals the tab's save and makes it the tab's pending save; then applies the write's outcome to the tab,
        // throwing what the save threw.
        std::function<MarkdownSaveRequest(QUuid, const QUrl&)> journalAndStartSave;
        std::function<void(const MarkdownSaveRequest&, const MarkdownFileOutcome<MarkdownFileSaveReceipt>&,
                           const std::optional<QUrl>&)>
            applySaveReceipt;
        // Writes a document that is no tab's text, journalled; throws what the write threw.
        std::function<void(MarkdownWorkspaceEditingState&, const QUrl&)> writeDocumentFile;
        // The user's sentence for a failed write.
        std::function<QString(const std::exception_ptr&)> saveFailureMessage;
        // Asks about the unsaved tabs about to close; false when the user keeps them.
        std::function<bool(const QList<DocumentSession>&)> confirmClosingDirtyTabs;
        // Brings the documents' editors back to their source before their files go; false, reported, when not.
        std::function<bool(const QList<QUuid>&)> prepareRoutesForDocuments;
        // Closes the tabs of the files at or under the folder, keeping the active tab where it remains.
        std::function<void(const QUrl&)> closeTabsInsideFolder;
        // The recent files stored; a moved document made the newest recent file.
        std::function<void()> persistRecentFiles;
        std::function<void(const QUrl&)> addRecentFile;
        // Moves a document with its tabs and asset folders, journalled, answering where it went; throws.
        std::function<QUrl(const QUrl&, const QUrl&)> moveDocumentFile;
        // Re-points the tabs under a moved folder; false, reported, when one could not follow.
        std::function<bool(const QUrl&, const QUrl&)> retargetTabsAfterMove;
        // The open tabs stored.
        std::function<void()> persistOpenTabs;
    };
    // On the worker thread, after the search and its last cancellation test, a hold is handed the run's
    // generation and the hand-over of the result to the main thread, which it must call once.
    using ProjectSearchWorkerHold = std::function<void(quint64 generation, const std::function<void()>& handOver)>;

    // `announceChange` tells of a change of the project, its tree, the recent projects or the project search.
    WorkspaceProjects(const WorkspaceContext& context, UserDefaults& defaults, Components components,
                      Callbacks callbacks, std::function<void()> announceChange);
    WorkspaceProjects(const WorkspaceProjects&) = delete;
    WorkspaceProjects& operator=(const WorkspaceProjects&) = delete;

    const std::optional<ProjectFolder>& selectedProject() const { return m_selectedProject; }
    // The folder of the active tab's file (or of the file it recovers, or of its stored path), else the project's.
    std::optional<QUrl> activeDocumentDirectoryURL() const;
    void setSelectedProject(std::optional<ProjectFolder> project);
    const QList<ProjectFileNode>& projectTree() const { return m_projectTree; }
    void setProjectTree(QList<ProjectFileNode> tree);
    const QList<RecentProjectFolder>& recentProjects() const { return m_recentProjects; }
    void setRecentProjects(QList<RecentProjectFolder> projects);
    // The recent projects, newest first and at most six, are stored as their bookmarks under this key after every
    // change; a removal or a clear says so in the status line.
    static inline const QString recentProjectBookmarksKey =
        QStringLiteral("LumarooMarkdown2.RecentProjectSecurityScopedBookmarks");
    // The selected project is stored as its bookmark under this key, for the next launch to open it again.
    static inline const QString selectedProjectBookmarkKey = QStringLiteral("LumarooMarkdown2.SelectedProjectBookmark");
    void addRecentProject(const QUrl& url);
    void removeRecentProject(const QUrl& url);
    void clearRecentProjects();
    void persistRecentProjects();
    const QString& projectSearchQuery() const { return m_projectSearchQuery; }
    // Stores the query (or the options) without searching again.
    void storeProjectSearchQuery(QString query);
    const QList<ProjectSearchResult>& projectSearchResults() const { return m_projectSearchResults; }
    void setProjectSearchResults(QList<ProjectSearchResult> results);
    const SearchOptions& projectSearchOptions() const { return m_projectSearchOptions; }
    void storeProjectSearchOptions(SearchOptions options);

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
    // Tests hold a search's worker here. Empty in the application: the result goes back at once.
    void setProjectSearchWorkerHold(ProjectSearchWorkerHold hold) { m_projectSearchWorkerHold = std::move(hold); }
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

    // The project's tree: scanned at once (searching again), or in the background where only the newest load of
    // the project still selected applies. Either reports a project without Markdown files.
    void loadProjectTree();
    void loadSelectedProjectTreeInBackground();
    // The files of a tree, depth first.
    static QList<ProjectFileNode> flattenProjectFiles(const QList<ProjectFileNode>& nodes);
    // Ends the access to the selected project's folder that an operation started.
    void endProjectFolderAccess(bool started);
    // The folder where a new project item goes: the item itself when it is a folder, else its folder; without
    // an item, the selected project's folder.
    std::optional<QUrl> projectTargetDirectory(const std::optional<QUrl>& item) const;

    // The project search: the query and options (each change searches again at once), the search of the
    // project's files off the main thread, the publishing of the newest search, and opening a hit.
    void setProjectSearchQuery(QString query);
    void setProjectSearchOptions(SearchOptions options);
    void scheduleProjectSearch();
    // None when the query is no valid regular expression or runs past its time limit. Any thread.
    static std::optional<QList<ProjectSearchResult>>
    searchProjectFiles(const QString& query, const QList<QUrl>& fileURLs, const SearchOptions& options,
                       const QUrl& projectFolder, const ProjectSearchControl& control = {});
    static ProjectSearchLineInfo projectSearchLineInfo(const QString& text, qint64 location);
    void openProjectSearchResult(const ProjectSearchResult& result);

    // Replacing the project search query in every Markdown file of the project: a plan of the new texts,
    // changing nothing; a confirmation listing the files; and its application, open tabs as one undoable
    // edit each, other files written through the pending-save journal after a version snapshot.
    void replaceAllInProject();

    // Project items: a new Markdown file, the rename panel, deleting into the desktop's trash (closing the tabs at
    // or under the item) and moving (a name already taken is never replaced).
    void createProjectFile(const QUrl& chosen);
    void renameProjectItem(const ProjectFileNode& node);
    void deleteProjectItem(const QUrl& url);
    void moveProjectItemIntoFolder(const QUrl& itemURL, const QUrl& folderURL);
    void relocateProjectItem(const QUrl& sourceURL, const QUrl& destinationURL, bool isFolder);
    // The tabs of files at or under the folder.
    QList<DocumentSession> sessionsInsideFolder(const QUrl& folder) const;
    // A save panel for an action on the document's content: the editor's text is confirmed before it shows,
    // and the completion runs only while nothing changed meanwhile.
    void beginSavePanelForContentAction(const Dialogs::SaveLocationChoice& panel, std::function<void()> cancelled,
                                        std::function<void(const QUrl&)> completion);

private:
    void applyProjectSearchResults(quint64 generation, const QString& searchedQuery,
                                   const std::optional<QList<ProjectSearchResult>>& results);
    QList<ProjectReplacePlanItem> makeProjectReplacePlan();
    std::optional<ProjectReplacePlanItem> makeProjectReplacePlanItem(const ProjectFileNode& node, const QString& query);
    void confirmProjectReplace(const QList<ProjectReplacePlanItem>& plan);
    void applyProjectReplacePlan(const QList<ProjectReplacePlanItem>& plan);
    // Writes a saved tab that the replace changed, journalled, at once; throws what the save threw.
    void saveProjectReplaceTab(QUuid documentID, const QUrl& fileURL, const std::optional<QUrl>& accessURL);
    // Writes the replaced text of a file no tab shows, journalled, when the file still holds the planned text.
    void writeProjectReplaceFile(const ProjectReplacePlanItem& item);

    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    std::optional<ProjectFolder> m_selectedProject;
    QList<ProjectFileNode> m_projectTree;
    QList<RecentProjectFolder> m_recentProjects;
    QString m_projectSearchQuery;
    QList<ProjectSearchResult> m_projectSearchResults;
    SearchOptions m_projectSearchOptions;
    std::optional<RunningProjectSearch> m_runningProjectSearch;
    quint64 m_lastProjectSearchGeneration = 0;
    ProjectSearchWorkerHold m_projectSearchWorkerHold;
    QString m_projectReplaceText;

    QUuid m_projectTreeLoadID = QUuid::createUuid();
    QUuid m_selectedProjectLoadID = QUuid::createUuid();
    QUuid m_recentProjectsLoadID = QUuid::createUuid();
    RecentListLaunchMerge m_recentProjectsLaunchMerge;
    QSet<QString> m_declinedContainingProjectPromptPaths;
    QSet<QString> m_offeredContainingProjectPaths;
    bool m_isShowingContainingProjectOffer = false;
    // Background scans and searches hand their answers back while this object lives; once it is gone they are
    // dropped.
    QObject m_answers;
};

} // namespace lumaroo
