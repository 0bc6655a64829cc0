#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/visual/MacEditorRouteError.h"
#include "workspace/visual/MacEditorRouteSurface.h"
#include "workspace/visual/MarkdownVisualOwnerRead.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

enum class MacExperimentalEditorRoute {
    source,
    visual,
};

// What the editors use of the per-tab controller that switches a tab between source and visual editing
// without losing input. The editing-route subsystem supplies the controller; the editors read and write these
// fields and make these calls. Main thread only.
class MacEditorRouteController {
public:
    // A navigation that had to fall back from the visual to the source editor, checked again before it ends.
    struct SourceNavigationReview {
        QUuid routeIdentity;
        MarkdownEditorContentBoundary::Registration sourceRegistration;
        MarkdownVisualOwnerRead owner;
    };

    // The source surface's registration with the input it holds that belongs to this tab's document.
    struct SourceRegistration {
        MarkdownEditorContentBoundary::Registration registration;
        MarkdownEditorContentSnapshot snapshot;
    };

    virtual ~MacEditorRouteController() = default;

    QUuid documentID;
    MacExperimentalEditorRoute effectiveRoute = MacExperimentalEditorRoute::source;
    std::optional<QUuid> visualMountID; // present while a visual editor is mounted
    std::weak_ptr<MacEditorRouteSurface> source;
    std::weak_ptr<MacEditorRouteSurface> visual;
    std::optional<MarkdownWorkspaceEditingState::EditorRevision> preparedRevision;
    std::optional<qint64> pendingReadingAnchor;
    bool isInvalidated = false;
    std::function<void(const MacEditorRouteError&)> reportFailure;
    std::function<void(const MarkdownEditorContentBoundary::Registration&, const MarkdownEditorContentSnapshot&)>
        retainSourceRecovery;

    // Throws MacEditorRouteError::unavailable when invalidated, switching or not showing the visual route.
    virtual SourceNavigationReview routeMakeSourceNavigationReview() = 0;
    // Checks the review again and switches to the source route; false when anything moved on.
    virtual bool routeCompleteSourceNavigation(const SourceNavigationReview& review) = 0;
    // Present only when the source surface's pending snapshot exists, holds no projected input and belongs to
    // this tab's document.
    virtual std::optional<SourceRegistration> routeSourceRegistration() = 0;
};

} // namespace lumaroo
