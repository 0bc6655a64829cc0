// The registry of the tabs' editing routes: which controllers live, which route each tab shows and should open
// with, whether a tab may enter the visual editor now, and the gate every recovery of editor input waits on.

#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QThread>

#include <algorithm>

namespace lumaroo {

namespace {

// The controllers are shared with the editors' views, which live on the main thread; from another thread a
// controller could be half torn down while it is read.
void requireMainThread(const MarkdownWorkspace& workspace)
{
    // The thread compared is the one the workspace object belongs to. A mismatch ends the process
    // rather than returning an error, so callers have nothing to handle.
    if (QThread::currentThread() != workspace.thread())
        qFatal("The workspace's editing routes were used off the main thread");
}

bool isOpenTab(const MarkdownWorkspace& workspace, const QUuid& documentID)
{
    return indexOfSession(workspace.sessions(), documentID).has_value();
}

// Works on its own copy of the map, so the registry's stored map stays as it was until the caller
// hands the result back through a setter.
template <class Map> Map withoutClosedTabs(const MarkdownWorkspace& workspace, Map map)
{
    for (auto entry = map.begin(); entry != map.end();) {
        // Erasing already yields the next entry, so the iterator advances by hand only when an
        // entry is kept; doing both would skip one.
        if (isOpenTab(workspace, entry.key()))
            ++entry;
        else
            entry = map.erase(entry);
    }
    return map;
}

} // namespace

void MarkdownWorkspace::registerEditorRouteController(const std::shared_ptr<MacEditorRouteController>& controller)
{
    requireMainThread(*this);
    // A null controller is ignored, so the live list gains no empty entry from here.
    if (controller)
        m_editorRoutes->addExperimentalRoute(controller);
}

void MarkdownWorkspace::publishDisplayedEditorRoute(const MacEditorRouteController& controller)
{
    requireMainThread(*this);
    if (!isOpenTab(*this, controller.documentID))
        return;
    // The match is by object address, not by document. A controller that has left the live list
    // can therefore not overwrite what a newer controller for the same tab has published.
    const QList<std::shared_ptr<MacEditorRouteController>> live = m_editorRoutes->liveRoutesNewestFirst();
    if (std::none_of(live.cbegin(), live.cend(), [&](const auto& entry) { return entry.get() == &controller; }))
        return;
    // Each publication also drops the entries of tabs closed since the last one, so the map does
    // not grow with closed documents.
    QHash<QUuid, MacExperimentalEditorRoute> displayed =
        withoutClosedTabs(*this, m_editorRoutes->displayedEditorRoutes());
    // An invalidated controller is published as source whatever its own effective route still
    // says.
    displayed.insert(controller.documentID,
                     controller.isInvalidated() ? MacExperimentalEditorRoute::source : controller.effectiveRoute());
    m_editorRoutes->setDisplayedEditorRoutes(std::move(displayed));
}

MacExperimentalEditorRoute MarkdownWorkspace::requestedEditorRoute(const QUuid& documentID) const
{
    requireMainThread(*this);
    // Availability is tested before the remembered choice, so a tab remembered as visual still
    // opens in source while the visual editor is unavailable.
    if (!m_preferences.visualEditorAvailable())
        return MacExperimentalEditorRoute::source;
    // A remembered route counts only within the preference generation it was stored under. If a
    // tab was remembered at generation 3 and the preference is now at 4, the entry is passed over
    // and the general preference decides.
    const auto remembered = m_editorRoutes->documentEditorRoutes().constFind(documentID);
    if (remembered != m_editorRoutes->documentEditorRoutes().cend() &&
        remembered->generation == m_preferences.editorPreferenceGeneration())
        return remembered->route;
    return m_preferences.effectiveEditorExperience() == EditorExperience::visual ? MacExperimentalEditorRoute::visual
                                                                                 : MacExperimentalEditorRoute::source;
}

void MarkdownWorkspace::rememberEditorRoute(MacExperimentalEditorRoute route, const QUuid& documentID,
                                            qint64 generation)
{
    requireMainThread(*this);
    // The caller passes the generation its choice was made under. A choice that arrives after the
    // preference has moved on is dropped here, instead of being stored as if it were current.
    if (!m_preferences.visualEditorAvailable() || generation != m_preferences.editorPreferenceGeneration() ||
        !isOpenTab(*this, documentID))
        return;
    QHash<QUuid, WorkspaceEditorRoutes::RememberedRoute> routes =
        withoutClosedTabs(*this, m_editorRoutes->documentEditorRoutes());
    // Inserting replaces the tab's earlier entry, so one route and one generation are kept per
    // document.
    routes.insert(documentID, {generation, route});
    m_editorRoutes->setDocumentEditorRoutes(std::move(routes));
}

bool MarkdownWorkspace::canEnterVisualRoute() const
{
    requireMainThread(*this);
    const WorkspaceHistory& state = history();
    // The loading and closing sets are tested as a whole: history work on one tab holds back entry
    // for the others too.
    return !state.isRestoringPersistentHistory() && state.historyLoadingDocumentIDs().isEmpty() &&
           state.historyClosingDocumentIDs().isEmpty();
}

bool MarkdownWorkspace::activeDocumentUsesVisualRoute() const
{
    requireMainThread(*this);
    const std::optional<QUuid> active = activeSessionID();
    if (!active)
        return false;
    // Invalidated controllers are passed over, and the newest remaining one for the active tab
    // decides alone. If it shows source, the answer is false even when an older controller would
    // say visual.
    for (const std::shared_ptr<MacEditorRouteController>& controller : m_editorRoutes->liveRoutesNewestFirst()) {
        if (controller->documentID == *active && !controller->isInvalidated())
            return controller->effectiveRoute() == MacExperimentalEditorRoute::visual;
    }
    return false;
}

bool MarkdownWorkspace::isProjectedRecoveryBusy() const
{
    requireMainThread(*this);
    const WorkspaceFileOperations& operations = fileOperations();
    // Any one of these is enough to hold recovery back. The save completion is tested only for
    // being present, which marks a termination save as still pending.
    return operations.isFileMoveInProgress() || operations.isFileRecoveryBusy() ||
           bool(saving().terminationSaveCompletion()) || !history().historyClosingDocumentIDs().isEmpty() ||
           history().isRestoringPersistentHistory();
}

} // namespace lumaroo
