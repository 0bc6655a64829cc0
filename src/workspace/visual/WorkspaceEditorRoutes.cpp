#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {

WorkspaceEditorRoutes::WorkspaceEditorRoutes(std::function<void()> announceDisplayedRoutes)
    : m_announceDisplayedRoutes(std::move(announceDisplayedRoutes))
{
}

void WorkspaceEditorRoutes::addExperimentalRoute(const std::shared_ptr<MacEditorRouteController>& controller)
{
    m_experimentalRoutes.removeIf([](const std::weak_ptr<MacEditorRouteController>& entry) { return entry.expired(); });
    m_experimentalRoutes.append(controller);
}

QList<std::shared_ptr<MacEditorRouteController>> WorkspaceEditorRoutes::liveRoutes() const
{
    QList<std::shared_ptr<MacEditorRouteController>> live;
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
    if (routes == m_displayedEditorRoutes)
        return;
    m_displayedEditorRoutes = std::move(routes);
    if (m_announceDisplayedRoutes)
        m_announceDisplayedRoutes();
}

} // namespace lumaroo
