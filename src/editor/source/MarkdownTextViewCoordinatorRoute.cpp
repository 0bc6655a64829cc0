// The coordinator as the tab's source surface on the editing route, and its command keys.
#include "editor/source/MarkdownTextViewCoordinator.h"

#include "workspace/visual/MacEditorRouteError.h"
#include "editor/common/ReadingAnchor.h"
#include "editor/source/MarkdownNSTextView.h"

namespace lumaroo {

// ---------------------------------------------------------------------------------------------------------
// Route surface

std::optional<MarkdownEditorContentBoundary::Registration> MarkdownTextView::Coordinator::contentRegistration() const
{
    return registration;
}

// Returns a snapshot only while the view is ahead of what has been acknowledged. An empty result
// means that nothing is waiting, or that there is no participant or view to ask.
std::optional<MarkdownEditorContentSnapshot> MarkdownTextView::Coordinator::pendingInputSnapshot()
{
    if (!contentParticipant || !contentParticipant->textView())
        return std::nullopt;
    const MarkdownPlatformTextView& view = *contentParticipant->textView();
    MarkdownEditorContentSnapshot snapshot = contentParticipant->sourceParticipantCaretContext(view, true);
    // An open input-method composition counts as pending by itself, even when the two texts are
    // equal and no change is flagged.
    if (snapshot.hasPendingChanges || snapshot.acknowledgedText != snapshot.text || view.hasMarkedText())
        return snapshot;
    return std::nullopt;
}

// Throws when there is no participant, so a caller cannot mistake that state for a document with
// empty text.
MarkdownEditorContentSnapshot MarkdownTextView::Coordinator::confirmedSnapshot()
{
    if (!contentParticipant)
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    return contentParticipant->sourceParticipantContentSnapshot(true);
}

// Takes over the owner's text and selection, but only where the view already agrees with that
// text; it is not a way to replace differing content.
void MarkdownTextView::Coordinator::installOwnerRead(const MarkdownVisualOwnerRead& owner)
{
    if (!contentParticipant)
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    const MarkdownEditorContentSnapshot snapshot = contentParticipant->sourceParticipantContentSnapshot(true);
    // The tests run from left to right and installText comes last, so it is reached only for the
    // same document, with nothing pending and equal text. Typed input is therefore not
    // overwritten. A refusal by installText ends in the same error as a failed test.
    if (snapshot.documentID != owner.revision.documentID || snapshot.hasPendingChanges ||
        owner.source != snapshot.text || !installText(owner.source, owner.selection))
        throw MacEditorRouteError(MacEditorRouteError::Case::unconfirmedInput);
}

void MarkdownTextView::Coordinator::setRouteInputEnabled(bool enabled)
{
    // Recorded even without a view, because focusEditor, inputReceiver, focusAfterSelectionRequest
    // and doCommand read the flag themselves.
    routeInputEnabled = enabled;
    if (textView)
        textView->setAcceptsRouteInput(enabled);
    // Makes scroll passes that are still queued stale and clears the viewport lock, so a surface
    // that was switched off is not moved by them later. A reading hold is cancelled too, unless it
    // is being applied at this moment.
    if (!enabled)
        invalidateScrollGeneration();
}

void MarkdownTextView::Coordinator::focusEditor()
{
    // A surface that is disabled, hidden or outside a window must not take the keyboard from the
    // one in use.
    if (routeInputEnabled && textView && textView->window() && textView->isVisible())
        textView->setFocus(Qt::OtherFocusReason);
}

QObject* MarkdownTextView::Coordinator::inputReceiver() const
{
    // A disabled surface answers null just like one without a view, so callers have a single case
    // to handle.
    return routeInputEnabled ? textView.data() : nullptr;
}

void MarkdownTextView::Coordinator::detachFromContentBoundary()
{
    tearDownCoordinator();
}

std::optional<qint64> MarkdownTextView::Coordinator::readingAnchor() const
{
    if (!textView)
        return std::nullopt;
    return readingAnchorCharacterIndex(*textView);
}

// Finishes a source navigation once the route is ready, provided the owner's content is still what
// it was when `captured` was read. On failure the request ids join rejectedNavigationIDs.
void MarkdownTextView::Coordinator::completeSourceNavigation(
    const QUuid& documentID, const std::optional<CommittedContent>& captured,
    const std::optional<MacEditorRouteController::SourceNavigationReview>& review, const QSet<QUuid>& requestIDs,
    const std::weak_ptr<MacEditorRouteController>& weakController)
{
    // The strong reference keeps the controller alive through the calls below. If it is already
    // gone, the method ends without rejecting the ids or reporting anything.
    const std::shared_ptr<MacEditorRouteController> controller = weakController.lock();
    if (!controller)
        return;
    const std::optional<CommittedContent> current =
        parent.readCommittedContent ? parent.readCommittedContent() : std::nullopt;
    // The three request ids are compared along with the text: if the selection request was A when
    // captured and is B now, the navigation is refused even though the text is equal. Both
    // optionals are tested before they are dereferenced, so the order of the terms matters. A
    // missing review or an owner without content also counts as changed.
    const bool unchanged = parent.documentID == documentID && parent.experimentalRouteController == controller &&
                           current && captured && current->text == captured->text &&
                           current->selectionRequestID == captured->selectionRequestID &&
                           current->previewNavigationRequestID == captured->previewNavigationRequestID &&
                           current->revealRequestID == captured->revealRequestID && review;
    if (!unchanged) {
        rejectedNavigationIDs.unite(requestIDs);
        if (controller->reportFailure)
            controller->reportFailure(MacEditorRouteError(MacEditorRouteError::Case::ownerChanged));
        return;
    }
    // The controller can still refuse the review. The ids are then rejected as above, but nothing
    // is reported from here.
    if (!controller->routeCompleteSourceNavigation(*review)) {
        rejectedNavigationIDs.unite(requestIDs);
        return;
    }
    // Only a selection request that belongs to this navigation is marked as honoured. One whose id
    // is not in requestIDs keeps its turn, and the preview and reveal ids are not touched.
    if (captured->selectionRequestID && requestIDs.contains(*captured->selectionRequestID) &&
        lastSelectionRequestID != captured->selectionRequestID)
        lastSelectionRequestID = captured->selectionRequestID;
}

// Gives the view the focus only while the request still stands: it is the last one honoured, the
// owner still holds it and the participant is in sync.
void MarkdownTextView::Coordinator::focusAfterSelectionRequest(const QUuid& requestID, TextRange range)
{
    if (!routeInputEnabled || !textView || lastSelectionRequestID != requestID || !registration)
        return;
    const std::optional<CommittedContent> committed =
        parent.readCommittedContent ? parent.readCommittedContent() : std::nullopt;
    if (!committed || committed->selectionRequestID != requestID || !isParticipantInSync())
        return;
    // The selection must be exactly the requested one. If the request was for 40+0 and the caret
    // has since moved to 41+0, the focus is left where it is.
    if (textView->selectedRange() != range || !textView->window() || !textView->isVisible())
        return;
    textView->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------------------
// Command keys

bool MarkdownTextView::Coordinator::doCommand(MarkdownNSTextView::Command command)
{
    // True reports the command as handled, so a disabled surface claims its command keys instead
    // of leaving them to the caller.
    if (!routeInputEnabled)
        return true;
    // Without a palette callback the answer is false and the key is left to the caller; otherwise
    // the callback decides whether it used the key.
    const auto palette = [this](EditorPaletteKeyCommand key) {
        return parent.onPaletteKeyCommand && callHeld(parent.onPaletteKeyCommand, key);
    };
    switch (command) {
    case MarkdownNSTextView::Command::insertTab:
        return handleListIndentation(false);
    case MarkdownNSTextView::Command::insertBacktab:
        return handleListIndentation(true);
    case MarkdownNSTextView::Command::cancelOperation:
        return palette(EditorPaletteKeyCommand::cancel);
    case MarkdownNSTextView::Command::moveUp:
        return palette(EditorPaletteKeyCommand::moveUp);
    case MarkdownNSTextView::Command::moveDown:
        return palette(EditorPaletteKeyCommand::moveDown);
    case MarkdownNSTextView::Command::insertNewline:
        return palette(EditorPaletteKeyCommand::insertNewline);
    }
    return false;
}

// Flushes typed text, plans the change, asks the owner for permission, compares the patch with the
// text and only then edits. False is returned in one case alone, a selection that is not in a list
// item, so the caller can treat the key as an ordinary tab; a refused edit still uses up the key.
bool MarkdownTextView::Coordinator::handleListIndentation(bool outdent)
{
    namespace Command = MarkdownListEditingCommand;
    // No list edit is planned around an open input-method composition, whose text is still
    // provisional. The key is claimed all the same.
    if (!textView || textView->hasMarkedText())
        return true;
    // The plan is made against text the owner holds, so typed text is committed first.
    if (!parent.onContentFlush || !callHeld(parent.onContentFlush, parent.documentID, true))
        return true;
    // The flush runs the owner's code, which can take the view away, so the pointer is tested a
    // second time before it is dereferenced.
    if (!textView)
        return true;
    MarkdownNSTextView& view = *textView;
    const TextRange selection = view.selectedRange();
    // A planner supplied by the services takes the place of the built-in one; both get the text
    // and selection as they stand after the flush.
    const Command::Outcome outcome =
        m_services.prepareIndentation
            ? m_services.prepareIndentation(view.rawText(), selection, outdent)
            : Command::prepareIndentation(view.rawText(), selection.location, selection.length, outdent);
    // Reasons and plans are alternatives of one variant. Every reason has to leave inside this
    // block, because std::get below throws if the outcome holds no plan.
    if (const auto* reason = std::get_if<Command::UnsupportedReason>(&outcome)) {
        if (*reason == Command::UnsupportedReason::notListItem)
            return false;
        if (parent.onListCommandRejected)
            callHeld(parent.onListCommandRejected, *reason);
        return true;
    }
    const Command::EditPlan& plan = std::get<Command::EditPlan>(outcome);
    // An owner that gives no permission callback has not agreed to the edit, so it is refused.
    const ListCommandPermission permission =
        parent.canApplyListCommand ? parent.canApplyListCommand(plan) : ListCommandPermission::unavailable;
    if (permission != ListCommandPermission::allowed) {
        // Mixed line endings are the one refusal passed on with a reason; the others reach the
        // owner as an empty optional.
        if (parent.onListCommandRejected)
            callHeld(parent.onListCommandRejected, permission == ListCommandPermission::mixedLineEndings
                                                       ? std::optional(Command::UnsupportedReason::mixedLineEndings)
                                                       : std::nullopt);
        return true;
    }
    const DocumentTextPatch& patch = plan.patch;
    const TextRange range{patch.range.location, patch.range.length};
    // The patch is compared with the text once more, after the permission callback has run. A
    // patch for 10+2 that expects two spaces needs a text of at least 12 characters with those
    // spaces at 10. The bounds are tested before mid(), which cuts an excessive range short
    // without reporting it.
    const bool fits = range.location >= 0 && range.length >= 0 && range.end() <= view.textLength() &&
                      view.rawText().mid(range.location, range.length) == patch.expectedText;
    if (!fits) {
        if (parent.onListCommandRejected)
            callHeld(parent.onListCommandRejected, std::nullopt);
        return true;
    }
    // The edit goes through the view's funnel, which stages it with the participant and reports the change.
    isApplyingStructuralEdit = true;
    const MarkdownPlatformTextView::ChangeOutcome applied =
        view.replaceText(range, patch.replacementText, TextChangeOrigin::Command,
                         TextRange{plan.selectionAfter.location, plan.selectionAfter.length});
    // Lowered before the outcome is examined, so the refusal path below does not leave it raised
    // for later edits.
    isApplyingStructuralEdit = false;
    if (applied != MarkdownPlatformTextView::ChangeOutcome::Applied) {
        if (parent.onListCommandRejected)
            callHeld(parent.onListCommandRejected, std::nullopt);
        return true;
    }
    // Commits the edit at once, so the owner already holds it when the next command is planned.
    // The answer is not used, as the text has been changed by then.
    if (parent.onContentFlush)
        callHeld(parent.onContentFlush, parent.documentID, true);
    return true;
}

} // namespace lumaroo
