#pragma once

#include <QUuid>

#include <memory>

namespace lumaroo {

class MacEditorRouteController;
class MacEditorRouteSurface;

// Registers a new source editor's coordinator as the tab's source surface and decides whether it takes input:
// only when the route is live, belongs to its document, has no other source surface, shows the source route
// and has no visual editor mounted.
void attachSourceSurface(const std::shared_ptr<MacEditorRouteSurface>& coordinator, const QUuid& documentID,
                         MacEditorRouteController& controller);

// Withdraws the source surface on teardown: hands its unconfirmed input to the controller for recovery, then
// retires the route for good. Nothing happens unless `coordinator` is the controller's source surface.
void detachSourceSurface(const MacEditorRouteSurface& coordinator, MacEditorRouteController& controller);

} // namespace lumaroo
