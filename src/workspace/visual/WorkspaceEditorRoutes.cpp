// The registry of the tabs' editing routes: which controllers live, which route each tab shows and should open
// with, whether a tab may enter the visual editor now, and the gate every recovery of editor input waits on.

#include "workspace/visual/WorkspaceEditorRoutes.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QThread>

#include <algorithm>

namespace lumaroo {

// Components is copied, but its members are references, as is the context, so everything they name
// must outlive this object. The thread that runs this constructor becomes the one
// requireMainThread() accepts.
WorkspaceEditorRoutes::WorkspaceEditorRoutes(const WorkspaceContext& context, Components components,
                                             Callbacks callbacks, std::function<void()> announceDisplayedRoutes)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceDisplayedRoutes(std::move(announceDisplayedRoutes))
{
}

void WorkspaceEditorRoutes::addExperimentalRoute(const std::shared_ptr<MacEditorRouteController>& controller)
{
    // Pruning on each add keeps dead entries from piling up. Nothing checks for duplicates: a
    // controller added twice is listed twice.
    m_experimentalRoutes.removeIf([](const std::weak_ptr<MacEditorRouteController>& entry) { return entry.expired(); });
    m_experimentalRoutes.append(controller);
}

QList<std::shared_ptr<MacEditorRouteController>> WorkspaceEditorRoutes::liveRoutes() const
{
    QList<std::shared_ptr<MacEditorRouteController>> live;
    // Locking gives the caller shared ownership, so a controller in the returned list stays alive
    // while that list does, even if its tab's host lets go meanwhile.
    for (const std::weak_ptr<MacEditorRouteController>& entry : m_experimentalRoutes) {
        if (std::shared_ptr<MacEditorRouteController> controller = entry.lock())
            live.append(std::move(controller));
    }
    return live;
}

QList<std::shared_ptr<MacEditorRouteController>> WorkspaceEditorRoutes::liveRoutesNewestFirst() const
{
    QList<std::shared_ptr<MacEditorRouteController>> live = liveRoutes();
    std::reverse(live.begin(), live.end());
    return live;
}

void WorkspaceEditorRoutes::setDisplayedEditorRoutes(QHash<QUuid, MacExperimentalEditorRoute> routes)
{
    // Publishing an unchanged route ends here, which spares listeners a needless redraw.
    if (routes == m_displayedEditorRoutes)
        return;
    // Stored before the announcement, so a listener that reads the displayed routes back gets the
    // new ones.
    m_displayedEditorRoutes = std::move(routes);
    if (m_announceDisplayedRoutes)
        m_announceDisplayedRoutes();
}

// The controllers are shared with the editors' views, which live on the main thread; from another thread a
// controller could be half torn down while it is read.
void WorkspaceEditorRoutes::requireMainThread() const
{
    // qFatal ends the program in release builds too, unlike an assertion.
    if (QThread::currentThread() != m_alive.thread())
        qFatal("The workspace's editing routes were used off the main thread");
}

bool WorkspaceEditorRoutes::isOpenTab(const QUuid& documentID) const
{
    return indexOfSession(m_context.tabs().sessions(), documentID).has_value();
}

template <class Map> Map WorkspaceEditorRoutes::withoutClosedTabs(Map map) const
{
    // erase() already returns the following entry, so the iterator is advanced only past entries
    // that stay. The map is a copy; the stored one changes only when the caller hands the result
    // to a setter.
    for (auto entry = map.begin(); entry != map.end();) {
        if (isOpenTab(entry.key()))
            ++entry;
        else
            entry = map.erase(entry);
    }
    return map;
}

void WorkspaceEditorRoutes::registerEditorRouteController(const std::shared_ptr<MacEditorRouteController>& controller)
{
    requireMainThread();
    if (controller)
        addExperimentalRoute(controller);
}

void WorkspaceEditorRoutes::publishDisplayedEditorRoute(const MacEditorRouteController& controller)
{
    requireMainThread();
    if (!isOpenTab(controller.documentID))
        return;
    // Matching is by address among locked controllers, so one whose last owner is already gone is
    // not found. The list also keeps the match alive until the method returns.
    const QList<std::shared_ptr<MacEditorRouteController>> live = liveRoutesNewestFirst();
    if (std::none_of(live.cbegin(), live.cend(), [&](const auto& entry) { return entry.get() == &controller; }))
        return;
    // Working on a copy lets the setter compare old and new routes; entries of tabs closed since
    // the last change drop out in the same step.
    QHash<QUuid, MacExperimentalEditorRoute> displayed = withoutClosedTabs(displayedEditorRoutes());
    displayed.insert(controller.documentID,
                     controller.isInvalidated() ? MacExperimentalEditorRoute::source : controller.effectiveRoute());
    setDisplayedEditorRoutes(std::move(displayed));
}

MacExperimentalEditorRoute WorkspaceEditorRoutes::requestedEditorRoute(const QUuid& documentID) const
{
    requireMainThread();
    const WritingPreferences& preferences = m_components.preferences;
    // Checked before the remembered route, so a remembered visual route cannot win while the
    // visual editor is unavailable. The entry itself is kept.
    if (!preferences.visualEditorAvailable())
        return MacExperimentalEditorRoute::source;
    const auto remembered = m_documentEditorRoutes.constFind(documentID);
    // A preference change needs no clearing of old entries: a route remembered in generation 3 is
    // simply passed over once the preferences report 4.
    if (remembered != m_documentEditorRoutes.cend() &&
        remembered->generation == preferences.editorPreferenceGeneration())
        return remembered->route;
    return preferences.effectiveEditorExperience() == EditorExperience::visual ? MacExperimentalEditorRoute::visual
                                                                               : MacExperimentalEditorRoute::source;
}

void WorkspaceEditorRoutes::rememberEditorRoute(MacExperimentalEditorRoute route, const QUuid& documentID,
                                                qint64 generation)
{
    requireMainThread();
    const WritingPreferences& preferences = m_components.preferences;
    // The caller passes the generation it worked under, so a late call carrying 3 after the
    // preferences moved to 4 is dropped instead of overriding the newer preference.
    if (!preferences.visualEditorAvailable() || generation != preferences.editorPreferenceGeneration() ||
        !isOpenTab(documentID))
        return;
    QHash<QUuid, RememberedRoute> routes = withoutClosedTabs(documentEditorRoutes());
    routes.insert(documentID, {generation, route});
    setDocumentEditorRoutes(std::move(routes));
}

bool WorkspaceEditorRoutes::canEnterVisualRoute() const
{
    requireMainThread();
    const WorkspaceHistory& state = m_components.history;
    // The two sets are not narrowed to one tab, so a single document whose history is loading or
    // closing holds back every tab.
    return !state.isRestoringPersistentHistory() && state.historyLoadingDocumentIDs().isEmpty() &&
           state.historyClosingDocumentIDs().isEmpty();
}

bool WorkspaceEditorRoutes::activeDocumentUsesVisualRoute() const
{
    requireMainThread();
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    if (!active)
        return false;
    // The first valid controller of the active tab decides alone: if the newest shows source and
    // an older one still shows visual, the answer is false. Invalidated ones are skipped, not
    // counted as source.
    for (const std::shared_ptr<MacEditorRouteController>& controller : liveRoutesNewestFirst()) {
        if (controller->documentID == *active && !controller->isInvalidated())
            return controller->effectiveRoute() == MacExperimentalEditorRoute::visual;
    }
    return false;
}

bool WorkspaceEditorRoutes::isProjectedRecoveryBusy() const
{
    requireMainThread();
    const WorkspaceFileOperations& operations = m_components.fileOperations;
    const WorkspaceHistory& history = m_components.history;
    // A stored termination completion means a quit is still waiting on its saves. History that is
    // merely loading does not count as busy here, although it does block canEnterVisualRoute().
    return operations.isFileMoveInProgress() || operations.isFileRecoveryBusy() ||
           bool(m_components.saving.terminationSaveCompletion()) || !history.historyClosingDocumentIDs().isEmpty() ||
           history.isRestoringPersistentHistory();
}

} // namespace lumaroo
