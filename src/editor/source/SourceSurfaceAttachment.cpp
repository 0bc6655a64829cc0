#include "editor/source/SourceSurfaceAttachment.h"

#include "workspace/visual/MacEditorRouteController.h"

namespace lumaroo {

void attachSourceSurface(const std::shared_ptr<MacEditorRouteSurface>& coordinator, const QUuid& documentID,
                         MacEditorRouteController& controller)
{
    // A second editor for the same tab stays without input; the first keeps its place.
    if (controller.isInvalidated() || documentID != controller.documentID || !controller.source.expired()) {
        coordinator->setRouteInputEnabled(false);
        return;
    }
    controller.source = coordinator;
    if (controller.effectiveRoute() != MacExperimentalEditorRoute::source) {
        coordinator->setRouteInputEnabled(false);
        return;
    }
    coordinator->setRouteInputEnabled(!controller.visualMountID().has_value());
}

void detachSourceSurface(const MacEditorRouteSurface& coordinator, MacEditorRouteController& controller)
{
    if (controller.source.lock().get() != &coordinator)
        return;
    // The input is handed over while the route can still say whose it is.
    if (const std::optional<MacEditorRouteController::SourceRegistration> pending =
            controller.routeSourceRegistration();
        pending && controller.retainSourceRecovery) {
        controller.retainSourceRecovery(pending->registration, pending->snapshot);
    }
    controller.setInvalidated(true);
    if (const std::shared_ptr<MacEditorRouteSurface> source = controller.source.lock())
        source->setRouteInputEnabled(false);
    if (const std::shared_ptr<MacEditorRouteSurface> visual = controller.visual.lock()) {
        visual->setRouteInputEnabled(false);
        visual->detachFromContentBoundary();
    }
    controller.visual.reset();
    controller.source.reset();
    controller.preparedRevision.reset();
    controller.pendingReadingAnchor.reset();
    // An invalidated route has no visual editor: a mount identity left set would have the host keep mounting one
    // for a route nobody can switch any more.
    controller.setVisualMountID(std::nullopt);
    controller.entryCaretWasMoved = false;
}

} // namespace lumaroo
