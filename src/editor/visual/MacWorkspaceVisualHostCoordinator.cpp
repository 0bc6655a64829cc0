/*
 * Builds one document's visual editor, joins it to the tab's route and takes it apart again
 * without dropping input the document has not received. makeEditor reads the owner and creates
 * view, surface and participant with input off; mounted then hands the coordinator to the route
 * controller, and setRouteInputEnabled opens the editor. Surface callbacks reach the workspace
 * through the current inputs, which update may replace at any time. detachFromBoundary closes
 * input, suspends the participant and sets m_didDetach, which is not cleared again here: a
 * detached coordinator stays closed, and showing the document again takes a new one.
 */
#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/common/ReadingAnchor.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacEditorRouteControllerChecks.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualReadingPosition.h"

#include <QFrame>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(visualHostLog, "com.lumaroo.markdown.visual-host")

namespace lumaroo {

namespace {

using RouteCase = MacEditorRouteError::Case;
using BoundaryError = MarkdownEditorContentBoundaryError;

// The workspace's preference may hold any number; the visual editor shows only sizes it can lay out well.
qreal hostFontSize(double preferred)
{
    // std::clamp would let NaN through, because every comparison with it is false, so non-finite
    // values are caught first. 9 becomes 12, 30 becomes 26, and infinity becomes 16 rather than
    // 26.
    return std::isfinite(preferred) ? std::clamp(preferred, 12.0, 26.0) : 16.0;
}

// An exception_ptr can be inspected only by throwing it again. The pointer must not be null, which
// std::rethrow_exception does not allow.
bool isInputInProgress(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BoundaryError& boundaryError) {
        return boundaryError.errorCase() == BoundaryError::Case::inputInProgress;
    } catch (...) {
        return false;
    }
}

} // namespace

// m_ownerEndpoint is set on every path: the endpoint passed in wins, then one built on the live
// workspace, then one that knows just the document's ID. Later code therefore uses it without a
// null check.
MacWorkspaceVisualHostCoordinator::MacWorkspaceVisualHostCoordinator(Inputs inputs) : m_parent(std::move(inputs))
{
    m_ownerEndpoint = m_parent.owner;
    if (m_ownerEndpoint)
        return;
    if (const WeakComponents workspace = m_parent.workspace)
        m_ownerEndpoint = std::make_shared<MacWorkspaceVisualOwnerEndpoint>(
            MacWorkspaceVisualOwnerEndpoint::Components{workspace->editorRoutes, workspace->fileOperations,
                                                        workspace->tabs, workspace->announcements},
            m_parent.documentID);
    else
        m_ownerEndpoint = std::make_shared<MacWorkspaceVisualOwnerEndpoint>(m_parent.documentID);
}

MacWorkspaceVisualHostCoordinator::WeakComponents::WeakComponents(const Components& components)
    : m_alive(&components.announcements), m_components(std::make_shared<const Components>(components))
{
}

// Covers a coordinator destroyed without a detach. What suspend returns is not passed on here;
// only detachFromBoundary gives it to onRecovery, so that call has to come first when input may
// need recovering.
MacWorkspaceVisualHostCoordinator::~MacWorkspaceVisualHostCoordinator()
{
    if (m_linkDialogID)
        closeLinkDialog(*m_linkDialogID);
    // A participant left registered would answer for an editor that no longer exists.
    if (m_participant && liveBoundary())
        m_participant->suspend();
    unregisterRecoveryProvider();
}

MacVisualWorkspaceTextView* MacWorkspaceVisualHostCoordinator::textView() const
{
    return m_surface ? m_surface->textView() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Make and mount

MacVisualWorkspaceTextView* MacWorkspaceVisualHostCoordinator::makeEditor(QWidget& container)
{
    // The container owns the view as its Qt parent, so a successful build needs no further
    // ownership here.
    auto* view = new MacVisualWorkspaceTextView(&container);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setTextInsets(QMarginsF(22, 22, 22, 22));
    view->resize(container.size());
    // Turns null if the view is deleted during the build. Deleting a null pointer does nothing, so
    // the cleanup below cannot delete the view twice.
    const QPointer<MacVisualWorkspaceTextView> guard(view);
    try {
        buildEditor(*view);
    } catch (...) {
        // The error is kept instead of thrown on, because the route can be told only later:
        // mounted reports it under this mount's ID.
        m_creationError = std::current_exception();
        // A surface built before the failure took the view with it.
        delete guard.data();
        return nullptr;
    }
    // Registered only after a complete build, so a failed editor does not become a source of
    // recovery records.
    registerRecoveryProvider();
    return view;
}

void MacWorkspaceVisualHostCoordinator::buildEditor(MacVisualWorkspaceTextView& view)
{
    const WeakComponents workspace = m_parent.workspace;
    if (!workspace || !m_parent.boundary)
        throw BoundaryError(BoundaryError::Case::editorUnavailable);
    const MarkdownVisualOwnerRead read = m_ownerEndpoint->visualOwnerRead();
    // The endpoint may have been handed in from outside, so its answer is checked: building on
    // another document's text would let this editor write into the wrong document.
    if (read.revision.documentID != m_parent.documentID)
        throw MacEditorRouteError(RouteCase::ownerChanged);
    const MarkdownVisualProjection projection(read.source);
    const MacVisualImageResourceContext context =
        workspace->assets.imageResourceContext(m_parent.documentID).value_or(MacVisualImageResourceContext{});

    auto surface = std::make_shared<MacVisualNativeSurface>(&view, m_parent.documentID, projection, read.selection,
                                                            workspace->publishing.editorFontSize());
    surface->setImageResourceContext(context);
    surface->editClock = &workspace->clock;
    surface->taskRunner = &workspace->tasks;
    surface->scrollDiagnostics = m_parent.scrollDiagnostics;
    std::shared_ptr<MarkdownVisualEditorContentParticipant> participant =
        MarkdownVisualEditorContentParticipant::make(m_ownerEndpoint, surface, *m_parent.boundary, &projection);

    // The editor takes no input until the route has switched to it.
    surface->participant = participant;
    surface->routeInputEnabled = false;
    // The members are filled only after the steps above that can throw, so a failure there leaves
    // neither surface nor participant behind. What follows depends on them: setViewTakesInput
    // finds the view through m_surface, and the callbacks are installed on it.
    m_surface = std::move(surface);
    m_participant = std::move(participant);
    setViewTakesInput(false);
    installSurfaceCallbacks();
    installCommandCallbacks();
    installPasteCallbacks();
}

void MacWorkspaceVisualHostCoordinator::installSurfaceCallbacks()
{
    // The coordinator owns the surface and the surface owns these callbacks; a strong pointer in
    // them would form a cycle that keeps both alive.
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    // Undo and redo reach the document only while this editor is the one taking input.
    const auto gated = [weak]() -> std::shared_ptr<MacWorkspaceVisualHostCoordinator> {
        // The strong pointer is returned, not just a yes or no, so the coordinator stays alive
        // while the callback that asked for it runs.
        std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock();
        return self && self->m_surface && self->m_surface->routeInputEnabled ? self : nullptr;
    };
    m_surface->onUndo = [gated] {
        if (const auto self = gated(); self && self->m_parent.onUndo)
            self->m_parent.onUndo();
    };
    m_surface->onRedo = [gated] {
        if (const auto self = gated(); self && self->m_parent.onRedo)
            self->m_parent.onRedo();
    };
    // A closed gate or a missing callback both answer false, so undo is then reported as
    // unavailable.
    m_surface->canUndo = [gated] {
        const auto self = gated();
        return self && self->m_parent.canUndo && self->m_parent.canUndo();
    };
    m_surface->canRedo = [gated] {
        const auto self = gated();
        return self && self->m_parent.canRedo && self->m_parent.canRedo();
    };
    m_surface->onEditingActivity = [weak] {
        if (const auto self = weak.lock(); self && self->m_parent.onEditingActivity)
            self->m_parent.onEditingActivity();
    };
    m_surface->onSourceEditRequired = [weak] {
        const auto self = weak.lock();
        if (!self || !self->m_surface)
            return;
        // The refused input goes to the source editor at the place it was typed: the document's selection is
        // put there first, and the source editor takes its selection from the document on the way in.
        const std::optional<DocumentTextRange> place = self->m_surface->refusedSourceSelection();
        // Remembers whether the document's selection now stands where the refused input was typed.
        // The switch to the source editor is tried either way, but the input follows only if this
        // is true; otherwise it would land at an unrelated place.
        bool placed = false;
        if (place && self->m_participant) {
            try {
                self->m_participant->selectOwnerSource(*place);
                placed = true;
            } catch (...) {
                // The document keeps the selection it had, which is not where the input stood: it does not follow.
            }
        }
        // The order of the tests matters: the fallback runs first, and input is handed over only
        // once the route has really switched. The source editor's receiver is looked up after
        // that.
        if (!self->fallBackToSource(QStringLiteral("visual.edit.useSource")) || !placed || !self->m_parent.route)
            return;
        if (const std::shared_ptr<MacEditorRouteSurface> source = self->m_parent.route->source.lock())
            self->m_surface->handInputTo(source->inputReceiver());
    };
    m_surface->onInputWithoutPlace = [weak] {
        const auto self = weak.lock();
        if (self && self->m_parent.workspace)
            self->m_parent.workspace->status.setStatusMessage(localizedString(QStringLiteral("visual.edit.noPlace")));
    };
    // Held weakly like the others, so an error raised after the coordinator is gone is dropped.
    m_surface->onError = [weak](std::exception_ptr error) {
        if (const auto self = weak.lock())
            self->handleSurfaceError(error);
    };
}

// Runs once the host's construction has returned to the event loop. A detach in the meantime ends
// it at once, so an editor already dismantled is not announced to the route.
void MacWorkspaceVisualHostCoordinator::mounted()
{
    if (m_didDetach)
        return;
    const std::shared_ptr<MacEditorRouteController> route = m_parent.route;
    if (!route)
        return;
    // A failed build is reported under the mount ID rather than ignored, so the controller learns
    // that this mount will not complete.
    if (m_creationError) {
        route->routeVisualMountFailed(m_parent.mountID, routeErrorOf(m_creationError));
        return;
    }
    // The controller may hand the tab back to the source editor and call detach from inside; keep this alive.
    const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = shared_from_this();
    // The detach callback holds a strong pointer, so the coordinator lives for as long as the
    // controller keeps that callback.
    route->completeVisualMount(self, m_parent.documentID, m_parent.mountID, [self] { self->detachFromBoundary(); });
}

// ---------------------------------------------------------------------------------------------------------
// Update and dismantle

void MacWorkspaceVisualHostCoordinator::update(Inputs inputs)
{
    // The route host gives every mounted editor its own host; inputs of another document are a wiring fault.
    if (inputs.documentID != m_parent.documentID) {
        qCWarning(visualHostLog) << "update for another document ignored:" << inputs.documentID
                                 << "host:" << m_parent.documentID;
        return;
    }
    // The inputs come by value because the host passes parent() of this same object back in; the
    // copy is complete before m_parent is overwritten. They are stored even when no editor was
    // built.
    m_parent = std::move(inputs);
    const WeakComponents workspace = m_parent.workspace;
    if (!m_surface || !workspace)
        return;
    // An images announcement also ends up here with the font size unchanged, so the size is
    // compared first and the surface is asked to change it only when it differs.
    const qreal size = hostFontSize(workspace->publishing.editorFontSize());
    if (size != m_surface->requestedFontSize())
        m_surface->setRequestedFontSize(size);
    // No context leaves the one in place: its images stay valid until the workspace says otherwise.
    if (const std::optional<MacVisualImageResourceContext> context =
            workspace->assets.imageResourceContext(m_parent.documentID))
        m_surface->setImageResourceContext(*context);
}

void MacWorkspaceVisualHostCoordinator::withdrawFromRoute()
{
    requireRouteMainThread("withdrawFromRoute");
    const std::shared_ptr<MacEditorRouteController> route = m_parent.route;
    // Only the editor the route currently holds may take the route down. One that has already been
    // replaced returns here and leaves its successor alone.
    if (!route || route->visual.lock().get() != this)
        return;
    // Input is closed and the boundary left before the route lets go of the editor, so nothing
    // more can be typed while the pending input is being settled.
    setRouteInputEnabled(false);
    detachFromBoundary();
    route->visual.reset();
    route->pendingReadingAnchor.reset();
    route->setInvalidated(true);
    // The source editor stops taking input too: with the route invalidated, neither editor should
    // go on writing to the document.
    if (const std::shared_ptr<MacEditorRouteSurface> source = route->source.lock())
        source->setRouteInputEnabled(false);
}

// Settles what the editor still holds and leaves the registry. The order is fixed: stop input,
// compare editor and owner, suspend, pass on recovery evidence, then decide whether records must
// be written. Repeated calls end the image viewer and the link dialog again but stop at
// m_didDetach.
void MacWorkspaceVisualHostCoordinator::detachFromBoundary()
{
    endImageQuickLookOfView();
    if (m_linkDialogID)
        closeLinkDialog(*m_linkDialogID);
    if (m_didDetach)
        return;
    if (m_surface) {
        // Typing that arrived after this point could make the comparison below stale before it is
        // used.
        m_surface->routeInputEnabled = false;
        setViewTakesInput(false);
    }
    const std::optional<MarkdownVisualOwnerRead> read = readOwnerIfPossible();
    // Read before suspend, because isContentSettled compares it with the registration the
    // participant has afterwards, and that comparison is meant for a participant still in place.
    const std::optional<MarkdownEditorContentBoundary::Registration> registration =
        m_participant ? m_participant->registration() : std::nullopt;
    const bool settled = read && isContentSettled(*read, registration);
    // Without the workspace its registry is gone too, and there is nowhere to leave or recover input.
    std::optional<MarkdownVisualRecoveryEvidence> evidence;
    if (m_participant && liveBoundary())
        evidence = m_participant->suspend();
    if (evidence && m_parent.onRecovery)
        m_parent.onRecovery(*evidence);

    // Looked up again instead of reused, since onRecovery has run in between and the workspace may
    // have gone with it.
    const MarkdownEditorContentBoundary* boundary = liveBoundary();
    const bool registryHoldsInput = !boundary || boundary->unknownDetachedDocumentIDs().contains(m_parent.documentID) ||
                                    !boundary->detachedInput().value(m_parent.documentID).isEmpty();
    // One sign of unsaved input is enough. Only content that is settled, gave no evidence and left
    // nothing in the registry skips the write; a failed owner read counts as unsettled, and a
    // missing registry counts as holding input.
    const bool needsPersistence = !settled || evidence || registryHoldsInput;
    // From here on confirmedSnapshot and installOwnerRead throw, and setRouteInputEnabled(true)
    // leaves input off.
    m_didDetach = true;
    unregisterRecoveryProvider();
    if (needsPersistence)
        persistProjectedRecoveryRecordsLater();
}

// True only if the editors confirm the owner's text and nothing moved while they were asked.
// Anything that cannot be established answers false, which leads detachFromBoundary to write
// recovery records.
bool MacWorkspaceVisualHostCoordinator::isContentSettled(
    const MarkdownVisualOwnerRead& read, const std::optional<MarkdownEditorContentBoundary::Registration>& registration)
{
    MarkdownEditorContentBoundary* boundary = liveBoundary();
    if (!registration || read.revision.documentID != m_parent.documentID || !boundary)
        return false;
    if (!boundary->editorsConfirmText(m_parent.documentID, read.source))
        return false;
    // Confirming asks the editors, which may have moved the document on.
    const std::optional<MarkdownVisualOwnerRead> again = readOwnerIfPossible();
    // The confirmation is worth something only for the revision it was asked about. If the owner
    // was at revision A before the question and at B after it, the texts compared may already be
    // out of date.
    if (!again || !(again->revision == read.revision))
        return false;
    const std::optional<MarkdownEditorContentBoundary::Registration> current =
        m_participant ? m_participant->registration() : std::nullopt;
    // A registration that vanished or was replaced during the confirmation also makes the answer
    // false; the one passed in is known to be present by now.
    return current == registration;
}

MarkdownEditorContentBoundary* MacWorkspaceVisualHostCoordinator::liveBoundary() const
{
    // The registry is the workspace's: it goes with it.
    return m_parent.workspace ? m_parent.boundary : nullptr;
}

std::optional<MarkdownVisualOwnerRead> MacWorkspaceVisualHostCoordinator::readOwnerIfPossible() const
{
    // Detaching has to finish even when the owner cannot be read, so a failure becomes an empty
    // result instead of an exception.
    try {
        return m_ownerEndpoint->visualOwnerRead();
    } catch (...) {
        return std::nullopt;
    }
}

void MacWorkspaceVisualHostCoordinator::persistProjectedRecoveryRecordsLater() const
{
    // Detach may run inside the editor's own input handling; the records are written a turn later.
    const WeakComponents workspace = m_parent.workspace;
    if (!workspace)
        return;
    // The callback captures the workspace handle and not this coordinator, which may be destroyed
    // before the next turn. The handle is tested again inside for the same reason.
    QTimer::singleShot(0, workspace.context(), [workspace] {
        if (workspace)
            workspace->projectedRecovery.persistProjectedRecoveryRecords();
    });
}

bool MacWorkspaceVisualHostCoordinator::acceptsVisualCommands() const
{
    const std::shared_ptr<MacEditorRouteController> route = m_parent.route;
    // Input alone does not decide it. The document must be the active tab's and the route must
    // show this very mount: the same document mounted again has another mount ID, and an older
    // coordinator then answers false.
    return !m_didDetach && m_surface && m_surface->routeInputEnabled && m_parent.workspace &&
           m_parent.workspace->tabs.activeSessionID() == m_parent.documentID && route &&
           route->effectiveRoute() == MacExperimentalEditorRoute::visual && route->visualMountID() == m_parent.mountID;
}

// ---------------------------------------------------------------------------------------------------------
// Surface callbacks

bool MacWorkspaceVisualHostCoordinator::fallBackToSource(const QString& key)
{
    const std::shared_ptr<MacEditorRouteController> route = m_parent.route;
    // The message is set only after the switch succeeded, so the user is not told of a move to the
    // source editor that did not happen. The result lets callers hold back what depends on the
    // switch.
    if (!route || !route->routeTransition(MacExperimentalEditorRoute::source))
        return false;
    if (m_parent.workspace)
        m_parent.workspace->status.setStatusMessage(localizedString(key));
    return true;
}

// Sorts errors into a composition the user can still finish, which gets a status message only, and
// all others, whose input is retained for recovery. A mutation the surface cannot account for
// rules out the mild case even while a composition is open.
void MacWorkspaceVisualHostCoordinator::handleSurfaceError(const std::exception_ptr& error)
{
    // A composition the input method has not finished is not lost input: the user only has to finish it.
    if (isInputInProgress(error) && m_participant && m_participant->hasComposition() && m_surface &&
        !m_surface->makeSurfaceContentSnapshot().hasUnknownMutation) {
        if (m_parent.workspace)
            m_parent.workspace->status.setStatusMessage(localizedString(QStringLiteral("editor.content.inputInProgress")));
        return;
    }
    // Retained before the error is reported, so the input is already kept when onError runs.
    retainProjectedInputForRecovery();
    if (m_parent.onError)
        m_parent.onError(error);
}

// ---------------------------------------------------------------------------------------------------------
// Route surface

std::optional<MarkdownEditorContentBoundary::Registration>
MacWorkspaceVisualHostCoordinator::contentRegistration() const
{
    return m_participant ? m_participant->registration() : std::nullopt;
}

std::optional<MarkdownEditorContentSnapshot> MacWorkspaceVisualHostCoordinator::pendingInputSnapshot()
{
    // Only the source editor holds input of its own before the owner sees it.
    return std::nullopt;
}

MarkdownEditorContentSnapshot MacWorkspaceVisualHostCoordinator::confirmedSnapshot()
{
    if (m_didDetach || !m_participant)
        throw MacEditorRouteError(RouteCase::unavailable);
    return m_participant->confirmedSnapshot();
}

void MacWorkspaceVisualHostCoordinator::installOwnerRead(const MarkdownVisualOwnerRead& owner)
{
    if (!m_participant || !m_surface || m_didDetach)
        throw MacEditorRouteError(RouteCase::unavailable);
    const MarkdownEditorContentSnapshot snapshot = m_participant->confirmedSnapshot();
    // Selections are offsets into one exact text. If text or revision differs, the same numbers
    // could mark other characters, so the owner's read is refused rather than fitted in.
    if (owner.source != snapshot.text || !(m_participant->acknowledgedRevision() == owner.revision))
        throw MacEditorRouteError(RouteCase::ownerChanged);
    const MarkdownVisualProjection& projection = m_participant->projection();
    const DocumentTextRange display = displayRangeOfSource(projection, owner.selection);
    // The display must stand for exactly the owner's selection, or the editor would show another one.
    const MarkdownVisualProjection::Range back =
        projection.sourceRange(MarkdownVisualProjection::Range{qsizetype(display.location), qsizetype(display.length)});
    // Range and length must both survive the trip to the display and back. If an owner selection
    // at 10 of length 4 came back as 8 of length 8, because the display takes in surrounding
    // syntax, it would be refused here and the editor's selection left as it was.
    if (back.location != owner.selection.location || back.length != owner.selection.length)
        throw MacEditorRouteError(RouteCase::unsupportedSelection);
    m_surface->restoreDisplaySelection(display, m_surface->makeSurfaceContentSnapshot());
}

void MacWorkspaceVisualHostCoordinator::setRouteInputEnabled(bool enabled)
{
    if (!m_surface)
        return;
    // The image viewer belongs to an editor in use, so it closes before the view stops taking
    // input.
    if (!enabled)
        endImageQuickLookOfView();
    // After a detach a request to enable has no effect: true combined with m_didDetach gives
    // false, and the view is set from this result, not from the argument.
    m_surface->routeInputEnabled = enabled && !m_didDetach;
    setViewTakesInput(m_surface->routeInputEnabled);
}

void MacWorkspaceVisualHostCoordinator::focusEditor()
{
    // An editor whose input is still off gets no focus, since keys sent to it would go nowhere.
    if (MacVisualWorkspaceTextView* view = textView(); view && m_surface->routeInputEnabled)
        view->setFocus(Qt::OtherFocusReason);
}

void MacWorkspaceVisualHostCoordinator::detachFromContentBoundary()
{
    detachFromBoundary();
}

std::optional<qint64> MacWorkspaceVisualHostCoordinator::readingAnchor() const
{
    MacVisualWorkspaceTextView* view = textView();
    if (!view || !m_participant || m_didDetach)
        return std::nullopt;
    const std::optional<qint64> displayOffset = readingAnchorCharacterIndex(*view);
    if (!displayOffset)
        return std::nullopt;
    // The view counts in displayed characters while the route keeps source offsets, so the index
    // is converted before it leaves; holdReadingPosition takes a source offset in return.
    return readingSourceOffset(m_participant->projection(), *displayOffset);
}

void MacWorkspaceVisualHostCoordinator::holdReadingPosition(qint64 offset)
{
    MacVisualWorkspaceTextView* view = textView();
    if (!view || !m_participant || m_didDetach)
        return;
    // The hold lasts only while this very mount is the one the route shows.
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    // Route and mount ID are captured as they are now. Were they read from m_parent later, an
    // update could change what the hold is compared with, and a hold from an earlier mount might
    // count as current.
    const std::weak_ptr<MacEditorRouteController> route = m_parent.route;
    const QUuid mountID = m_parent.mountID;
    m_surface->beginReadingHold(offset, m_participant->projection(), [weak, route, mountID] {
        const std::shared_ptr<MacWorkspaceVisualHostCoordinator> coordinator = weak.lock();
        const std::shared_ptr<MacEditorRouteController> controller = route.lock();
        return coordinator && !coordinator->didDetach() && controller &&
               controller->effectiveRoute() == MacExperimentalEditorRoute::visual &&
               controller->visualMountID() == mountID;
    });
}

void MacWorkspaceVisualHostCoordinator::endImageQuickLookOfView()
{
    MacVisualWorkspaceTextView* view = textView();
    if (view && m_parent.imageQuickLook)
        m_parent.imageQuickLook->endImageQuickLook(view, true);
}

void MacWorkspaceVisualHostCoordinator::setViewTakesInput(bool takesInput)
{
    MacVisualWorkspaceTextView* view = textView();
    if (!view)
        return;
    // The order matters: QTextEdit's setReadOnly sets interaction flags and the input method
    // attribute itself, so both are set after it. A closed view then offers no text interaction at
    // all, not even the selecting a read-only one would allow.
    view->setReadOnly(!takesInput);
    view->setTextInteractionFlags(takesInput ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    view->setAttribute(Qt::WA_InputMethodEnabled, takesInput);
}

} // namespace lumaroo
