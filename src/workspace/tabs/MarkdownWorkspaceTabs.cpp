/*
 * Opens new tabs, switches between them and keeps the selected project in step with the document
 * shown. Sessions are values in a list: an opener builds a longer list, sets it, makes the new ID
 * active and leaves storing and derived state to scheduled work. Switching also looks for the
 * project that holds the document, and ends with a check for changes made to the file outside the
 * editor. The project choice shares its load ID with the launch code, so a choice made here
 * overrules a stored one still being resolved.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "platform/time/Clock.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

void MarkdownWorkspace::newDocument()
{
    DocumentSession session(QStringLiteral("# \n\n"));
    // Location 2, length 0: the caret stands right behind "# ", so typing fills in the heading.
    // The request carries the same range to the editor.
    session.selectedTextRange = {2, 0};
    session.selectionRequest = TextSelectionRequest::make({2, 0}, true);
    QList<DocumentSession> sessions = m_tabs->sessions();
    sessions.append(session);
    m_tabs->setSessions(std::move(sessions));
    // Set after the list, so that the active ID names a tab that is already there.
    m_tabs->setActiveSessionID(session.id);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    m_sessionPersistence->persistOpenSessionsTimed();
    drafts().scheduleAutosavedDraftPersist();
    m_status->setStatusMessage(localizedString(QStringLiteral("status.newDocument")));
}

void MarkdownWorkspace::openWelcomeSample()
{
    // The current editor may hold input its session lacks. If it cannot confirm it, nothing is
    // changed and no tab is opened.
    if (m_tabs->activeSessionID() && !m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    DocumentSession session(welcomeSampleDocument());
    session.selectedTextRange = {0, 0};
    session.selectionRequest = TextSelectionRequest::make({0, 0}, true);
    QList<DocumentSession> sessions = m_tabs->sessions();
    sessions.append(session);
    m_tabs->setSessions(std::move(sessions));
    m_tabs->setActiveSessionID(session.id);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    m_sessionPersistence->persistOpenSessionsTimed();
    drafts().scheduleAutosavedDraftPersist();
    status().setStatusMessage(localizedString(QStringLiteral("status.sampleCreated")), StatusMessageKind::routine);
}

void MarkdownWorkspace::switchToSession(QUuid id)
{
    if (m_tabs->activeSessionID() && !m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // Checked after the confirmation and before any change, so an ID that is not open leaves the
    // active tab alone.
    if (std::none_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                     [&](const DocumentSession& session) { return session.id == id; }))
        return;
    // The request goes out before the tab shows: an editor kept for it may still hold an older request,
    // one the caret has moved on from, and would carry that out the moment it shows.
    m_editorContent->updateSession(id, WorkspaceEditorContent::reissueSelectionRequestChange);
    // Must come before the project selection and the search refresh, which work on the active
    // document.
    m_tabs->setActiveSessionID(id);
    selectProjectForActiveDocument();
    m_sessionPersistence->persistOpenSessionsTimed();
    drafts().scheduleAutosavedDraftPersist();
    m_find->refreshSearchMatches(false);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    m_status->setStatusMessage(
        m_services.localization.localizedFormat(QStringLiteral("status.switchedTab"), {m_tabs->activeDocumentTitle()}));
    m_tabSteps->checkActiveDocumentForExternalChange(id);
}

// Chooses the deepest known project folder containing the active file. A document without a file,
// or one outside the known projects, leaves the selection as it is.
void MarkdownWorkspace::selectProjectForActiveDocument()
{
    const DocumentSession session = m_tabs->activeSession();
    if (!session.fileURL)
        return;
    const QString documentPath = standardizedFileURL(*session.fileURL).path();

    // The selected project comes first, so if a recent entry has the same path, the selected one
    // is kept and the other skipped as seen.
    QList<ProjectFolder> candidates;
    if (m_projects->selectedProject())
        candidates.append(*m_projects->selectedProject());
    for (const RecentProjectFolder& recent : m_projects->recentProjects()) {
        ProjectFolder folder;
        folder.url = recent.url;
        folder.bookmarkData = recent.bookmarkData;
        candidates.append(folder);
    }
    QSet<QString> seen;
    std::optional<ProjectFolder> chosen;
    qsizetype chosenLength = -1;
    for (const ProjectFolder& candidate : candidates) {
        const QString path = standardizedFileURL(candidate.url).path();
        if (seen.contains(path))
            continue;
        seen.insert(path);
        // The closing slash keeps /work/app from claiming /work/app2/a.md. A path that already
        // ends in one, such as the root, gets no second.
        const QString prefix = path.endsWith(u'/') ? path : path + u'/';
        if (documentPath != path && !documentPath.startsWith(prefix))
            continue;
        // For /work/app/a.md, /work has length 5 and /work/app length 9, so the inner project wins
        // in either order.
        if (path.size() > chosenLength) {
            chosen = candidate;
            chosenLength = path.size();
        }
    }
    if (!chosen)
        return;
    // Already selected: returning here spares reloading the project tree at every tab switch.
    if (m_projects->selectedProject() &&
        standardizedFileURL(m_projects->selectedProject()->url).path() == standardizedFileURL(chosen->url).path())
        return;
    // A new ID makes applyResolvedSelectedProject discard a launch result that is still on its
    // way.
    m_projects->setSelectedProjectLoadID(QUuid::createUuid());
    m_projects->setSelectedProject(chosen);
    m_assets->setImageResourceRevision(m_assets->imageResourceRevision() + 1);
    // Without a bookmark the old one is removed, or the next launch would restore a different
    // project.
    if (chosen->bookmarkData)
        m_services.defaults.set(WorkspaceProjects::selectedProjectBookmarkKey, *chosen->bookmarkData);
    else
        m_services.defaults.remove(WorkspaceProjects::selectedProjectBookmarkKey);
    m_projects->loadSelectedProjectTreeInBackground();
    m_projects->scheduleProjectSearch();
    m_derivedState->scheduleDerivedStateRefresh(false, false);
}

void MarkdownWorkspace::TabSteps::checkActiveDocumentForExternalChange(QUuid id)
{
    // Project selection and refreshes ran since the switch, so the tab is checked only if it is
    // still in front.
    if (m_workspace.m_tabs->activeSessionID() == id)
        m_workspace.m_externalChanges->scheduleExternalChangeCheck(id);
}

void MarkdownWorkspace::TabSteps::openRecoveryDraftTab(const DocumentSession& tab)
{
    // Lives until the method returns, so the new tab, its activation and the scheduling all fall
    // within it.
    const Operation operation(m_workspace);
    m_workspace.m_tabs->setSessions(m_workspace.m_tabs->sessions() + QList<DocumentSession>{tab});
    if (m_workspace.m_tabs->activeSessionID() != tab.id)
        m_workspace.m_tabs->setActiveSessionID(tab.id);
    m_workspace.m_sessionPersistence->persistOpenSessionsTimed();
    m_workspace.m_drafts->scheduleAutosavedDraftPersist();
    m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
}

} // namespace lumaroo
