// The controller's operations for the callers that need a particular editor while the tab may show the other:
// a navigation that falls back to the source editor, a link command for the visual editor, the recovery
// flows and the invalidation before a document's content is replaced. Each one reads the document again and
// checks every surface against the read before it changes anything.

#include "workspace/visual/MacEditorLinkTargetSurface.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacEditorRouteControllerChecks.h"

namespace lumaroo {

using Route = MacExperimentalEditorRoute;
using Case = MacEditorRouteError::Case;

// Captures what routeCompleteSourceNavigation() must later find unchanged: the route identity, the
// source editor's registration and the owner read. Throws unavailable unless the visual editor is
// the effective route, no switch is running and the source editor is registered.
MacEditorRouteController::SourceNavigationReview MacEditorRouteController::routeMakeSourceNavigationReview()
{
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    const std::optional<MarkdownEditorContentBoundary::Registration> registration =
        sourceSurface ? sourceSurface->contentRegistration() : std::nullopt;
    requireRoute(!m_isInvalidated && !isTransitioning && m_effectiveRoute == Route::visual && registration,
                 Case::unavailable);
    return SourceNavigationReview{routeIdentity, *registration, readOwnerNow()};
}

// Switches to the source editor only while the review still holds, then checks again after the
// switch. A refusal before the switch changes no route; one after it returns false with the route
// already on source, since nothing here switches back.
bool MacEditorRouteController::routeCompleteSourceNavigation(const SourceNavigationReview& review)
{
    // Locks the weak pointer on each call, so a source editor that was released or registered anew
    // in the meantime no longer counts as the reviewed one.
    const auto sourceRegistrationIsReviewed = [&] {
        const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
        return sourceSurface && sourceSurface->contentRegistration() == review.sourceRegistration;
    };
    try {
        requireRoute(review.routeIdentity == routeIdentity && !m_isInvalidated && !isTransitioning &&
                         m_effectiveRoute == Route::visual && sourceRegistrationIsReviewed(),
                     Case::ownerChanged);
        requireRoute(readOwnerNow().revision == review.owner.revision, Case::ownerChanged);
        // The owner is read before and after the readiness check, so a change that arrives while
        // the check runs is caught as well.
        requireRoute(navigationReadyFor(review.owner), Case::ownerChanged);
        requireRoute(readOwnerNow().revision == review.owner.revision, Case::ownerChanged);
    } catch (...) {
        report(routeErrorOf(std::current_exception()));
        return false;
    }

    if (!routeTransition(Route::source))
        return false;

    try {
        const MarkdownVisualOwnerRead read3 = readOwnerNow();
        // The switch may have ended an edit group, which replaces the revision's context. So only
        // document, owner and number are compared here, with the text and raw snapshot tested
        // separately; the later checks use read3 and its context instead of the review's.
        requireRoute(sameOwnerAndNumber(read3, review.owner) && read3.source == review.owner.source &&
                         read3.rawSnapshot == review.owner.rawSnapshot && sourceRegistrationIsReviewed(),
                     Case::ownerChanged);
        const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
        requireRoute(sourceSurface != nullptr, Case::ownerChanged);
        routeReadOwnerSnapshot(*sourceSurface, read3);
        requireRoute(sourceSurface->confirmedSnapshot().selection == read3.selection, Case::ownerChanged);
        requireRoute(navigationReadyFor(read3), Case::ownerChanged);
        requireRoute(readOwnerNow().revision == read3.revision, Case::ownerChanged);
    } catch (...) {
        report(routeErrorOf(std::current_exception()));
        return false;
    }
    // Runs only once the source editor is known to hold the reviewed text with the owner's
    // selection. The callback is optional.
    if (reportNavigationFallback)
        reportNavigationFallback();
    return true;
}

// Opens the link panel for the selection the owner holds. An expected selection, when given, must
// equal the owner's; without one the current selection is taken. Failures are reported instead of
// thrown, and the caller gets no result.
void MacEditorRouteController::routeHandleLinkCommand(const std::optional<DocumentTextRange>& expectedSelection)
{
    requireRouteMainThread("routeHandleLinkCommand");
    // One panel at a time: a second command while the first is opening its panel is dropped.
    if (isHandlingLinkCommand)
        return;
    isHandlingLinkCommand = true;
    try {
        const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
        // A visual surface that offers no link editing makes the cast null, which ends as
        // unavailable just like a missing registration.
        const std::shared_ptr<MacEditorLinkTargetSurface> linkSurface =
            std::dynamic_pointer_cast<MacEditorLinkTargetSurface>(visual.lock());
        const std::optional<MarkdownEditorContentBoundary::Registration> registration =
            linkSurface ? linkSurface->contentRegistration() : std::nullopt;
        requireRoute(!m_isInvalidated && !isTransitioning && m_effectiveRoute == Route::visual && sourceSurface &&
                         registration,
                     Case::unavailable);

        const MarkdownVisualOwnerRead read1 = readOwnerNow();
        requireRoute(read1.revision.documentID == documentID &&
                         (!expectedSelection || read1.selection == *expectedSelection),
                     Case::ownerChanged);
        requireRoute(navigationReadyFor(read1), Case::ownerChanged);
        requireRoute(readOwnerNow().revision == read1.revision, Case::ownerChanged);

        // Both editors are checked against the one read. The readiness check and the revision
        // check are then repeated, because their first pass came before these calls.
        routeReadOwnerSnapshot(*sourceSurface, read1);
        routeReadOwnerSnapshot(*linkSurface, read1);
        requireRoute(linkSurface->confirmedSnapshot().selection == read1.selection, Case::ownerChanged);
        requireRoute(navigationReadyFor(read1), Case::ownerChanged);
        requireRoute(readOwnerNow().revision == read1.revision, Case::ownerChanged);

        // Tested again right before the panel opens, in case the route changed during the calls
        // above. A replaced surface fails on the pointer, a surface registered anew on the
        // registration.
        requireRoute(!m_isInvalidated && !isTransitioning && m_effectiveRoute == Route::visual &&
                         visual.lock() == linkSurface && linkSurface->contentRegistration() == registration,
                     Case::ownerChanged);
        linkSurface->editLinkTarget();
    } catch (...) {
        report(routeErrorOf(std::current_exception()));
    }
    // Reached after success and after a reported failure alike; left set, the flag would drop
    // every later command.
    isHandlingLinkCommand = false;
}

std::optional<MacEditorRouteController::SourceRegistration> MacEditorRouteController::routeSourceRegistration()
{
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    if (!sourceSurface)
        return std::nullopt;
    const std::optional<MarkdownEditorContentBoundary::Registration> registration =
        sourceSurface->contentRegistration();
    if (!registration)
        return std::nullopt;
    // The registration is handed out only together with a snapshot of this document that carries
    // no projected input; otherwise the caller gets nothing.
    std::optional<MarkdownEditorContentSnapshot> snapshot = sourceSurface->pendingInputSnapshot();
    if (!snapshot || snapshot->projectedInput || snapshot->documentID != documentID)
        return std::nullopt;
    return SourceRegistration{*registration, std::move(*snapshot)};
}

// Drops the visual editor and stages the source editor for recovery. Unlike the other operations
// it accepts an invalidated route and makes it valid again. The checks throw before anything is
// changed, so a refusal leaves both editors attached.
void MacEditorRouteController::routeReturnToSource(const EditorRevision& revision)
{
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    requireRoute(!isTransitioning && sourceSurface && sourceSurface->contentRegistration(), Case::ownerChanged);
    requireRoute(readOwnerNow().revision == revision, Case::ownerChanged);

    if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock()) {
        // A visual editor that is still registered must first match the owner, because it is
        // detached next. One without a registration is not asked.
        if (visualSurface->contentRegistration())
            routeReadOwnerSnapshot(*visualSurface, readOwnerNow());
        visualSurface->setRouteInputEnabled(false);
        visualSurface->detachFromContentBoundary();
    }

    visual.reset();
    clearMountState();
    pendingReadingAnchor.reset();
    setEffectiveRoute(Route::source);
    setInvalidated(false);
    isReviewedRecoverySourceStaged = true;

    // The reviewed text stays read-only until the workspace has confirmed it.
    sourceSurface->setRouteInputEnabled(false);
    // The result is not needed: on false the text stays staged and read-only, and a later call can
    // try again.
    flushStagedRecoverySource();
}

// Gives the staged text back to editing in the order confirm, install, confirm, enable input,
// confirm. A given confirm runs three times on a successful pass; without one, flushNow() stands
// in for the first time only. A failed pass leaves the staged flag set, so the call can be
// repeated.
bool MacEditorRouteController::flushStagedRecoverySource(
    const std::function<bool(const MarkdownVisualOwnerRead&)>& confirm)
{
    if (!isReviewedRecoverySourceStaged || isTransitioning || m_isInvalidated)
        return false;
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    if (!sourceSurface)
        return false;
    const auto confirmed = [&](const MarkdownVisualOwnerRead& read) { return confirm ? confirm(read) : flushNow(); };
    try {
        const MarkdownVisualOwnerRead read1 = readOwnerNow();
        routeReadOwnerSnapshot(*sourceSurface, read1);
        if (!confirmed(read1))
            return false;
        if (readOwnerNow().revision != read1.revision)
            return false;

        sourceSurface->installOwnerRead(read1);
        routeReadOwnerSnapshot(*sourceSurface, read1);
        requireRoute(sourceSurface->confirmedSnapshot().selection == read1.selection, Case::ownerChanged);
        requireRoute(!confirm || confirm(read1), Case::ownerChanged);
        requireRoute(readOwnerNow().revision == read1.revision, Case::ownerChanged);

        sourceSurface->setRouteInputEnabled(true);
        // The same checks run once more with input enabled, so a change caused by enabling it is
        // noticed. If one fails, the catch makes the editor read-only again.
        routeReadOwnerSnapshot(*sourceSurface, read1);
        requireRoute(sourceSurface->confirmedSnapshot().selection == read1.selection, Case::ownerChanged);
        requireRoute(!confirm || confirm(read1), Case::ownerChanged);
        requireRoute(readOwnerNow().revision == read1.revision, Case::ownerChanged);
    } catch (...) {
        sourceSurface->setRouteInputEnabled(false);
        return false;
    }
    isReviewedRecoverySourceStaged = false;
    return true;
}

// True when the flush succeeded and the surfaces that still exist match one owner read, which must
// be unchanged at the end. A released surface is passed over. Exceptions become false without a
// report.
bool MacEditorRouteController::routeSurfacesAreSettled()
{
    if (isTransitioning)
        return false;
    try {
        const MarkdownVisualOwnerRead read1 = readOwnerNow();
        if (!flushNow())
            return false;
        if (const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock())
            routeReadOwnerSnapshot(*sourceSurface, read1);
        if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock())
            routeReadOwnerSnapshot(*visualSurface, read1);
        return readOwnerNow().revision == read1.revision;
    } catch (...) {
        return false;
    }
}

// Moves the tab to its source editor and confirms that the same registered editor is still there
// afterwards. Staged recovery text blocks this, since the workspace has not confirmed it yet.
bool MacEditorRouteController::routeReviewSourceRegistration()
{
    if (m_isInvalidated || isTransitioning || isReviewedRecoverySourceStaged)
        return false;
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    const std::optional<MarkdownEditorContentBoundary::Registration> registration =
        sourceSurface ? sourceSurface->contentRegistration() : std::nullopt;
    // The order matters: the switch is tried only after both editors have settled.
    if (!registration || !routeSurfacesAreSettled() || !routeTransition(Route::source))
        return false;
    try {
        const MarkdownVisualOwnerRead read1 = readOwnerNow();
        routeReadOwnerSnapshot(*sourceSurface, read1);
        requireRoute(!m_isInvalidated && !isTransitioning && m_effectiveRoute == Route::source && !m_visualMountID &&
                         source.lock() == sourceSurface && sourceSurface->contentRegistration() == registration,
                     Case::ownerChanged);
        requireRoute(readOwnerNow().revision == read1.revision, Case::ownerChanged);
    } catch (...) {
        report(routeErrorOf(std::current_exception()));
        return false;
    }
    return true;
}

// Either releases both editors and marks the route invalidated, or returns false and keeps the
// surfaces.
bool MacEditorRouteController::returnToSourceAndInvalidate()
{
    if (!routeSurfacesAreSettled())
        return false;
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock();
    try {
        const MarkdownVisualOwnerRead read1 = readOwnerNow();
        // Input is stopped before the final comparison, so that nothing typed in between can slip
        // past it.
        if (sourceSurface)
            sourceSurface->setRouteInputEnabled(false);
        if (visualSurface)
            visualSurface->setRouteInputEnabled(false);
        if (sourceSurface)
            routeReadOwnerSnapshot(*sourceSurface, read1);
        if (visualSurface)
            routeReadOwnerSnapshot(*visualSurface, read1);
        requireRoute(readOwnerNow().revision == read1.revision, Case::ownerChanged);
    } catch (...) {
        // The caller tells the user; both editors stay where they were.
        routeRestoreSurfaceInput();
        return false;
    }

    // The members are cleared and the route is invalidated before the editors detach, so code that
    // runs during the detach finds no surfaces here. The local shared pointers keep both editors
    // alive until then.
    source.reset();
    visual.reset();
    clearMountState();
    pendingReadingAnchor.reset();
    setInvalidated(true);
    if (visualSurface)
        visualSurface->detachFromContentBoundary();
    if (sourceSurface)
        sourceSurface->detachFromContentBoundary();
    return true;
}

} // namespace lumaroo
