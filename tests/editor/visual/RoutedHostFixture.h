#pragma once

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"
#include "editor/visual/VisualHostFixture.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <optional>

namespace lumaroo {

// One tab of a real workspace as the window shows it, with the visual host the route host keeps for the route's
// mount: built when a mount is requested, mounted when the event loop next runs, and taken down once the route
// has moved on to another mount or none.
struct RoutedHostFixture : VisualHostFixture {
    std::optional<QUuid> hostMountID;

    using VisualHostFixture::VisualHostFixture;

    MarkdownNSTextView& sourceView() const { return source->textView(); }
    MarkdownTextView::Coordinator& sourceCoordinator() const { return *source->coordinator(); }
    bool sourceInputOn() const { return sourceCoordinator().routeInputEnabled && !sourceView().isReadOnly(); }

    // Whether the user can type into the host's view now.
    bool visualInputOn() const
    {
        if (!host || !host->textView())
            return false;
        const MacWorkspaceVisualHostCoordinator& coordinator = host->coordinator();
        return !coordinator.didDetach() && coordinator.surface()->routeInputEnabled && !host->textView()->isReadOnly();
    }

    // The route asked for a visual editor: the route host builds one for that mount.
    void makeHostEditor()
    {
        closeHost();
        hostMountID = route->visualMountID();
        makeHost(inputs(hostMountID.value_or(QUuid())));
    }

    // A host whose mount is over goes.
    void followController()
    {
        if (host && route->visualMountID() != hostMountID) {
            closeHost();
            hostMountID.reset();
        }
    }
};

} // namespace lumaroo
