/*
 * Moves one tab between its source and its visual editor. A switch to the source editor finishes
 * inside routeTransition, while a switch to the visual one ends there with a new mount id, and the
 * host later answers with that id through completeVisualMount or routeVisualMountFailed. The
 * document is read again between steps, and a mismatch throws an error that the catch blocks turn
 * into a report and restored input. isTransitioning keeps a nested switch out, and
 * preparedRevision, pendingReadingAnchor and entryCaretWasMoved carry the request over to the
 * mount's completion.
 */
#include "workspace/visual/MacEditorRouteController.h"

#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/visual/MacEditorRouteControllerChecks.h"
#include "workspace/visual/MarkdownVisualReadingPosition.h"

#include <QCoreApplication>
#include <QThread>

namespace lumaroo {

using Route = MacExperimentalEditorRoute;
using Case = MacEditorRouteError::Case;

// The surfaces live in widgets; from another thread one could be half torn down while it is driven, and a
// half-made switch loses input, so this stops the process in every build.
void requireRouteMainThread(const char* operation)
{
    // Without an application object there is no main thread to compare with, so the call passes.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        qFatal("The editor route operation %s was called off the main thread", operation);
}

MacEditorRouteError routeErrorOf(const std::exception_ptr& failure)
{
    // An exception_ptr does not show its type; rethrowing it lets the handlers sort it. A route
    // error keeps its case.
    try {
        std::rethrow_exception(failure);
    } catch (const MacEditorRouteError& error) {
        return error;
    } catch (...) {
        // The workspace's own errors (the tab is gone) and an editor's refusal of its snapshot mean that
        // what the switch needs is not there.
        return MacEditorRouteError(Case::unavailable);
    }
}

void requireRoute(bool condition, MacEditorRouteError::Case failure)
{
    if (!condition)
        throw MacEditorRouteError(failure);
}

// Compares document, owner and revision number only. Text, raw snapshot and selection are left to
// the caller, which checks those its step must preserve.
bool sameOwnerAndNumber(const MarkdownVisualOwnerRead& a, const MarkdownVisualOwnerRead& b)
{
    return a.revision.documentID == b.revision.documentID && a.revision.ownerID == b.revision.ownerID &&
           a.revision.revision == b.revision.revision;
}

MacEditorRouteController::MacEditorRouteController(const QUuid& documentID, QObject* parent)
    : QObject(parent), documentID(documentID)
{
}

MacEditorRouteController::~MacEditorRouteController() = default;

void MacEditorRouteController::setEffectiveRoute(MacExperimentalEditorRoute route)
{
    if (m_effectiveRoute == route)
        return;
    // Stored before the signal, so a slot that reads the controller finds the new value; the two
    // setters below keep the same order.
    m_effectiveRoute = route;
    emit effectiveRouteChanged();
}

void MacEditorRouteController::setVisualMountID(const std::optional<QUuid>& mountID)
{
    if (m_visualMountID == mountID)
        return;
    m_visualMountID = mountID;
    emit visualMountIDChanged();
}

void MacEditorRouteController::setInvalidated(bool invalidated)
{
    if (m_isInvalidated == invalidated)
        return;
    m_isInvalidated = invalidated;
    emit invalidatedChanged();
}

MarkdownVisualOwnerRead MacEditorRouteController::readOwnerNow() const
{
    if (!readOwner)
        throw MacEditorRouteError(Case::unavailable);
    return readOwner();
}

bool MacEditorRouteController::flushNow() const
{
    // A missing callback counts as a failed flush, which routeTransition reports as
    // unconfirmedInput.
    return flush && flush();
}

bool MacEditorRouteController::navigationReadyFor(const MarkdownVisualOwnerRead& owner) const
{
    return navigationIsReady && navigationIsReady(owner);
}

void MacEditorRouteController::report(const MacEditorRouteError& error) const
{
    if (reportFailure)
        reportFailure(error);
}

// The pending reading anchor is not part of this; callers reset it themselves.
void MacEditorRouteController::clearMountState()
{
    setVisualMountID(std::nullopt);
    preparedRevision.reset();
    entryCaretWasMoved = false;
}

void MacEditorRouteController::routeReadOwnerSnapshot(MacEditorRouteSurface& surface,
                                                      const MarkdownVisualOwnerRead& owner) const
{
    // The shown and the acknowledged text must both equal the document: a surface showing "ab"
    // with "a" acknowledged is refused even if the document already holds "ab". The selection is
    // not compared, so a caller that depends on it has to check it separately.
    const MarkdownEditorContentSnapshot snapshot = surface.confirmedSnapshot();
    requireRoute(snapshot.documentID == documentID && !snapshot.hasPendingChanges && !snapshot.projectedInput &&
                     snapshot.acknowledgedText == owner.source && snapshot.text == owner.source,
                 Case::unconfirmedInput);
}

void MacEditorRouteController::routeRestoreSurfaceInput()
{
    if (m_isInvalidated || isReviewedRecoverySourceStaged)
        return;
    // While a visual mount is pending the route is still source but the mount id is set, so the
    // source editor stays off. Whoever gives up a mount must therefore clear the id before calling
    // this.
    if (const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock())
        sourceSurface->setRouteInputEnabled(m_effectiveRoute == Route::source && !m_visualMountID);
    if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock())
        visualSurface->setRouteInputEnabled(m_effectiveRoute == Route::visual);
}

bool MacEditorRouteController::routeTransition(MacExperimentalEditorRoute target)
{
    requireRouteMainThread("routeTransition");
    if (m_isInvalidated || isTransitioning)
        return false;
    // A mount id while the route is still source means that a requested mount is unfinished. No
    // other switch, not even one to source, starts until the host completes it or reports its
    // failure.
    if (m_visualMountID && m_effectiveRoute == Route::source)
        return false;
    if (m_effectiveRoute == target)
        return true;
    if (source.expired()) {
        report(MacEditorRouteError(Case::unavailable));
        return false;
    }

    isTransitioning = true;
    // Taken from the editor being left, before any later step touches it. It stays empty if that
    // editor is gone, and then no position is restored.
    std::optional<qint64> anchor;
    if (m_effectiveRoute == Route::visual) {
        if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock())
            anchor = visualSurface->readingAnchor();
    } else if (const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock()) {
        anchor = sourceSurface->readingAnchor();
    }

    try {
        const MarkdownVisualOwnerRead read1 = readOwnerNow();
        requireRoute(read1.revision.documentID == documentID, Case::unconfirmedInput);
        // The read before the flush fixes which owner the later reads must match. If the flush
        // moves revision 7 to 8, the second read passes as long as document and owner are the
        // same.
        requireRoute(flushNow(), Case::unconfirmedInput);
        // The flush may have committed typing: the revision number may move on, the owner may not.
        const MarkdownVisualOwnerRead read2 = readOwnerNow();
        requireRoute(read2.revision.documentID == read1.revision.documentID &&
                         read2.revision.ownerID == read1.revision.ownerID,
                     Case::ownerChanged);

        // Input goes off before the checks so that nothing typed can slip in between check and switch.
        const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
        requireRoute(sourceSurface != nullptr, Case::unavailable);
        sourceSurface->setRouteInputEnabled(false);
        if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock())
            visualSurface->setRouteInputEnabled(false);
        // Checked against the read made after the flush, since the earlier one may lack the typing
        // just committed. A visual surface is checked only if there is one.
        routeReadOwnerSnapshot(*sourceSurface, read2);
        if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock())
            routeReadOwnerSnapshot(*visualSurface, read2);

        if (!endGroup)
            throw MacEditorRouteError(Case::unavailable);
        // endGroup may change neither the revision number nor the text. Its read is the one both
        // routes continue from, including its selection.
        const MarkdownVisualOwnerRead read3 = endGroup(read2.revision);
        requireRoute(sameOwnerAndNumber(read3, read2) && read3.source == read2.source, Case::ownerChanged);

        // Both helpers are called inside the try, so a refusal in either one ends in the same
        // cleanup below.
        if (target == Route::visual)
            return prepareVisualMount(read3, anchor);
        return commitSourceRoute(read3, anchor);
    } catch (...) {
        const MacEditorRouteError error = routeErrorOf(std::current_exception());
        // The checks that refuse come before the route or the mount id changes, so restoring input
        // gives it back to the editor that had it. isTransitioning is still set during the report,
        // so a switch started from that callback is refused.
        pendingReadingAnchor.reset();
        routeRestoreSurfaceInput();
        report(error);
        isTransitioning = false;
        return false;
    }
}

// Both surfaces stay without input until the host completes the mount or reports its failure.
bool MacEditorRouteController::prepareVisualMount(const MarkdownVisualOwnerRead& read3,
                                                  const std::optional<qint64>& anchor)
{
    DocumentTextRange entry;
    // Anything thrown here becomes unsupportedSelection; passed on as it is, a foreign exception
    // would be reported as unavailable.
    try {
        const MarkdownVisualProjection projection(read3.source);
        entry = visualEntrySelection(read3.selection, projection);
    } catch (...) {
        throw MacEditorRouteError(Case::unsupportedSelection);
    }

    MarkdownVisualOwnerRead target = read3;
    bool caretMoved = false;
    // If the entry selection differs from the document's, the document takes it first and the
    // source editor follows. Only the selection may change: number, text and raw snapshot must
    // match the previous read.
    if (!(entry == read3.selection)) {
        if (!selectEntryCaret)
            throw MacEditorRouteError(Case::unavailable);
        const MarkdownVisualOwnerRead read5 = selectEntryCaret(entry, read3.revision);
        requireRoute(sameOwnerAndNumber(read5, read3) && read5.source == read3.source &&
                         read5.rawSnapshot == read3.rawSnapshot && read5.selection == entry,
                     Case::ownerChanged);
        const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
        requireRoute(sourceSurface != nullptr, Case::unavailable);
        sourceSurface->installOwnerRead(read5);
        routeReadOwnerSnapshot(*sourceSurface, read5);
        // routeReadOwnerSnapshot ignores the selection, so the caret the source editor really
        // holds is checked here.
        requireRoute(sourceSurface->confirmedSnapshot().selection == entry, Case::ownerChanged);
        requireRoute(navigationReadyFor(read5), Case::ownerChanged);
        // Read once more because the install and the navigation check ran since selectEntryCaret
        // answered.
        requireRoute(readOwnerNow().revision == read5.revision, Case::ownerChanged);
        target = read5;
        caretMoved = true;
    }

    // Stored ahead of the mount id, whose signal can lead straight into completeVisualMount;
    // without preparedRevision that call would refuse the mount as unavailable.
    entryCaretWasMoved = caretMoved;
    preparedRevision = target.revision;
    pendingReadingAnchor = anchor;
    // The switch is over before the host hears of the mount: a host that completes it at once must find the
    // controller ready for that.
    isTransitioning = false;
    setVisualMountID(QUuid::createUuid());
    return true;
}

bool MacEditorRouteController::commitSourceRoute(const MarkdownVisualOwnerRead& read3,
                                                 const std::optional<qint64>& anchor)
{
    const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
    requireRoute(sourceSurface != nullptr, Case::unavailable);
    sourceSurface->installOwnerRead(read3);
    // The last check that can refuse. The visual editor is still attached up to here, so a refusal
    // leaves the tab on it.
    requireRoute(readOwnerNow().revision == read3.revision, Case::ownerChanged);

    if (const std::shared_ptr<MacEditorRouteSurface> visualSurface = visual.lock())
        visualSurface->detachFromContentBoundary();
    visual.reset();
    // The mount id goes before the route changes: source with an id set is how a pending mount
    // looks, and a listener to the route would take it for one.
    clearMountState();
    setEffectiveRoute(Route::source);

    sourceSurface->setRouteInputEnabled(true);
    sourceSurface->focusEditor();
    pendingReadingAnchor.reset();
    if (anchor)
        sourceSurface->holdReadingPosition(*anchor);
    // Cleared last, so a switch started while the editor takes focus or restores its position is
    // refused.
    isTransitioning = false;
    return true;
}

void MacEditorRouteController::routeVisualMountFailed(const QUuid& mountID, const MacEditorRouteError& error)
{
    requireRouteMainThread("routeVisualMountFailed");
    // A failure that arrives for another mount, or after the visual editor is already shown,
    // changes nothing.
    if (m_visualMountID != mountID || m_effectiveRoute == Route::visual)
        return;
    // Has to precede the restore, which keeps the source editor off for as long as a mount id is
    // set.
    clearMountState();
    pendingReadingAnchor.reset();
    routeRestoreSurfaceInput();
    report(error);
}

bool MacEditorRouteController::completeVisualMount(const std::shared_ptr<MacEditorRouteSurface>& surface,
                                                   const QUuid& hostDocumentID, const QUuid& mountID,
                                                   const std::function<void()>& dismantle)
{
    requireRouteMainThread("completeVisualMount");
    const auto takeDown = [&] {
        if (dismantle)
            dismantle();
    };
    // A mount that is stale, no longer wanted or arrives during another operation only takes itself down;
    // the state belongs to someone else.
    if (m_isInvalidated || isTransitioning || m_visualMountID != mountID || m_effectiveRoute == Route::visual) {
        takeDown();
        return false;
    }
    // Any other refusal must give the tab back: left alone, the mount identity would stay set with both
    // editors' input off, and every later switch would be refused silently.
    if (!surface || hostDocumentID != documentID || !preparedRevision || source.expired()) {
        takeDown();
        routeVisualMountFailed(mountID, MacEditorRouteError(Case::unavailable));
        return false;
    }

    isTransitioning = true;
    try {
        const EditorRevision prepared = *preparedRevision;
        const MarkdownVisualOwnerRead read = readOwnerNow();
        // The whole revision must match, not just the owner: with the mount prepared at revision
        // 8, a document now at 9 ends in ownerChanged.
        requireRoute(read.revision == prepared, Case::ownerChanged);
        const std::shared_ptr<MacEditorRouteSurface> sourceSurface = source.lock();
        requireRoute(sourceSurface != nullptr, Case::unavailable);
        routeReadOwnerSnapshot(*sourceSurface, read);
        // The new editor must already show the document's text before it is handed the read; the
        // install does not excuse a differing text.
        routeReadOwnerSnapshot(*surface, read);
        surface->installOwnerRead(read);
        // Read again after the install, so a document that moved meanwhile is noticed before the
        // tab changes over.
        requireRoute(readOwnerNow().revision == prepared, Case::ownerChanged);

        // Set only after the checks have passed, so a refused editor is never reachable from here,
        // and before the route signal, so its listeners find the editor in place.
        visual = surface;
        preparedRevision.reset();
        setEffectiveRoute(Route::visual);
        surface->setRouteInputEnabled(true);
        surface->focusEditor();
        if (entryCaretWasMoved) {
            // Cleared before the callback, so one moved caret is reported once.
            entryCaretWasMoved = false;
            if (reportEntryCaretMapping)
                reportEntryCaretMapping();
        }
        if (const std::optional<qint64> anchor = pendingReadingAnchor) {
            pendingReadingAnchor.reset();
            surface->holdReadingPosition(*anchor);
        }
        isTransitioning = false;
        return true;
    } catch (...) {
        const MacEditorRouteError error = routeErrorOf(std::current_exception());
        // The host's editor is taken down before the source editor gets its input back.
        // isTransitioning is cleared before the failure is reported, so the report callback may
        // start a new switch.
        takeDown();
        isTransitioning = false;
        routeVisualMountFailed(mountID, error);
        return false;
    }
}

} // namespace lumaroo
