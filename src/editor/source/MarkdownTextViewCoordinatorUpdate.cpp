// The update cycle: the workspace's new value reconciled with the text view. Owner text goes in only while the
// view holds nothing unconfirmed; each request is honoured once, and only when the committed content names it.
#include "editor/source/MarkdownTextViewCoordinator.h"

#include "editor/source/EditorTypography.h"
#include "editor/source/MarkdownHighlightOverlayView.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/ScrollDiagnosticsLog.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// The location is clamped first, then the length to what is left after it, so the result always
// lies inside the text. With a text length of 10, 8+5 becomes 8+2 and 15+3 becomes 10+0. A
// negative location moves to 0 without shortening the length: -3+5 becomes 0+5.
TextRange clampedRequestRange(DocumentTextRange range, qsizetype length)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    return TextRange{location, std::clamp<qsizetype>(range.length, 0, length - location)};
}

QString shortID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).left(8);
}

QString rangeText(TextRange range)
{
    return QString::number(range.location) + u'+' + QString::number(range.length);
}

QString rangeText(DocumentTextRange range)
{
    return rangeText(TextRange{range.location, range.length});
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A request is pending when the committed content names it, it was never refused a route switch and it was
// not honoured before.
bool isEligible(const QUuid& requestID, const std::optional<QUuid>& committedID, const QSet<QUuid>& rejected,
                const std::optional<QUuid>& lastHonoured)
{
    // Both comparisons work on optionals: an empty committedID equals no request, so nothing is
    // pending then, and an empty lastHonoured differs from every id, so the first request of a
    // kind can pass.
    return committedID == requestID && !rejected.contains(requestID) && lastHonoured != requestID;
}

// A text field of the editor's own window holds the keyboard (the find field, the article title): the writer is
// typing there, and a selection the document is asked to show moves its caret without taking their keys.
bool typingFieldHoldsKeyboard(const QWidget& view)
{
    // The cast yields null both when nothing has focus and when the focused widget is no line
    // edit. A hidden or read-only field, or one in another window, does not count either.
    const auto* field = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
    return field && field->isVisible() && !field->isReadOnly() && field->window() == view.window();
}

} // namespace

// The values of one update, not kept afterwards.
struct MarkdownTextView::Coordinator::UpdatePass {
    // Empty when the owner supplies no reader or the reader returns nothing; the update then takes
    // its text from the fields and picks up no request.
    std::optional<CommittedContent> committed;
    QString committedText;
    // Read once near the start of the update, so every later step makes the same decision about a
    // composition in progress.
    bool hasMarkedText = false;
    std::optional<PreviewSourceNavigationRequest> previewNavigation;
    std::optional<TextSelectionRequest> selection;
    std::optional<TextRevealRequest> reveal;
    // The state of the reading hold after a scrolling request has had its chance to cancel it.
    bool holdActive = false;
    bool preserveSelection = false;
    // Differs from preserveSelection only under a reading hold: the request still asks for an
    // unmoved viewport, but this update then neither saves nor restores an origin.
    bool preserveViewport = false;
    // Meaningful only when preserveViewport is true.
    QPointF savedOrigin;
    bool suppressSelectionScroll = false;
    // Stays empty without a selection request, and also when a hold is active and the selection
    // does not scroll.
    std::optional<int> selectionGeneration;
    // Starts as a change of focus or typewriter mode, is then raised or cleared by the steps that
    // follow, and finally decides whether the comfort scroll runs.
    bool modesChanged = false;
};

// Runs in a fixed order: pick the pending requests, prepare the scroll state, bring in the owner's
// text, refresh callbacks, geometry and styling, apply the requests, then settle the viewport.
// Requests come after the text because their ranges are clamped to the length the view has by
// then. While marked text exists, requests are picked but not applied, and since their ids are not
// recorded they stay pending.
void MarkdownTextView::Coordinator::update(const Fields& fields)
{
    if (!textView)
        return;
    MarkdownNSTextView& view = *textView;
    // Stored before anything else is read, because the helpers called below take their input from
    // parent.
    parent = fields;
    UpdatePass pass;
    pass.committed = parent.readCommittedContent ? parent.readCommittedContent() : std::nullopt;
    pass.committedText = pass.committed ? pass.committed->text : parent.text;
    // Has to come before the requests are picked, since it prunes the rejected ids that isEligible
    // consults.
    reviewRouteNavigation(pass.committed);
    pass.hasMarkedText = view.hasMarkedText();

    // Request selection: a preview navigation wins over a selection and a reveal handed over with it.
    const bool confirmed = hasConfirmedContent();
    // Requests that are not picked here are not recorded as honoured, so a later update can still
    // take them as long as the committed content names them.
    if (confirmed && pass.committed) {
        if (parent.previewNavigationRequest &&
            isEligible(parent.previewNavigationRequest->id, pass.committed->previewNavigationRequestID,
                       rejectedNavigationIDs, lastPreviewNavigationRequestID))
            pass.previewNavigation = parent.previewNavigationRequest;
        if (!pass.previewNavigation) {
            if (parent.selectionRequest && isEligible(parent.selectionRequest->id, pass.committed->selectionRequestID,
                                                      rejectedNavigationIDs, lastSelectionRequestID))
                pass.selection = parent.selectionRequest;
            if (parent.revealRequest && isEligible(parent.revealRequest->id, pass.committed->revealRequestID,
                                                   rejectedNavigationIDs, lastRevealRequestID))
                pass.reveal = parent.revealRequest;
        }
    }

    // A selection that does not scroll leaves the hold in place; the other requests move the view
    // and therefore end it. The hold is read again below so that the rest of the update sees the
    // outcome.
    if (isReadingHoldActive() &&
        (pass.previewNavigation || pass.reveal || (pass.selection && pass.selection->scrollsToSelection)))
        cancelReadingHold(QStringLiteral("navigation"));
    pass.holdActive = isReadingHoldActive();
    // Compared before applyExternalText can change lastKnownText, so the diagnostic line tells
    // whether this update arrived with different text.
    const bool externalTextMatches = lastKnownText == pass.committedText;

    // Selection preparation.
    if (pass.selection) {
        pass.preserveSelection =
            pass.selection->scrollBehavior.kind() == TextSelectionScrollBehavior::Kind::preserveViewport;
        pass.preserveViewport = pass.preserveSelection && !pass.holdActive;
        if (pass.preserveViewport) {
            // Taken before the text, geometry or selection changes, any of which may move the
            // view; this is the origin put back at the end of the update.
            pass.savedOrigin = clipOrigin();
            pass.suppressSelectionScroll = true;
        } else {
            // An aligned request suppresses the scroll that comes with setting the selection,
            // while a preserved viewport is still the only case that restores an origin.
            pass.suppressSelectionScroll =
                pass.selection->scrollBehavior.kind() == TextSelectionScrollBehavior::Kind::align;
        }
        // Under a hold, a selection that does not scroll starts no new generation, and
        // applySelection then falls back to the current scrollGeneration.
        if (!pass.holdActive || pass.selection->scrollsToSelection) {
            if (pass.preserveViewport)
                pass.selectionGeneration = beginViewportPreservingScroll(pass.savedOrigin);
            else if (pass.selection->scrollsToSelection)
                pass.selectionGeneration = beginProgrammaticScroll();
            else
                pass.selectionGeneration = invalidateScrollGeneration();
        }
    }
    diagnose([&] {
        QStringList lines;
        const QPointF origin = clipOrigin();
        const QString originText = scrollDiagnosticPair(origin.x(), origin.y());
        if (pass.selection)
            lines << QStringLiteral("update.selection pending id=") + shortID(pass.selection->id) +
                         QStringLiteral(" behavior=") + pass.selection->scrollBehavior.description() +
                         QStringLiteral(" range=") + rangeText(pass.selection->range) +
                         QStringLiteral(" scrollRange=") +
                         (pass.selection->scrollRange ? rangeText(*pass.selection->scrollRange)
                                                      : QStringLiteral("nil")) +
                         QStringLiteral(" origin=") + originText + QStringLiteral(" visible=") +
                         visibleTextDescription() + QStringLiteral(" externalText=") + boolText(!externalTextMatches) +
                         QStringLiteral(" revealPending=") + boolText(pass.reveal.has_value()) +
                         QStringLiteral(" readingHold=") + boolText(pass.holdActive);
        if (pass.reveal)
            lines << QStringLiteral("update.reveal pending id=") + shortID(pass.reveal->id) +
                         QStringLiteral(" range=") + rangeText(pass.reveal->range) +
                         QStringLiteral(" selectionPending=") + boolText(pass.selection.has_value()) +
                         QStringLiteral(" preserveSelection=") + boolText(pass.preserveSelection) +
                         QStringLiteral(" origin=") + originText + QStringLiteral(" visible=") +
                         visibleTextDescription();
        if (pass.previewNavigation)
            lines << QStringLiteral("update.previewNav pending id=") + shortID(pass.previewNavigation->id) +
                         QStringLiteral(" line=") + QString::number(pass.previewNavigation->sourceLine) +
                         QStringLiteral(" caret=") + rangeText(pass.previewNavigation->caretRange) +
                         QStringLiteral(" scroll=") + rangeText(pass.previewNavigation->scrollRange) +
                         QStringLiteral(" origin=") + originText + QStringLiteral(" visible=") +
                         visibleTextDescription();
        return lines.join(u'\n');
    });
    // Raised before the text and the selection are touched, because applySelection hands this flag
    // on to setSelectedRange. The last call of the update settles it.
    if (pass.suppressSelectionScroll)
        view.suppressesProgrammaticSelectionScroll = true;

    // Compared first and stored afterwards, so a mode switch counts as a change in one update
    // only.
    pass.modesChanged = parent.isFocusMode != lastFocusMode || parent.isTypewriterMode != lastTypewriterMode;
    lastFocusMode = parent.isFocusMode;
    lastTypewriterMode = parent.isTypewriterMode;

    // Replacing text under an unfinished input method composition would disturb it, so the owner's
    // text waits for an update without marked text.
    if (!pass.hasMarkedText)
        applyExternalText(pass.committedText, pass.preserveViewport);

    wireTextViewCallbacks();
    reportSelectionAnchor();
    // The result is passed on to updateContainerGeometry, which therefore learns whether the
    // settings differ from before.
    const bool geometryChanged =
        updateGeometrySettings(view, parent.isFocusMode, parent.isTypewriterMode, parent.editorMaxWidth);
    updateContainerGeometry(view, std::nullopt, std::nullopt, geometryChanged);

    if (!pass.hasMarkedText) {
        applyInterfaceTheme(view, parent, m_services.defaults);
        const bool typographyApplied = applyTypography(view, false, parent);
        // The diagnostic navigation is not even tried when a preview navigation is pending or a
        // hold is active. When it does run, it takes the place of the selection, the reveal and
        // the comfort scroll for this update, and the skipped requests keep their pending state.
        if (!pass.previewNavigation && !pass.holdActive && runScrollDiagnosticNavigation()) {
            pass.modesChanged = false;
        } else {
            if (!pass.previewNavigation) {
                // Newly applied typography is treated like a mode change, so it too can lead to a
                // comfort scroll.
                pass.modesChanged = pass.modesChanged || typographyApplied;
            } else {
                applyPreviewNavigation(*pass.previewNavigation);
                // The navigation has chosen its own scroll position, which a comfort scroll would
                // move away again.
                pass.modesChanged = false;
            }
            // Only a plain scroll to the selection returns true and asks for a comfort scroll; a
            // false result leaves an earlier mode change standing.
            if (pass.selection && applySelection(*pass.selection, pass.selectionGeneration))
                pass.modesChanged = true;
            if (pass.reveal)
                applyReveal(*pass.reveal, pass.selection.has_value());
        }
        // Highlights are left alone while a local edit is still pending, and a later update
        // without one applies them.
        if (!hasPendingLocalTextEdit)
            applyHighlights();
    }

    if (!pass.preserveViewport) {
        // The hold is asked for again instead of using pass.holdActive, because the steps in
        // between may have changed it.
        if (pass.modesChanged && !pass.hasMarkedText && !isReadingHoldActive() && routeInputEnabled)
            applyComfortScroll();
    } else {
        diagnose([&] {
            const QPointF origin = clipOrigin();
            return QStringLiteral("update.restoreImmediate target=") +
                   scrollDiagnosticPair(pass.savedOrigin.x(), pass.savedOrigin.y()) + QStringLiteral(" before=") +
                   scrollDiagnosticPair(origin.x(), origin.y()) + QStringLiteral(" visible=") +
                   visibleTextDescription();
        });
        // The origin is put back at once, and the scheduled restores receive the same origin
        // together with the generation begun for this selection. That generation is set on this
        // path, since preserveViewport implies that no hold was active.
        restoreViewportOrigin(pass.savedOrigin);
        if (pass.selectionGeneration)
            scheduleViewportRestores(*pass.selectionGeneration, pass.savedOrigin);
    }
    // Reached on every path past the null check, also when nothing was suppressed, so the view's
    // flag is not left to the individual branches.
    settleSelectionScrollSuppression(pass.suppressSelectionScroll);
}

// Repeated on each update so that the view calls the handlers from the newest fields and not those
// of an earlier value.
void MarkdownTextView::Coordinator::wireTextViewCallbacks()
{
    if (!textView)
        return;
    MarkdownNSTextView::Callbacks& callbacks = textView->callbacks;
    callbacks.onPasteImages = parent.onPasteImages;
    callbacks.onDroppedFiles = parent.onDroppedFiles;
    callbacks.onSlashCommand = parent.onSlashCommand;
    callbacks.onFind = parent.onFind;
    callbacks.onAIAction = parent.onAIAction;
    callbacks.onShowAISettings = parent.onShowAISettings;
    callbacks.provideAIMenuEntries = parent.aiMenuEntries;
    // The view stores these callbacks, so a strong pointer in them would keep the coordinator
    // alive through its own view. Once the coordinator is gone, lock gives null and each callback
    // returns false.
    std::weak_ptr<Coordinator> weak = weak_from_this();
    callbacks.onUndo = [weak] {
        const auto self = weak.lock();
        return self && self->performDocumentUndo();
    };
    callbacks.onRedo = [weak] {
        const auto self = weak.lock();
        return self && self->performDocumentRedo();
    };
    callbacks.canUndoDocument = [weak] {
        const auto self = weak.lock();
        return self && self->canPerformDocumentUndo();
    };
    callbacks.canRedoDocument = [weak] {
        const auto self = weak.lock();
        return self && self->canPerformDocumentRedo();
    };
    callbacks.doCommand = [weak](MarkdownNSTextView::Command command) {
        const auto self = weak.lock();
        return self && self->doCommand(command);
    };
}

// ---------------------------------------------------------------------------------------------------------
// Owner text and requests

void MarkdownTextView::Coordinator::applyExternalText(const QString& committedText, bool preserveViewport)
{
    // Typed text the workspace has not acknowledged is never overwritten, however the owner's text differs.
    if (!contentParticipant || !contentParticipant->sourceParticipantSnapshotState() || !textView)
        return;
    // The comparison is with the text last taken over, so an update that changes only other fields
    // ends here without computing a patch.
    if (lastKnownText == committedText)
        return;
    MarkdownNSTextView& view = *textView;
    // Read before the replacement, as the edit itself can move the caret.
    const TextRange selection = view.selectedRange();
    // Text the platform view cannot represent leaves both the view and lastKnownText as they were.
    if (!MarkdownPlatformTextView::isRepresentable(committedText))
        return;
    // The patch runs from the view's raw text to the committed text, so only the returned range is
    // replaced and not the whole document.
    const DocumentTextPatch patch = MarkdownWorkspaceEditingState::minimalTextPatch(view.rawText(), committedText);
    // True only around the installation, which lets code reacting to the change tell it from
    // typing. It is cleared before the result is checked, so a refused replacement does not leave
    // it set.
    isApplyingExternalText = true;
    const bool installed =
        view.installReplacement(TextRange{patch.range.location, patch.range.length}, patch.replacementText, selection);
    isApplyingExternalText = false;
    // lastKnownText keeps its old value after a refusal, so the next update compares unequal again
    // and retries.
    if (!installed)
        return;
    // Cached line data describes the old text and must go before anything asks for lines again.
    resetLineCache();
    lastKnownText = committedText;
    contentParticipant->sourceParticipantVerifyStorage();
    if (!preserveViewport) {
        const qsizetype length = committedText.size();
        const qsizetype location = std::min(length, selection.location);
        // The old selection is fitted to the new length: with 90+10 selected, a text of 95 gives
        // 90+5 and a text of 50 gives 50+0. When the viewport is to be preserved, this step is
        // skipped.
        view.setSelectedRange(TextRange{location, std::min(length - location, selection.length)}, true);
    }
}

// Expects a live textView, which update has checked. The id is recorded first, so the request
// counts as honoured from here on.
void MarkdownTextView::Coordinator::applyPreviewNavigation(const PreviewSourceNavigationRequest& request)
{
    MarkdownNSTextView& view = *textView;
    lastPreviewNavigationRequestID = request.id;
    const TextRange caret = clampedRequestRange(request.caretRange, view.textLength());
    const TextRange scroll = clampedRequestRange(request.scrollRange, view.textLength());
    // Begun before the caret moves; the same generation is handed to the final scroll.
    const int generation = beginPreviewNavigation(request.sourceLine);
    setSelectionForPreviewNavigation(caret);
    // Focus is taken only by a visible view; a hidden one still gets its caret and scroll.
    if (view.window() && view.isVisible())
        view.setFocus(Qt::OtherFocusReason);
    diagnose([&] {
        return QStringLiteral("update.previewNav.apply id=") + shortID(request.id) + QStringLiteral(" generation=") +
               QString::number(generation) + QStringLiteral(" safeCaret=") + rangeText(caret) +
               QStringLiteral(" safeScroll=") + rangeText(scroll) + QStringLiteral(" afterSelection=") +
               rangeText(view.selectedRange()) + QStringLiteral(" visible=") + visibleTextDescription();
    });
    scrollToPreviewNavigationTarget(scroll, request.sourceLine, generation, request.alignment);
}

// Returns true only when the view's plain scroll was used, which allows update to add a comfort
// scroll. A selection that does not scroll, or one placed by an explicit alignment, returns false.
// Like the other apply steps it relies on update having checked textView.
bool MarkdownTextView::Coordinator::applySelection(const TextSelectionRequest& request,
                                                   std::optional<int> selectionGeneration)
{
    MarkdownNSTextView& view = *textView;
    lastSelectionRequestID = request.id;
    const TextRange range = clampedRequestRange(request.range, view.textLength());
    // The scrolled range may differ from the selected one, for instance a whole section around a
    // caret; without one, the selection itself is the target.
    const TextRange target = request.scrollRange ? clampedRequestRange(*request.scrollRange, view.textLength()) : range;
    const int generation = selectionGeneration.value_or(scrollGeneration);
    diagnose([&] {
        const QPointF origin = clipOrigin();
        return QStringLiteral("update.applySelection id=") + shortID(request.id) + QStringLiteral(" generation=") +
               QString::number(generation) + QStringLiteral(" safe=") + rangeText(range) +
               QStringLiteral(" safeScroll=") + rangeText(target) + QStringLiteral(" before=") +
               scrollDiagnosticPair(origin.x(), origin.y()) + QStringLiteral(" visible=") + visibleTextDescription();
    });
    view.setSelectedRange(range, view.suppressesProgrammaticSelectionScroll);
    diagnose([&] {
        const QPointF origin = clipOrigin();
        return QStringLiteral("update.afterSetSelection id=") + shortID(request.id) + QStringLiteral(" origin=") +
               scrollDiagnosticPair(origin.x(), origin.y()) + QStringLiteral(" visible=") + visibleTextDescription();
    });
    // Focus is handled before the early return, so a request that does not scroll can still give
    // the view the keyboard.
    focusForSelectionRequest(request, range);
    if (!request.scrollsToSelection)
        return false;
    // Without a vertical alignment the view picks the position itself; with one,
    // alignRangeInViewport gets the target and the generation.
    if (!request.verticalAlignment) {
        const QPointF before = clipOrigin();
        view.scrollRangeToVisible(target);
        diagnose([&] {
            const QPointF after = clipOrigin();
            return QStringLiteral("update.nativeReveal id=") + shortID(request.id) + QStringLiteral(" range=") +
                   rangeText(target) + QStringLiteral(" before=") + scrollDiagnosticPair(before.x(), before.y()) +
                   QStringLiteral(" after=") + scrollDiagnosticPair(after.x(), after.y()) +
                   QStringLiteral(" visible=") + visibleTextDescription();
        });
        return true;
    }
    alignRangeInViewport(target, generation, true, *request.verticalAlignment);
    return false;
}

void MarkdownTextView::Coordinator::applyReveal(const TextRevealRequest& request, bool selectionPending)
{
    // Recorded even when a selection was applied in the same update: the selection takes
    // precedence and the reveal is used up, so it does not scroll the view later.
    lastRevealRequestID = request.id;
    if (selectionPending)
        return;
    MarkdownNSTextView& view = *textView;
    // Starts a new generation for this scroll, since the one prepared by update belongs to a
    // selection.
    beginProgrammaticScroll();
    const TextRange range = clampedRequestRange(request.range, view.textLength());
    const QPointF before = clipOrigin();
    view.scrollRangeToVisible(range);
    diagnose([&] {
        const QPointF after = clipOrigin();
        return QStringLiteral("update.revealApply id=") + shortID(request.id) + QStringLiteral(" range=") +
               rangeText(range) + QStringLiteral(" before=") + scrollDiagnosticPair(before.x(), before.y()) +
               QStringLiteral(" after=") + scrollDiagnosticPair(after.x(), after.y()) + QStringLiteral(" visible=") +
               visibleTextDescription();
    });
}

// Does nothing while route input is off or a text field in the same window is being typed in.
// Otherwise it focuses a visible view now and follows up on the next turn.
void MarkdownTextView::Coordinator::focusForSelectionRequest(const TextSelectionRequest& request, TextRange range)
{
    if (!routeInputEnabled || !textView || typingFieldHoldsKeyboard(*textView))
        return;
    if (textView->isVisible() && textView->window()->focusWidget() != textView)
        textView->setFocus(Qt::OtherFocusReason);
    const QUuid requestID = request.id;
    // The id and range are captured by value because the request is only a reference, which may no
    // longer be valid when the next turn runs.
    runOnNextTurn([requestID, range](Coordinator& self) { self.focusAfterSelectionRequest(requestID, range); });
}

// Handles requests that arrive while this editor does not take route input and the visual route is
// in effect. It collects those committed but not yet honoured, asks the controller for a review,
// and leaves the outcome to completeSourceNavigation on the next turn.
void MarkdownTextView::Coordinator::reviewRouteNavigation(const std::optional<CommittedContent>& committed)
{
    if (!committed)
        return;
    QSet<QUuid> outstanding;
    for (const std::optional<QUuid>& id :
         {committed->selectionRequestID, committed->previewNavigationRequestID, committed->revealRequestID}) {
        if (id)
            outstanding.insert(*id);
    }
    // Ids the committed content no longer names are forgotten, which keeps both sets to at most
    // three entries. This happens even when route input is enabled and the rest is skipped.
    attemptedNavigationIDs.intersect(outstanding);
    rejectedNavigationIDs.intersect(outstanding);
    if (routeInputEnabled)
        return;
    const std::shared_ptr<MacEditorRouteController> controller = parent.experimentalRouteController;
    if (!controller || controller->effectiveRoute() != MacExperimentalEditorRoute::visual)
        return;
    QSet<QUuid> candidates;
    if (parent.previewNavigationRequest &&
        committed->previewNavigationRequestID == parent.previewNavigationRequest->id &&
        lastPreviewNavigationRequestID != parent.previewNavigationRequest->id)
        candidates.insert(parent.previewNavigationRequest->id);
    if (parent.selectionRequest && committed->selectionRequestID == parent.selectionRequest->id &&
        lastSelectionRequestID != parent.selectionRequest->id)
        candidates.insert(parent.selectionRequest->id);
    if (parent.revealRequest && committed->revealRequestID == parent.revealRequest->id &&
        lastRevealRequestID != parent.revealRequest->id)
        candidates.insert(parent.revealRequest->id);
    // Each request is put forward once while it stays committed: with candidates A and B and A
    // already attempted, only B is fresh.
    const QSet<QUuid> fresh = candidates - attemptedNavigationIDs;
    if (fresh.isEmpty())
        return;
    // Marked before the deferred step, so another update arriving before the next turn does not
    // ask again for the same ids.
    attemptedNavigationIDs.unite(fresh);
    std::optional<MacEditorRouteController::SourceNavigationReview> review;
    try {
        review = controller->routeMakeSourceNavigationReview();
    } catch (const std::exception&) {
        // A failed review is passed on as an empty one; the completion is still scheduled, with
        // the same fresh ids.
        review.reset();
    }
    const QUuid documentID = parent.documentID;
    const std::weak_ptr<MacEditorRouteController> weakController = controller;
    // Everything is captured by value, including the document id and committed content as they
    // were at the time of asking. The controller is held weakly, so the waiting step does not
    // prolong its life.
    runOnNextTurn([documentID, committed, review, fresh, weakController](Coordinator& self) {
        self.completeSourceNavigation(documentID, committed, review, fresh, weakController);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Highlights and the selection anchor

void MarkdownTextView::Coordinator::applyHighlights()
{
    if (!textView)
        return;
    const qsizetype length = textView->textLength();
    const auto clipped = [length](TextRange range) -> std::optional<TextRange> {
        // With a length of 100, 95+10 is cut to 95+5, while 100+3, an empty range and a negative
        // location are dropped. An empty text drops everything.
        if (length < 1 || range.location < 0 || range.length < 1 || range.location >= length)
            return std::nullopt;
        return TextRange{range.location, std::min(range.length, length - range.location)};
    };
    // Tens of thousands of hits in a long text are usually all inside it: the list is then shared, not copied,
    // and comparing it with the applied one costs nothing while it stays the same.
    const bool allInside = std::all_of(parent.highlightRanges.cbegin(), parent.highlightRanges.cend(),
                                       [&clipped](TextRange range) { return clipped(range) == range; });
    QList<TextRange> hits;
    if (allInside) {
        hits = parent.highlightRanges;
    } else {
        hits.reserve(parent.highlightRanges.size());
        // Dropped ranges leave no gap, so an index in hits need not match the index in the owner's
        // list.
        for (const TextRange& range : parent.highlightRanges) {
            if (const std::optional<TextRange> hit = clipped(range))
                hits.append(*hit);
        }
    }
    const std::optional<TextRange> current =
        parent.currentHighlightRange ? clipped(*parent.currentHighlightRange) : std::nullopt;
    // Stays empty outside typewriter mode, which also clears a line highlighted earlier, because
    // the comparison below then sees a difference.
    std::optional<TextRange> activeLine;
    if (parent.isTypewriterMode) {
        if (const std::optional<TextRange> line = MarkdownHighlightOverlayView::activeLineRangeForCaret(*textView))
            activeLine = clipped(*line);
    }
    // The text length is part of the comparison, so an edit that changes it refreshes the overlay
    // even when all ranges stay equal.
    if (hits == appliedSearchRanges && current == appliedCurrentRange && activeLine == appliedActiveLineRange &&
        length == appliedTextLength)
        return;
    textView->updateHighlights(hits, current, activeLine);
    appliedSearchRanges = hits;
    appliedCurrentRange = current;
    appliedActiveLineRange = activeLine;
    appliedTextLength = length;
}

// Reports where the selection sits, but only when that has changed noticeably. Losing the anchor
// is reported once as an empty value; further updates without one stay silent.
void MarkdownTextView::Coordinator::reportSelectionAnchor()
{
    if (!routeInputEnabled || !textView)
        return;
    const std::optional<QPointF> anchor = textView->selectionAnchorPoint();
    if (!anchor && !lastReportedSelectionAnchor)
        return;
    // Moves below 1 on both axes are ignored: from 100,40 to 100.6,40.3 is silent, to 101,40 is
    // reported. The comparison is with the last reported point, so small steps add up and are
    // eventually reported.
    if (anchor && lastReportedSelectionAnchor && std::abs(anchor->x() - lastReportedSelectionAnchor->x()) < 1 &&
        std::abs(anchor->y() - lastReportedSelectionAnchor->y()) < 1)
        return;
    // Stored before the owner is called, so a report triggered from within the callback compares
    // with the new point. It is stored even when no callback is set.
    lastReportedSelectionAnchor = anchor;
    if (parent.onSelectionAnchorChange)
        callHeld(parent.onSelectionAnchorChange, anchor);
}

} // namespace lumaroo
