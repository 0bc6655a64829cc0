// Files the file manager or a later launch hands to the running workspace: read off the main thread,
// applied in order of arrival, with only the newest open allowed to take the focus or speak.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/FileTabLookup.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/ExternalOpenArgument.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>

namespace lumaroo {

namespace {

constexpr qsizetype recentFilesLimit = 8;

// Reads the file and builds its tab on a pool thread, then hands the result to the main thread,
// where it is dropped when the workspace has gone.
void loadExternalFileInBackground(const QUrl& url, const std::optional<QUrl>& projectURL,
                                  QPointer<MarkdownWorkspace> workspace, quint64 generation, FileAccessServices access)
{
    QThreadPool::globalInstance()->start([url, projectURL, workspace, generation, access] {
        std::optional<MarkdownWorkspace::ExternalOpenResult> result;
        try {
            result.emplace(
                DocumentSession::loadFromBookmark(url, projectURL, std::nullopt, MarkdownFileStore(), access));
        } catch (...) {
            result.emplace(std::current_exception());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [url, workspace, generation, result = std::move(*result)] {
                if (workspace)
                    workspace->applyExternalOpenResult(url, generation, result);
            },
            Qt::QueuedConnection);
    });
}

QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(standardizedFileURL(url).path());
}

} // namespace

void MarkdownWorkspace::openExternalFiles(const QUrl& url)
{
    if (hasMarkdownFileExtension(url)) {
        fileOperations().setHasPendingExternalOpen(true);
        const quint64 generation = fileOperations().advanceExternalOpenGeneration();
        const std::optional<QUrl> projectURL =
            m_projects->selectedProject() ? std::optional(m_projects->selectedProject()->url) : std::nullopt;
        loadExternalFileInBackground(url, projectURL, QPointer<MarkdownWorkspace>(this), generation,
                                     m_services.fileAccess);
        return;
    }
    if (url.path().endsWith(u'/') || urlIsDirectory(url)) {
        openProject(url);
        return;
    }
    m_status->setStatusMessage(localizedString(QStringLiteral("status.unsupportedFileType")));
}

void MarkdownWorkspace::openExternalArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        // The guard hands over absolute paths.
        const QUrl url = externalOpenArgumentURL(argument);
        if (!isOpenableExternalArgument(url))
            continue;
        openExternalFiles(url);
    }
}

void MarkdownWorkspace::applyExternalOpenResult(const QUrl& url, quint64 generation, const ExternalOpenResult& result)
{
    if (saving().terminationSaveCompletion() || history().hasConfirmedTerminationHistory())
        return;
    // Whatever became of it, the open is back; the launch may have held its sample back for it.
    const auto noteBack = qScopeGuard([this] { m_launchSteps->noteLaunchDocumentOpened(); });
    const bool isCurrent = generation == fileOperations().externalOpenGeneration();
    const DocumentSession* loaded = std::get_if<DocumentSession>(&result);
    if (!loaded) {
        // Why, as the open panel says it: the files handed over may be many, so the sentence names the one.
        if (isCurrent)
            m_status->setStatusMessage(m_services.localization.localizedFormat(
                QStringLiteral("status.openFileFailed"),
                {lastPathComponent(url), fileRecoveryErrorMessage(std::get<std::exception_ptr>(result), std::nullopt,
                                                                  m_services.localization)}));
        return;
    }
    const DocumentSession tab = *loaded;
    const QUrl target = standardizedFileURL(tab.fileURL.value_or(url));
    const auto timedPersist = [this] {
        m_sessionPersistence->persistOpenSessionsTimed();
        drafts().scheduleAutosavedDraftPersist();
    };
    // The start-up's sample tab while it is still the active, untouched tab the launch made, with its
    // editors settled; an open puts its file in that place.
    const auto untouchedStartupSample = [this]() -> std::optional<qsizetype> {
        const std::optional<DocumentSession>& startupTab = launchRestore().startupInitialActiveSession();
        const auto index = [this, &startupTab]() -> std::optional<qsizetype> {
            if (!startupTab || m_tabs->activeSessionID() != startupTab->id)
                return std::nullopt;
            for (qsizetype i = 0; i < m_tabs->sessions().size(); ++i) {
                if (m_tabs->sessions()[i].id == startupTab->id && m_tabs->sessions()[i] == *startupTab)
                    return i;
            }
            return std::nullopt;
        };
        const std::optional<qsizetype> found = index();
        if (!found ||
            !m_tabs->isUntouchedInitialSampleDocument(m_tabs->sessions()[*found], m_tabs->sessions()[*found].text()) ||
            !m_editorRoutes->prepareExperimentalRoutesForDocument({m_tabs->sessions()[*found].id}))
            return std::nullopt;
        // Settling the editors may have let the sample change.
        return index();
    };
    // Every file opened this way goes to the front of the recent files, whether its tab is new or not.
    const auto listAsRecent = [this, &tab, &url, &target] {
        std::optional<QByteArray> bookmark = tab.fileBookmarkData;
        if (!bookmark) {
            for (const RecentMarkdownFile& recent : saving().recentFiles()) {
                if (standardizedFileURL(recent.url) == target) {
                    bookmark = recent.bookmarkData;
                    break;
                }
            }
        }
        RecentMarkdownFile entry;
        entry.url = tab.fileAccessURL.value_or(url);
        entry.bookmarkData = bookmark;
        const QString entryPath = standardizedPath(entry.url);
        QList<RecentMarkdownFile> recents = saving().recentFiles();
        recents.removeIf(
            [&entryPath](const RecentMarkdownFile& recent) { return standardizedPath(recent.url) == entryPath; });
        recents.prepend(entry);
        if (recents.size() > recentFilesLimit)
            recents.resize(recentFilesLimit);
        saving().setRecentFiles(std::move(recents));
        m_documentSaves->persistRecentFiles();
    };

    if (const std::optional<qsizetype> existing = FileTabLookup::find(m_tabs->sessions(), target)) {
        const qsizetype index = *existing;
        const QUuid id = m_tabs->sessions()[index].id;
        // The bookmark is of the path just opened; a tab that shows the file under another path keeps its own.
        const std::optional<QUrl> existingURL = m_tabs->sessions()[index].fileURL;
        if (tab.fileBookmarkData && tab.fileBookmarkURL && standardizedFileURL(*tab.fileBookmarkURL) == target &&
            existingURL && standardizedFileURL(*existingURL) == target) {
            QList<DocumentSession> sessions = m_tabs->sessions();
            sessions[index].fileBookmarkData = tab.fileBookmarkData;
            m_tabs->setSessions(sessions);
            sessions[index].fileBookmarkURL = target;
            m_tabs->setSessions(sessions);
            sessions[index].fileAccessURL = tab.fileAccessURL;
            m_tabs->setSessions(std::move(sessions));
        }
        if (isCurrent) {
            // The launch's restore of the last run's tabs may have brought the file back before this
            // open arrived; the sample it showed meanwhile goes, as it would have for a new tab.
            const std::optional<qsizetype> sample = untouchedStartupSample();
            if (sample) {
                QList<DocumentSession> sessions = m_tabs->sessions();
                sessions.removeAt(*sample);
                m_tabs->setSessions(std::move(sessions));
            }
            if (sample || m_editorContent->confirmActiveEditorContent()) {
                m_tabs->setActiveSessionID(id);
                selectProjectForActiveDocument();
                m_find->refreshSearchMatches(false);
                m_derivedState->scheduleDerivedStateRefresh(false, false);
            }
        }
        listAsRecent();
        timedPersist();
        return;
    }

    std::optional<qsizetype> sample = isCurrent ? untouchedStartupSample() : std::nullopt;
    if (sample) {
        QList<DocumentSession> sessions = m_tabs->sessions();
        sessions[*sample] = tab;
        m_tabs->setSessions(std::move(sessions));
        m_tabs->setActiveSessionID(tab.id);
    } else {
        QList<DocumentSession> sessions = m_tabs->sessions();
        sessions.append(tab);
        m_tabs->setSessions(std::move(sessions));
        if (isCurrent && (m_editorContent->confirmActiveEditorContent()))
            m_tabs->setActiveSessionID(tab.id);
    }

    listAsRecent();

    if (m_tabs->activeSessionID() == tab.id) {
        launchRestore().startupPreferredActivePath().reset();
        selectProjectForActiveDocument();
        m_find->refreshSearchMatches(false);
        m_derivedState->scheduleDerivedStateRefresh(false, false);
        status().setStatusMessage(
            m_services.localization.localizedFormat(QStringLiteral("status.openedFile"), {lastPathComponent(url)}),
            StatusMessageKind::routine);
    }

    m_launchSteps->markSessionReplaceableDuringRestore(tab);
    timedPersist();
    m_tabSteps->scheduleOpenContainingProjectPrompt(target);
}

void MarkdownWorkspace::LaunchSteps::markSessionReplaceableDuringRestore(const DocumentSession& session)
{
    if (m_workspace.history().isRestoringPersistentHistory())
        m_workspace.history().restoreReplaceableSessions().insert(session.id, session);
}

} // namespace lumaroo
