// The visual host's link-target dialog: opened for the link (or the plain text) at the selection, it edits through
// one review of the participant and answers in the dialog while it stays open. At most one is open per editor, and
// every callback of a dialog acts only while that very dialog is the open one.

#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/links/MacLinkAddressField.h"
#include "editor/visual/links/MacLinkTargetEditorController.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialog>

#include <algorithm>

namespace lumaroo {

namespace {

using BoundaryError = MarkdownEditorContentBoundaryError;
using LinkError = MarkdownVisualProjection::LinkTargetEditError;

// A window already showing a window-modal dialog takes no second one.
bool hasAttachedSheet(const QWidget& window)
{
    // The search covers the window's descendants at any depth, but a dialog counts only when it is
    // both visible and modal. A hidden dialog that still awaits deletion, or a modeless one,
    // therefore does not block a new one.
    const QList<QDialog*> dialogs = window.findChildren<QDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(),
                       [](const QDialog* dialog) { return dialog->isVisible() && dialog->isModal(); });
}

// What the dialog tells the writer when an apply fails and the dialog stays open.
QString applyFailureMessage(const std::exception_ptr& error)
{
    // Rethrowing is how the stored exception gets its type back for the handlers to sort. A
    // handler whose case does not match simply runs to its end, so such an error shares the stale
    // message below with the unknown ones.
    try {
        std::rethrow_exception(error);
    } catch (const BoundaryError& e) {
        // The one failure that passes by itself: once the composition ends, the same apply can be
        // tried again from the open dialog.
        if (e.errorCase() == BoundaryError::Case::inputInProgress)
            return localizedString(QStringLiteral("editor.content.inputInProgress"));
    } catch (const LinkError& e) {
        if (e.errorCase() == LinkError::Case::invalidDestination ||
            e.errorCase() == LinkError::Case::presentationChanged)
            return localizedString(QStringLiteral("visual.link.invalid"));
    } catch (...) {
        // Anything else means the dialog no longer edits what it showed.
    }
    return localizedString(QStringLiteral("visual.link.stale"));
}

} // namespace

MacLinkTargetEditorController* MacWorkspaceVisualHostCoordinator::activeLinkController() const
{
    return m_activeLinkController.data();
}

bool MacWorkspaceVisualHostCoordinator::isLinkDialogContextCurrent() const
{
    // The second half looks at a flag rather than at the active tab, because a tab that was left
    // and came back to would pass a direct comparison. With no dialog open the flag is false, so
    // the answer is then acceptsVisualCommands alone.
    return acceptsVisualCommands() && !m_linkDialogContextInvalidated;
}

void MacWorkspaceVisualHostCoordinator::editLinkTarget()
{
    ++m_linkTargetRequests;
    // A second request while a dialog is open changes nothing but the counter above; the first
    // dialog keeps its review.
    if (m_linkDialogID)
        return;
    MacVisualWorkspaceTextView* view = textView();
    if (!isLinkDialogContextCurrent() || !m_surface || !m_participant || !view)
        return;
    QWidget* window = view->window();
    if (!window || hasAttachedSheet(*window))
        return;

    // The view is looked at before a review is made, because a review describes confirmed text. A
    // change nobody can account for is an error and goes to onError, while a composition or a
    // mutation still running is ordinary and only sets the status message.
    const MarkdownVisualNativeObservation native = m_surface->makeSurfaceContentSnapshot();
    if (native.hasUnknownMutation) {
        if (m_parent.onError)
            m_parent.onError(std::make_exception_ptr(
                MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unconfirmedInput)));
        return;
    }
    if (native.hasMarkedText || native.mutationDepth > 0) {
        if (m_parent.workspace)
            m_parent.workspace->status.setStatusMessage(localizedString(QStringLiteral("editor.content.inputInProgress")));
        return;
    }

    // Everything that fails from here on, including the stale review thrown below, reaches
    // reportLinkDialogOpeningError, so a dialog that cannot open is answered in one place.
    try {
        const MarkdownVisualEditorContentParticipant::LinkTargetReview review =
            m_participant->makeLinkTargetReview(true);
        // Making the review reads the owner, which may have moved the editor or its window underneath.
        if (!isLinkDialogContextCurrent() || textView() != view || view->window() != window ||
            hasAttachedSheet(*window)) {
            // The review has to be ended here: no member refers to it yet, so closeLinkDialog
            // could not end it later.
            m_participant->endLinkTargetReview(review);
            throw LinkError(LinkError::Case::staleReview);
        }
        presentLinkDialog(review, window);
    } catch (...) {
        reportLinkDialogOpeningError(std::current_exception());
    }
}

void MacWorkspaceVisualHostCoordinator::presentLinkDialog(
    const MarkdownVisualEditorContentParticipant::LinkTargetReview& review, QWidget* window)
{
    // A fresh identifier for every dialog lets a late callback of a closed one be told from the
    // dialog now open. If dialog A is closed and B opened, a call that carries A's identifier
    // fails the comparison with m_linkDialogID and does nothing.
    const QUuid dialogID = QUuid::createUuid();
    auto* controller = new MacLinkTargetEditorController(review.destination, review.isCreating, window);
    controller->setWindowTitle(localizedString(review.isCreating ? QStringLiteral("visual.link.createTitle")
                                                                 : QStringLiteral("visual.link.title")));

    // These members are set before the observation starts, since its first check compares the
    // identifier and its connection uses the controller as context. The flag is cleared first as
    // well: clearing it afterwards would wipe out what that first check found.
    m_linkDialogID = dialogID;
    m_linkDialogReview = review;
    m_activeLinkController = controller;
    m_linkDialogContextInvalidated = false;
    observeLinkDialogTab(dialogID);
    installLinkDialogCallbacks(*controller, dialogID);

    // QDialog::open returns at once instead of running a loop of its own, so the outcome arrives
    // through the callbacks, which must already be installed.
    controller->open();
    controller->addressField()->setFocus(Qt::OtherFocusReason);
}

void MacWorkspaceVisualHostCoordinator::observeLinkDialogTab(const QUuid& dialogID)
{
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    const auto observe = [weak, dialogID] {
        const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock();
        if (!self || self->m_linkDialogID != dialogID)
            return;
        // Once another tab was in front the dialog no longer edits what the writer sees, even after coming back.
        const WeakComponents workspace = self->m_parent.workspace;
        // The flag is only ever raised here, never lowered. With the tabs going from this document
        // to another and back, the second change raises nothing new but also does not clear the
        // first; closing the dialog or presenting a new one does. A workspace that is gone counts
        // as another tab.
        if (!workspace || workspace->tabs.activeSessionID() != self->m_parent.documentID)
            self->m_linkDialogContextInvalidated = true;
    };
    // Run once by hand, because the signal reports later changes only and the tab may already have
    // moved while the review was made.
    observe();
    if (const WeakComponents workspace = m_parent.workspace)
        m_linkDocumentObservation =
            QObject::connect(&workspace->announcements, &WorkspaceAnnouncements::sessionsChanged,
                             m_activeLinkController.data(), observe);
}

void MacWorkspaceVisualHostCoordinator::installLinkDialogCallbacks(MacLinkTargetEditorController& controller,
                                                                   const QUuid& dialogID)
{
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    // The returned text is what the dialog tells the writer; no value means the link was applied.
    // The locked pointer also keeps the coordinator alive until applyLinkDialog returns, even if
    // the edit makes its owner let go of it.
    controller.onApply = [weak, dialogID](const QString& destination) -> std::optional<QString> {
        const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock();
        if (!self)
            return localizedString(QStringLiteral("visual.link.stale"));
        return self->applyLinkDialog(dialogID, destination);
    };
    controller.onCancel = [weak, dialogID] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->closeLinkDialog(dialogID);
    };
    controller.onUseSource = [weak, dialogID] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->useSourceFromLinkDialog(dialogID);
    };
    // Both ways a dialog can end lead to the same close. It may run twice for one dialog, once for
    // finished and once for destroyed, and the second run stops at the identifier check.
    const auto close = [weak, dialogID] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->closeLinkDialog(dialogID);
    };
    QObject::connect(&controller, &QDialog::finished, &controller, close);
    // A window that goes takes the dialog with it without finishing it; its review must not outlive it.
    QObject::connect(&controller, &QObject::destroyed, close);
}

std::optional<QString> MacWorkspaceVisualHostCoordinator::applyLinkDialog(const QUuid& dialogID,
                                                                          const QString& destination)
{
    if (m_linkDialogID != dialogID || !m_linkDialogReview || !m_participant)
        return localizedString(QStringLiteral("visual.link.stale"));
    // Copied because closeLinkDialog resets the member, while the review is still needed
    // afterwards to choose between the created and the updated message.
    const MarkdownVisualEditorContentParticipant::LinkTargetReview review = *m_linkDialogReview;
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    // Called once before the edit and handed to the participant as its check during it. It throws
    // instead of returning false, so a dialog that was closed, or whose tab was left, takes the
    // same path as any other failed apply.
    const auto stillCurrent = [weak, dialogID] {
        const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock();
        if (!self || self->m_linkDialogID != dialogID || !self->isLinkDialogContextCurrent())
            throw LinkError(LinkError::Case::staleReview);
    };
    // The participant groups edits by this time, in seconds, as it does typing.
    const double uptime = m_surface && m_surface->editClock
                              ? double(m_surface->editClock->now().toMSecsSinceEpoch()) / 1000.0
                              : double(QDeadlineTimer::current().deadlineNSecs()) / 1e9;
    try {
        stillCurrent();
        // A second owner for the length of the call, so that a participant dropped by the
        // coordinator meanwhile is not destroyed while it is applying.
        const std::shared_ptr<MarkdownVisualEditorContentParticipant> participant = m_participant;
        const MarkdownVisualSubmission submission =
            participant->applyLinkTarget(review, destination, stillCurrent, uptime);
        // Closed before anything is reported, so the review has ended and the dialog is no longer
        // the open one when the status message or onError runs other code.
        closeLinkDialog(dialogID);
        if (submission.outcome == MarkdownVisualSubmission::Outcome::committed && m_parent.workspace)
            m_parent.workspace->status.setStatusMessage(localizedString(
                review.isCreating ? QStringLiteral("visual.link.created") : QStringLiteral("visual.link.updated")));
        // The edit can have gone through and still carry an error. That error goes to onError, and
        // the dialog is told of success all the same.
        if (submission.deferredError && m_parent.onError)
            m_parent.onError(submission.deferredError);
        return std::nullopt;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The dialog's message is enough for a plain refusal such as an invalid destination. When
        // the participant holds evidence, or the view shows a change it cannot account for, the
        // writer's input is at stake and onError has to hear of it too. Either way the dialog is
        // not closed here.
        const bool viewUnaccounted = m_surface && m_surface->makeSurfaceContentSnapshot().hasUnknownMutation;
        if ((m_participant && m_participant->holdsRecoveryEvidence()) || viewUnaccounted) {
            if (m_parent.onError)
                m_parent.onError(error);
        }
        return applyFailureMessage(error);
    }
}

void MacWorkspaceVisualHostCoordinator::useSourceFromLinkDialog(const QUuid& dialogID)
{
    if (m_linkDialogID != dialogID)
        return;
    // Read before closing, because closing clears the invalidated flag: a dialog whose tab had
    // been left would look current again afterwards and would send the tab to the source editor.
    const bool current = isLinkDialogContextCurrent();
    closeLinkDialog(dialogID);
    if (current)
        fallBackToSource(QStringLiteral("visual.link.createOrEditUnsupported"));
}

void MacWorkspaceVisualHostCoordinator::closeLinkDialog(const QUuid& dialogID)
{
    if (m_linkDialogID != dialogID)
        return;
    // The review ends first, while both it and the participant are still at hand; the next lines
    // forget it.
    if (m_linkDialogReview && m_participant)
        m_participant->endLinkTargetReview(*m_linkDialogReview);
    // The state is cleared before the dialog is told to finish, since done emits finished, which
    // calls this method again. That inner call finds no identifier and returns, so the review is
    // not ended twice.
    m_linkDialogID.reset();
    m_linkDialogReview.reset();
    QObject::disconnect(m_linkDocumentObservation);
    m_linkDialogContextInvalidated = false;
    const QPointer<MacLinkTargetEditorController> controller = m_activeLinkController;
    m_activeLinkController.clear();
    // Null when the dialog is already being destroyed: Qt clears its QPointers before it emits
    // destroyed. The review has been ended by then and there is nothing left to close.
    if (!controller)
        return;
    // Later, not now: this may run inside one of the dialog's own callbacks.
    controller->done(QDialog::Rejected);
    controller->deleteLater();
}

void MacWorkspaceVisualHostCoordinator::reportLinkDialogOpeningError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LinkError& e) {
        // A selection the dialog cannot edit is not an error for the writer: the source editor can
        // still do it. The other link cases, a stale review among them, leave this handler and go
        // to onError.
        if (e.errorCase() == LinkError::Case::noSingleSupportedLink) {
            fallBackToSource(QStringLiteral("visual.link.createOrEditUnsupported"));
            return;
        }
    } catch (const BoundaryError& e) {
        if (e.errorCase() == BoundaryError::Case::inputInProgress) {
            if (m_parent.workspace)
                m_parent.workspace->status.setStatusMessage(localizedString(QStringLiteral("editor.content.inputInProgress")));
            return;
        }
    } catch (...) {
        // Passed on below.
    }
    if (m_parent.onError)
        m_parent.onError(error);
}

} // namespace lumaroo
