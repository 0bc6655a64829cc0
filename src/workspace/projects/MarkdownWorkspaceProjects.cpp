// The selected project: opening a folder as the project, closing it, the tabs inside a folder, and the offer
// to open a lone file's folder; the tree and its loads are the project component's own.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QPointer>

namespace lumaroo {

namespace {

// Seconds before an offer that waits behind a sheet or prompt looks again.
constexpr double containingProjectOfferRetryDelay = 0.5;

// The form in which folders are compared here and declined offers are remembered, so "/p/Notes/"
// and "/p/Notes" count as one.
QString standardizedPath(const QUrl& url)
{
    // A folder's URL may end in "/"; the folder is the same.
    return QDir::cleanPath(standardizedFileURL(url).path());
}

} // namespace

// The selected project is not replaced until the checks and the bookmark search are done. With an
// origin the result also covers the first document: if openFirstProjectDocument fails, the answer
// is false although the project has been switched.
bool MarkdownWorkspace::openProject(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin)
{
    const auto confirm = [this, &origin] {
        if (origin)
            return m_tabSteps->confirmOpenPanelActionOrigin(origin->documentID);
        return m_editorContent->confirmActiveEditorContent();
    };
    if (!confirm())
        return false;
    if (!urlIsDirectory(url)) {
        m_status->setStatusMessage(localizedString(QStringLiteral("status.unsupportedProjectType")));
        return false;
    }
    // Asked before the switch and again after it; the first document is opened only if there was a
    // replaceable tab both times.
    const bool hadReplaceableTab = m_tabSteps->replaceableSessionForOpenOrigin(origin).has_value();

    const FileAccessServices& access = m_services.fileAccess;
    // Access is needed here only while the bookmark is made, and is given back only if it was
    // granted.
    const bool granted = access.startAccessing(url);
    const std::optional<QByteArray> newBookmark = access.makeBookmark(url);
    if (granted)
        access.stopAccessing(url);

    std::optional<ProjectFolder> match;
    // With no new bookmark, a stored one for the same folder may serve. The selected project is
    // tried first, then the recent ones in their order, and the first match ends the search.
    if (!newBookmark) {
        QList<ProjectFolder> candidates;
        if (m_projects->selectedProject())
            candidates.append(*m_projects->selectedProject());
        for (const RecentProjectFolder& recent : m_projects->recentProjects()) {
            ProjectFolder candidate;
            candidate.url = recent.url;
            candidate.bookmarkData = recent.bookmarkData;
            candidates.append(candidate);
        }
        for (const ProjectFolder& candidate : candidates) {
            match = m_tabSteps->resolveStoredProjectFolder(candidate, newBookmark, url);
            if (match)
                break;
        }
    }
    ProjectFolder project;
    // A new bookmark wins over a stored one, and with neither the project opens without. The URL
    // comes from the stored match only when there is no new bookmark.
    project.bookmarkData = newBookmark ? newBookmark : match ? match->bookmarkData : std::nullopt;
    project.url = !newBookmark && match ? match->url : url;

    // With an origin the confirmation is repeated, as the last step that can still leave the
    // current project selected.
    if (origin && !confirm())
        return false;

    // Opening and closing both take a fresh load ID before changing the project, so work tagged
    // with the earlier ID can be told apart.
    m_projects->setSelectedProjectLoadID(QUuid::createUuid());
    m_projects->setSelectedProject(project);
    m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1);
    // Without a bookmark the stored key is removed, or it would keep naming the project selected
    // before.
    if (project.bookmarkData)
        m_services.defaults.set(WorkspaceProjects::selectedProjectBookmarkKey, *project.bookmarkData);
    else
        m_services.defaults.remove(WorkspaceProjects::selectedProjectBookmarkKey);
    m_projects->addRecentProject(url);
    m_projects->loadProjectTree();

    if (hadReplaceableTab && m_tabSteps->replaceableSessionForOpenOrigin(origin) &&
        !WorkspaceProjects::flattenProjectFiles(m_projects->projectTree()).isEmpty()) {
        // Success ends here, without the search, refresh and message below. On failure a call
        // without an origin carries on as for a project with no document to show.
        if (m_tabSteps->openFirstProjectDocument(origin))
            return true;
        if (origin)
            return false;
    }
    m_projects->scheduleProjectSearch();
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    status().setStatusMessage(
        m_services.localization.localizedFormat(QStringLiteral("status.openedProject"), {lastPathComponent(url)}),
        StatusMessageKind::routine);
    return true;
}

std::optional<ProjectFolder> MarkdownWorkspace::TabSteps::resolveStoredProjectFolder(
    const ProjectFolder& candidate, const std::optional<QByteArray>& newBookmark, const QUrl& url) const
{
    if (newBookmark || !candidate.bookmarkData || standardizedPath(candidate.url) != standardizedPath(url))
        return std::nullopt;
    const std::optional<Bookmark::Resolution> resolved =
        m_workspace.m_services.fileAccess.resolveBookmark(*candidate.bookmarkData);
    // A bookmark can follow a folder that was moved: one stored for "/p/Notes" that now resolves
    // to "/p/Old" is refused when "/p/Notes" is opened, and so is a stale one.
    if (!resolved || resolved->isStale || standardizedPath(resolved->url) != standardizedPath(url))
        return std::nullopt;
    ProjectFolder folder;
    folder.url = resolved->url;
    folder.bookmarkData = candidate.bookmarkData;
    return folder;
}

// closedCount and closedTabs only shape the message; no tab is closed here.
void MarkdownWorkspace::closeProject(int closedCount, const ProjectFolder& folder, bool closedTabs)
{
    // Another project may have been opened while the tabs were closing; that one stays.
    if (!m_projects->selectedProject() ||
        standardizedPath(m_projects->selectedProject()->url) != standardizedPath(folder.url))
        return;
    m_projects->setSelectedProjectLoadID(QUuid::createUuid());
    m_projects->setSelectedProject(std::nullopt);
    m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1);
    m_projects->setProjectTree({});
    // A search still running over the closed project must not bring its hits back.
    m_projects->cancelProjectSearch();
    m_projects->storeProjectSearchQuery(QString());
    m_projects->setProjectSearchResults({});
    m_services.defaults.remove(WorkspaceProjects::selectedProjectBookmarkKey);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    const QString name = lastPathComponent(folder.url);
    if (closedTabs)
        m_status->setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.closedProjectAndTabs"),
                                                                 {name, closedCount}));
    else
        m_status->setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.closedProject"), {name}));
}

void MarkdownWorkspace::TabSteps::offerContainingProject(const QUrl& fileURL, const QUrl& folderURL)
{
    const QString folderPath = standardizedPath(folderURL);
    // An offer ends at once when a project is open or this folder was declined before. A postponed
    // offer is not ended, since the retry still has to settle it.
    if (m_workspace.m_projects->selectedProject() ||
        m_workspace.m_projects->declinedContainingProjectPromptPaths().contains(folderPath)) {
        m_workspace.m_projects->endContainingProjectOffer(folderPath);
        return;
    }
    // Turns null when the workspace is destroyed, which can happen before the timer fires or while
    // the alert is open.
    QPointer<MarkdownWorkspace> workspace(&m_workspace);
    // Another sheet or prompt is on screen (an offer for another folder, the image repair, a panel), and its
    // modal loop may be what runs this timer: the offer waits until it is answered instead of stacking over it.
    if (m_workspace.hasBlockingPresentation()) {
        // The retry runs the whole method again, so a project opened during the wait ends the
        // offer without an alert.
        m_workspace.m_services.tasks.schedule(containingProjectOfferRetryDelay, [workspace, fileURL, folderURL] {
            if (workspace)
                workspace->m_tabSteps->offerContainingProject(fileURL, folderURL);
        });
        return;
    }
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::informational;
    alert.message = localizedString(QStringLiteral("alert.openContainingProject.title"));
    alert.informativeText =
        m_workspace.m_services.localization.localizedFormat(QStringLiteral("alert.openContainingProject.message"),
                                                            {lastPathComponent(fileURL), lastPathComponent(folderURL)});
    // The order matters: handleContainingProjectAnswer takes response 0 as the first button.
    alert.buttons = {localizedString(QStringLiteral("alert.openContainingProject.open")),
                     localizedString(QStringLiteral("alert.openContainingProject.fileOnly"))};
    m_workspace.m_projects->setShowingContainingProjectOffer(true);
    const int response = m_workspace.m_services.dialogs.runAlert(alert);
    // m_workspace is only a reference, so once the workspace is gone nothing may be reached
    // through it.
    if (!workspace)
        return;
    m_workspace.m_projects->setShowingContainingProjectOffer(false);
    // The offer is ended before the answer is handled, because opening the project may bring up
    // questions of its own.
    m_workspace.m_projects->endContainingProjectOffer(folderPath);
    handleContainingProjectAnswer(response, folderURL, fileURL);
}

void MarkdownWorkspace::TabSteps::handleContainingProjectAnswer(int response, const QUrl& folderURL,
                                                                const QUrl& fileURL)
{
    // Any response other than 0 counts as keeping the file alone. The result of openProject is not
    // looked at, and a failed attempt does not record the folder as declined.
    if (response == 0) {
        m_workspace.openProject(folderURL);
        return;
    }
    m_workspace.m_projects->declineContainingProjectPrompt(standardizedPath(folderURL));
    m_workspace.m_status->setStatusMessage(m_workspace.m_services.localization.localizedFormat(
        QStringLiteral("status.keptFileOnly"), {lastPathComponent(fileURL)}));
}

} // namespace lumaroo
