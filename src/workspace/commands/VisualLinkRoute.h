#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QUuid>

#include <optional>

namespace lumaroo {

// What a link command needs of a visual editor's route for one document; the visual editor fills it in and the
// workspace holds it weakly, so a route that is gone is simply skipped.
class VisualLinkRoute {
public:
    virtual ~VisualLinkRoute() = default;

    virtual QUuid documentID() const = 0;
    // The document is edited in the visual editor now, or its surface is mounted.
    virtual bool handlesVisualEditing() const = 0;
    // Runs the link command on the visual surface, for the range when one is given.
    virtual void routeHandleLinkCommand(std::optional<DocumentTextRange> range) = 0;
};

} // namespace lumaroo
