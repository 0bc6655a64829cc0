#pragma once

#include "workspace/visual/MacEditorRouteController.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>

namespace lumaroo {

// The workspace's registry of the tabs' route controllers: every controller the workspace made, held weakly so
// that a tab's route host alone keeps it alive; the route remembered for each tab within one editing-preference
// generation; and the route each tab shows, which the toolbar redraws on. Main thread only.
class WorkspaceEditorRoutes final {
public:
    struct RememberedRoute {
        qint64 generation = 0;
        MacExperimentalEditorRoute route = MacExperimentalEditorRoute::source;
        bool operator==(const RememberedRoute&) const = default;
    };

    explicit WorkspaceEditorRoutes(std::function<void()> announceDisplayedRoutes);
    WorkspaceEditorRoutes(const WorkspaceEditorRoutes&) = delete;
    WorkspaceEditorRoutes& operator=(const WorkspaceEditorRoutes&) = delete;

    // In the order of creation; dead entries stay until the next controller is added.
    const QList<std::weak_ptr<MacEditorRouteController>>& experimentalRoutes() const { return m_experimentalRoutes; }
    // Appends the controller and drops the entries whose controller is gone.
    void addExperimentalRoute(const std::shared_ptr<MacEditorRouteController>& controller);
    // The controllers still alive, in the order of creation, or newest first.
    QList<std::shared_ptr<MacEditorRouteController>> liveRoutes() const;
    QList<std::shared_ptr<MacEditorRouteController>> liveRoutesNewestFirst() const;

    const QHash<QUuid, RememberedRoute>& documentEditorRoutes() const { return m_documentEditorRoutes; }
    void setDocumentEditorRoutes(QHash<QUuid, RememberedRoute> routes) { m_documentEditorRoutes = std::move(routes); }

    const QHash<QUuid, MacExperimentalEditorRoute>& displayedEditorRoutes() const { return m_displayedEditorRoutes; }
    // Stores and announces the routes, unless they are the ones already shown.
    void setDisplayedEditorRoutes(QHash<QUuid, MacExperimentalEditorRoute> routes);

private:
    std::function<void()> m_announceDisplayedRoutes;
    QList<std::weak_ptr<MacEditorRouteController>> m_experimentalRoutes;
    QHash<QUuid, RememberedRoute> m_documentEditorRoutes;
    QHash<QUuid, MacExperimentalEditorRoute> m_displayedEditorRoutes;
};

} // namespace lumaroo
