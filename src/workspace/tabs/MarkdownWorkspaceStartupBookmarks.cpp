// Stored bookmarks resolved off the main thread at launch (the open tabs' files, the recent files and
// projects, the selected project), each result applied on the main thread only while nothing newer
// has overtaken it.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"

#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace lumaroo {

namespace {

// Applied in mergedBehind alone, so a list that loads undisturbed is taken at its stored length.
// With 6 current files and 5 late ones the merge holds 11, and the last 3 late ones fall away.
constexpr qsizetype recentFilesLimit = 8;
constexpr qsizetype recentProjectsLimit = 6;

// An open-session bookmark whose file was deleted: its folder is still there, the file is not. (A
// missing folder may be a disk that is not mounted now, whose files come back with it.)
struct BookmarkedFileGone final : std::exception {
    QString path;
    explicit BookmarkedFileGone(QString gone) : path(std::move(gone)) {}
    const char* what() const noexcept override { return "The bookmarked file no longer exists."; }
};

// Gives a path only when the file is known to be deleted; nullopt means "cannot tell" and leaves
// the bookmark to be tried again. It touches the disk, so it is called from the pool job.
std::optional<QString> goneBookmarkedFile(const QByteArray& bookmark)
{
    const std::optional<QString> path = Bookmark::rememberedPath(bookmark);
    if (!path)
        return std::nullopt;
    const QFileInfo file(*path);
    // QFileInfo::exists() is false for a link whose target is missing, so the isSymLink() test
    // keeps a dangling link from counting as a deleted file. A missing parent folder also gives
    // nullopt.
    if (file.exists() || file.isSymLink() || !file.dir().exists())
        return std::nullopt;
    return *path;
}

// Runs the work on a pool thread, then `apply` with its result on the main thread while the
// workspace exists.
template <typename Result>
void resolveInBackground(QPointer<MarkdownWorkspace> workspace, std::function<Result()> work,
                         std::function<void(MarkdownWorkspace&, Result)> apply)
{
    // The work runs off the main thread, so it must bring copies of what it needs and leave the
    // workspace alone. Nothing is caught here: work that can throw has to turn the failure into
    // part of its Result, as resolveStartupBookmarks does.
    QThreadPool::globalInstance()->start([workspace, work = std::move(work), apply = std::move(apply)] {
        // Held by shared_ptr because the inner lambda is const and may be copied on its way
        // through the event queue; through the pointer the result can still be moved out.
        auto result = std::make_shared<Result>(work());
        // The application object serves as context, so the call lands on its thread whether or not
        // the workspace is still there. Being queued, it runs from the event loop and not inside
        // the method that started the job.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [workspace, apply, result] {
                if (workspace)
                    apply(*workspace, std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// The key by which two recent entries count as the same. cleanPath drops a trailing slash and
// redundant parts, so /work/app/ and /work/app give one key.
QString recentPath(const QUrl& url)
{
    return QDir::cleanPath(standardizedFileURL(url).path());
}

template <typename Entry> QSet<QString> entryPaths(const QList<Entry>& list)
{
    QSet<QString> paths;
    for (const Entry& entry : list)
        paths.insert(recentPath(entry.url));
    return paths;
}

// Keeps the stored order and leaves out entries that fail, without reporting them. Duplicates and
// the length limit are not handled here but in mergedBehind. It uses nothing but its arguments,
// which lets it run on a pool thread.
template <typename Entry>
QList<Entry> resolveRecentEntries(const QList<QByteArray>& stored, const FileAccessServices& access,
                                  bool directoriesOnly)
{
    QList<Entry> entries;
    for (const QByteArray& bookmark : stored) {
        const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(bookmark);
        // The order matters: the URL may be read only once the resolution is known to exist, and
        // the directory test runs for projects alone. For files, a resolved and fresh bookmark is
        // enough.
        if (!resolved || resolved->isStale || (directoriesOnly && !urlIsDirectory(resolved->url)))
            continue;
        Entry entry;
        entry.url = resolved->url;
        // The entry carries the bookmark it was resolved from, so the list can be stored again
        // without making a new one.
        entry.bookmarkData = bookmark;
        entries.append(entry);
    }
    return entries;
}

// The current list, then the late entries of paths it does not hold yet, within the limit.
template <typename Entry> QList<Entry> mergedBehind(QList<Entry> current, const QList<Entry>& late, qsizetype limit)
{
    // Filled from the current list and extended in the loop, so it also catches repeats among the
    // late entries: current A, B with late B, C, C gives A, B, C.
    QSet<QString> seen = entryPaths(current);
    for (const Entry& entry : late) {
        const QString path = recentPath(entry.url);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        current.append(entry);
    }
    // Cuts from the end, so late entries go before current ones.
    if (current.size() > limit)
        current.resize(limit);
    return current;
}

} // namespace

// Recent files, recent projects and the selected project.

void MarkdownWorkspace::LaunchSteps::loadRecentFiles()
{
    const std::optional<QList<QByteArray>> stored =
        m_workspace.m_services.defaults.dataList(WorkspaceDocumentSaves::recentBookmarksKey);
    // Nothing stored, so no load is started and no load ID is issued. A stored but empty list
    // takes the longer way through the pool and arrives as an empty result.
    if (!stored) {
        m_workspace.saving().setRecentFiles({});
        return;
    }
    // The ID marks this load as the newest. Whoever replaces it while the job runs turns the
    // arriving result from a plain replacement into a merge, see applyResolvedRecentFiles.
    m_workspace.saving().setRecentFilesLoadID(QUuid::createUuid());
    // The merge record repeats the ID and holds the raw bookmarks while they are unresolved. It is
    // a second, separate mark: the load ID can change while this one still says that the stored
    // list is owed.
    m_workspace.saving().recentFilesLaunchMerge() = {m_workspace.saving().recentFilesLoadID(), *stored, {}};
    const QUuid loadID = m_workspace.saving().recentFilesLoadID();
    resolveInBackground<QList<RecentMarkdownFile>>(
        QPointer<MarkdownWorkspace>(&m_workspace),
        [stored = *stored, access = m_workspace.m_services.fileAccess] {
            return resolveRecentEntries<RecentMarkdownFile>(stored, access, false);
        },
        [loadID](MarkdownWorkspace& workspace, QList<RecentMarkdownFile> files) {
            workspace.m_launchSteps->applyResolvedRecentFiles(loadID, files);
        });
}

// A result meets one of three cases: its load is still the newest and it replaces the list; it was
// overtaken but the merge record still waits for it, and it is merged; or neither holds, and it is
// dropped.
void MarkdownWorkspace::LaunchSteps::applyResolvedRecentFiles(QUuid loadID, const QList<RecentMarkdownFile>& files)
{
    if (loadID == m_workspace.saving().recentFilesLoadID()) {
        m_workspace.saving().setRecentFiles(files);
        // Closes the merge: no ID, no unresolved bookmarks, and the paths that came from the
        // store.
        m_workspace.saving().recentFilesLaunchMerge() = {std::nullopt, {}, entryPaths(files)};
        return;
    }
    // Files opened meanwhile stay first; the stored list comes back behind them.
    if (m_workspace.saving().recentFilesLaunchMerge().loadID != loadID)
        return;
    // Clearing the ID lets this result be merged once and no more.
    m_workspace.saving().recentFilesLaunchMerge().loadID.reset();
    m_workspace.saving().recentFilesLaunchMerge().unresolvedBookmarks.clear();
    m_workspace.saving().setRecentFiles(mergedBehind(m_workspace.saving().recentFiles(), files, recentFilesLimit));
    // The merged list can differ from the stored one, so it is persisted explicitly, unlike the
    // plain replacement above, which holds what was just read.
    m_workspace.m_documentSaves->persistRecentFiles();
}

void MarkdownWorkspace::LaunchSteps::loadRecentProjects()
{
    const std::optional<QList<QByteArray>> stored =
        m_workspace.m_services.defaults.dataList(WorkspaceProjects::recentProjectBookmarksKey);
    if (!stored) {
        m_workspace.m_projects->setRecentProjects({});
        return;
    }
    // The same handshake as in loadRecentFiles, with the ID and the merge record kept by the
    // projects object. The difference lies in the job, which keeps directories only.
    m_workspace.m_projects->setRecentProjectsLoadID(QUuid::createUuid());
    m_workspace.m_projects->recentProjectsLaunchMerge() = {m_workspace.m_projects->recentProjectsLoadID(), *stored, {}};
    const QUuid loadID = m_workspace.m_projects->recentProjectsLoadID();
    resolveInBackground<QList<RecentProjectFolder>>(
        QPointer<MarkdownWorkspace>(&m_workspace),
        [stored = *stored, access = m_workspace.m_services.fileAccess] {
            return resolveRecentEntries<RecentProjectFolder>(stored, access, true);
        },
        [loadID](MarkdownWorkspace& workspace, QList<RecentProjectFolder> projects) {
            workspace.m_launchSteps->applyResolvedRecentProjects(loadID, projects);
        });
}

void MarkdownWorkspace::LaunchSteps::applyResolvedRecentProjects(QUuid loadID,
                                                                 const QList<RecentProjectFolder>& projects)
{
    if (loadID == m_workspace.m_projects->recentProjectsLoadID()) {
        m_workspace.m_projects->setRecentProjects(projects);
        m_workspace.m_projects->recentProjectsLaunchMerge() = {std::nullopt, {}, entryPaths(projects)};
    } else if (m_workspace.m_projects->recentProjectsLaunchMerge().loadID == loadID) {
        m_workspace.m_projects->recentProjectsLaunchMerge().loadID.reset();
        m_workspace.m_projects->recentProjectsLaunchMerge().unresolvedBookmarks.clear();
        m_workspace.m_projects->setRecentProjects(
            mergedBehind(m_workspace.m_projects->recentProjects(), projects, recentProjectsLimit));
        m_workspace.m_projects->persistRecentProjects();
    } else {
        // An outdated result must not go on to the project selection below either.
        return;
    }
    // With the recent projects in place, the active document can be matched against them, which
    // was not possible before. If a project is chosen there, it takes a new selected-project load
    // ID, and a result of loadSelectedProject still under way is then dropped.
    if (!m_workspace.m_projects->selectedProject())
        m_workspace.selectProjectForActiveDocument();
}

void MarkdownWorkspace::LaunchSteps::loadSelectedProject()
{
    const std::optional<QByteArray> stored = m_workspace.m_services.defaults.data(WorkspaceProjects::selectedProjectBookmarkKey);
    if (!stored)
        return;
    m_workspace.m_projects->setSelectedProjectLoadID(QUuid::createUuid());
    const QUuid loadID = m_workspace.m_projects->selectedProjectLoadID();
    // Gathers what the main thread needs for its decision, so that the directory test, which may
    // reach a slow disk, stays in the pool job. Without a resolution the URL stays empty and both
    // flags stay false.
    struct Resolved {
        std::optional<QUrl> url;
        bool isStale = false;
        bool isDirectory = false;
    };
    resolveInBackground<Resolved>(
        QPointer<MarkdownWorkspace>(&m_workspace),
        [stored = *stored, access = m_workspace.m_services.fileAccess] {
            Resolved resolved;
            if (const std::optional<Bookmark::Resolution> resolution = access.resolveBookmark(stored)) {
                resolved.url = resolution->url;
                resolved.isStale = resolution->isStale;
                resolved.isDirectory = urlIsDirectory(resolution->url);
            }
            return resolved;
        },
        [loadID, stored = *stored](MarkdownWorkspace& workspace, Resolved resolved) {
            workspace.m_launchSteps->applyResolvedSelectedProject(loadID, resolved.url, resolved.isStale,
                                                                  resolved.isDirectory, stored);
        });
}

void MarkdownWorkspace::LaunchSteps::applyResolvedSelectedProject(QUuid loadID, const std::optional<QUrl>& url,
                                                                  bool isStale, bool isDirectory,
                                                                  const QByteArray& storedBookmark)
{
    // Two guards: a newer load ID means the selection was changed meanwhile, and a project already
    // selected wins over the one from the last run.
    if (loadID != m_workspace.m_projects->selectedProjectLoadID() || m_workspace.m_projects->selectedProject())
        return;
    // A selection that does not resolve to a fresh directory is forgotten at once, so the next
    // launch finds nothing stored. The tab bookmarks are treated differently: theirs stay pending
    // unless the file is known to be gone.
    if (!url || isStale || !isDirectory) {
        m_workspace.m_services.defaults.remove(WorkspaceProjects::selectedProjectBookmarkKey);
        return;
    }
    ProjectFolder folder;
    folder.url = *url;
    // The bookmark came from the defaults and is still stored there, so nothing has to be written
    // back.
    folder.bookmarkData = storedBookmark;
    m_workspace.m_projects->setSelectedProject(folder);
    m_workspace.m_assets->setImageResourceRevision(m_workspace.m_assets->imageResourceRevision() + 1);
    m_workspace.m_projects->loadSelectedProjectTreeInBackground();
    m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
}

// The open tabs of the last run.

void MarkdownWorkspace::LaunchSteps::resolveStartupBookmarks()
{
    // Read once on the main thread and copied into the jobs. A project selected after this point
    // does not reach them, and since loadSelectedProject applies its result through the event
    // loop, a call made right after it still sees no project.
    const std::optional<QUrl> projectURL = m_workspace.m_projects->selectedProject()
                                               ? std::optional(m_workspace.m_projects->selectedProject()->url)
                                               : std::nullopt;
    for (const QByteArray& bookmark : m_workspace.launchRestore().pendingStartupBookmarks()) {
        // One job per bookmark, so that the first documents come back without waiting for the slowest.
        resolveInBackground<ExternalOpenResult>(
            QPointer<MarkdownWorkspace>(&m_workspace),
            [bookmark, projectURL, access = m_workspace.m_services.fileAccess]() -> ExternalOpenResult {
                // Whatever goes wrong becomes the exception_ptr alternative of the result, because
                // an exception must not leave a pool job. applyStartupBookmarkResult tells the
                // cases apart again.
                try {
                    const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(bookmark);
                    if (!resolved) {
                        // Asked only when nothing was resolved at all. A stale bookmark goes on to
                        // the general error below and is kept for another try.
                        if (const std::optional<QString> gone = goneBookmarkedFile(bookmark))
                            throw BookmarkedFileGone(*gone);
                    }
                    if (!resolved || resolved->isStale || !hasMarkdownFileExtension(resolved->url))
                        throw MarkdownFileStoreError(MarkdownFileStoreError::Case::accessDenied);
                    return DocumentSession::loadFromBookmark(resolved->url, projectURL, bookmark, MarkdownFileStore(),
                                                             access);
                } catch (...) {
                    return std::current_exception();
                }
            },
            [bookmark](MarkdownWorkspace& workspace, ExternalOpenResult result) {
                workspace.applyStartupBookmarkResult(bookmark, result);
            });
    }
}

void MarkdownWorkspace::applyStartupBookmarkResult(const QByteArray& bookmark, const ExternalOpenResult& result)
{
    // While a quit is being saved or has been confirmed, no tab may be added:
    // persistTerminationHistory compares the tabs with the revisions noted at its start and would
    // refuse the quit. The bookmark stays pending.
    if (saving().terminationSaveCompletion() || history().hasConfirmedTerminationHistory())
        return;
    // Looked up by content, as the jobs finish in any order and the list shrinks between them.
    // With a, b, c pending and b done first, c moves from index 2 to 1. A bookmark no longer
    // listed has been dealt with.
    const qsizetype pending = launchRestore().pendingStartupBookmarks().indexOf(bookmark);
    if (pending < 0)
        return;
    const DocumentSession* loaded = std::get_if<DocumentSession>(&result);
    if (!loaded) {
        // True means the bookmark was dropped and the user told. For other errors the list is
        // untouched.
        if (m_launchSteps->dropGoneStartupBookmark(pending, std::get<std::exception_ptr>(result)))
            return;
        // Kept pending, so that every later write stores it and the next launch tries it again.
        history().setHistoryPersistenceNotice(localizedString(QStringLiteral("file.access.bookmarkRetained")));
        return;
    }
    // Removed before the search for an open tab, because a file that is already open also counts
    // as restored.
    launchRestore().pendingStartupBookmarks().removeAt(pending);
    if (!loaded->fileURL)
        return;
    const DocumentSession tab = *loaded;
    const QUrl target = standardizedFileURL(*tab.fileURL);
    const QString loadedPath = target.path();
    const auto timedPersist = [this] {
        m_sessionPersistence->persistOpenSessionsTimed();
        drafts().scheduleAutosavedDraftPersist();
    };
    // The user may have opened the same file in the meantime. That tab is kept as it is and the
    // loaded copy discarded, but the shorter pending list still has to be stored.
    if (std::any_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(), [&target](const DocumentSession& session) {
            return session.fileURL && standardizedFileURL(*session.fileURL) == target;
        })) {
        timedPersist();
        return;
    }

    const std::optional<DocumentSession>& startupTab = launchRestore().startupInitialActiveSession();
    std::optional<QString>& preferredPath = launchRestore().startupPreferredActivePath();
    const auto startupTabIndex = [this] { return launchRestore().startupTabIndex(m_tabs->sessions()); };
    // The restored tab comes to the front only if the startup tab is still open and active, no
    // external open is waiting, and this is the preferred file or none is preferred. If b.md is
    // preferred and a.md arrives first, a.md opens in the background. With no preference the first
    // arrival takes the front, and later ones then fail the active-tab test.
    const bool activates = startupTab && m_tabs->activeSessionID() == startupTab->id && startupTabIndex() &&
                           !fileOperations().hasPendingExternalOpen() &&
                           (!preferredPath || *preferredPath == loadedPath);

    bool placed = false;
    if (activates && m_tabs->isUntouchedInitialSampleDocument(*startupTab, startupTab->text())) {
        const std::optional<qsizetype> index = startupTabIndex();
        // The index is compared again after the routes were prepared, so the tab is replaced only
        // if it still sits in the same place. If the preparation is refused or the place changed,
        // the tab is appended below instead.
        if (index && m_editorRoutes->prepareExperimentalRoutesForDocument({startupTab->id}) &&
            startupTabIndex() == index) {
            QList<DocumentSession> sessions = m_tabs->sessions();
            sessions[*index] = tab;
            m_tabs->setSessions(std::move(sessions));
            m_tabs->setActiveSessionID(tab.id);
            placed = true;
        }
    }
    if (!placed) {
        QList<DocumentSession> sessions = m_tabs->sessions();
        sessions.append(tab);
        m_tabs->setSessions(std::move(sessions));
        // The startup tab was edited or could not be replaced, so its editor has to confirm its
        // content before losing the front. If it refuses, the restored tab stays open in the
        // background.
        if (activates &&
            (!m_tabs->activeSessionID() || m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true)))
            m_tabs->setActiveSessionID(tab.id);
    }
    // The preference is used up once its file is open, even if it was not brought to the front. An
    // empty optional does not equal the path.
    if (preferredPath == loadedPath)
        preferredPath.reset();
    m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1);
    // Tests the real active tab and not the activates flag, since the activation may have been
    // refused above.
    if (m_tabs->activeSessionID() == tab.id) {
        selectProjectForActiveDocument();
        m_find->refreshSearchMatches(false);
        m_derivedState->scheduleDerivedStateRefresh(false, false);
    }
    m_launchSteps->markSessionReplaceableDuringRestore(tab);
    timedPersist();
}

// Expects a valid index into the pending list and a non-null error. Rethrowing is the way to learn
// the type behind an exception_ptr; the type decides whether the bookmark goes.
bool MarkdownWorkspace::LaunchSteps::dropGoneStartupBookmark(qsizetype pending, const std::exception_ptr& error)
{
    QString path;
    try {
        std::rethrow_exception(error);
    } catch (const BookmarkedFileGone& gone) {
        path = gone.path;
    } catch (...) {
        return false;
    }
    // A deleted file cannot come back by trying again at every launch: it leaves the stored list, and
    // the user is told once which file it was.
    m_workspace.launchRestore().pendingStartupBookmarks().removeAt(pending);
    // The names are collected because the status shows one message at a time: after a.md, losing
    // b.md gives "a.md, b.md" and not b.md alone.
    m_workspace.launchRestore().droppedStartupFileNames().append(QFileInfo(path).fileName());
    m_workspace.m_status->setStatusMessage(m_workspace.m_services.localization.localizedFormat(
        QStringLiteral("status.bookmarkFileGone"),
        {m_workspace.launchRestore().droppedStartupFileNames().join(QStringLiteral(", "))}));
    m_workspace.m_sessionPersistence->persistOpenSessions();
    return true;
}

// Tab-list upkeep.

void MarkdownWorkspace::finishClosingProjectTabs(const QSet<QUuid>& ids, int closedCount,
                                                 std::function<void(int)> continuation)
{
    QList<DocumentSession> sessions = m_tabs->sessions();
    // IDs that are no longer open simply match nothing.
    sessions.removeIf([&ids](const DocumentSession& session) { return ids.contains(session.id); });
    m_tabs->setSessions(std::move(sessions));
    for (const QUuid& id : ids) {
        saving().historicalAssetDirectoryNames().remove(id);
        m_assets->forgetAssetBaseline(id);
    }
    // The active tab is kept if it survived. Closing B while B is active among A, B, C moves to A,
    // the first one left, and closing the last tab leaves no active ID.
    if (m_tabs->sessions().isEmpty())
        m_tabs->setActiveSessionID(std::nullopt);
    else if (!m_tabs->activeSessionID() || !m_tabs->isOpenDocumentIdentifier(*m_tabs->activeSessionID()))
        m_tabs->setActiveSessionID(m_tabs->sessions().first().id);
    m_sessionPersistence->persistOpenSessionsTimed();
    drafts().scheduleAutosavedDraftPersist();
    m_find->refreshSearchMatches(false);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    // Called last, so the continuation finds the tab list, the active tab and the scheduled writes
    // settled. The count is the caller's and is passed through unchanged.
    if (continuation)
        continuation(closedCount);
}

} // namespace lumaroo
