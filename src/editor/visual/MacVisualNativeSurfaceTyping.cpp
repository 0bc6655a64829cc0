// The typing route of the visual editor: every change of the view's text is offered to the participant before the
// view makes it and submitted once the input that made it has ended.

#include "editor/visual/MacVisualNativeSurface.h"

#include "editor/source/MacSourceEditorContentParticipant.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualSourceEditRefusal.h"
#include "platform/time/Clock.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"
#include "workspace/visual/MarkdownVisualTypingPlace.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

#include <algorithm>

namespace lumaroo {

namespace {

using ParticipantError = MarkdownVisualParticipantError;
using ProjectionError = MarkdownVisualProjection::ProjectionError;

std::exception_ptr participantError(ParticipantError::Case errorCase)
{
    return std::make_exception_ptr(ParticipantError(errorCase));
}

bool showsSameText(const MarkdownVisualNativeObservation& a, const MarkdownVisualNativeObservation& b)
{
    return a.displayText == b.displayText && a.selection == b.selection && a.generation == b.generation;
}

} // namespace

std::optional<qsizetype> MacVisualNativeSurface::typingPlace(qsizetype caret) const
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!m_textView || !owner || owner->hasPendingEdit() || owner->hasComposition() ||
        !(owner->projection().displayText == m_textView->rawText()))
        return std::nullopt;
    return visualTypingPlace(owner->projection(), caret);
}

bool MacVisualNativeSurface::takesInput() const
{
    return m_textView && routeInputEnabled && !m_isInstalling && participant && !participant->isSuspended();
}

// ---------------------------------------------------------------------------------------------------------
// Before and after each change of the view's text

bool MacVisualNativeSurface::shouldAcceptNativeChange(const TextChange& change)
{
    // The participant may be replaced by what it is asked: the one asked is kept for the whole answer.
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!routeInputEnabled || m_isInstalling || !owner || !m_textView || owner->isSuspended())
        return false;
    const MarkdownVisualNativeObservation observed = makeSurfaceContentSnapshot();
    const TextRange range = change.range;
    const bool composing = owner->hasComposition();

    // A backspace or forward delete against a table selects it instead of deleting it: a table goes as a whole.
    if (change.replacement.isEmpty() && !composing && !applyingPreparedCommand && !bypassesTablePolicy &&
        m_textView->selectedRange().isEmpty() && !range.isEmpty() && range.end() <= m_textView->textLength()) {
        if (const std::optional<qsizetype> table = firstTableAttachment(range)) {
            m_textView->setSelectedRange(TextRange{*table, 1});
            return false;
        }
    }

    // A composition's changes and a command's prepared change are the participant's already.
    if (!composing && !applyingPreparedCommand) {
        try {
            owner->proposeNativeReplacement(DocumentTextRange{range.location, range.length}, change.replacement,
                                            DocumentEditOrigin::visual);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Deleting the line break beside a table would join text to the table's Markdown: the table is selected
            // instead, so that the next deletion takes it whole.
            if (isSourceEditRefusal(error) && !owner->hasComposition() && !bypassesTablePolicy) {
                if (const std::optional<qsizetype> table = tableBesideDeletedLineBreak(range, change.replacement)) {
                    m_textView->setSelectedRange(TextRange{*table, 1});
                    return false;
                }
            }
            if (!recordRejectedSourceEdit(error, observed))
                reportError(error);
            return false;
        }
    }
    m_audit->sourceParticipantStageNativeChange(range, change.replacement);
    return true;
}

void MacVisualNativeSurface::textDidChange()
{
    if (!routeInputEnabled || m_isInstalling)
        return;
    m_audit->sourceParticipantMarkMutation();
    submitNativeEdit();
}

void MacVisualNativeSurface::submitNativeEdit()
{
    if (m_nativeDepth != 0 || !m_textView || m_textView->hasMarkedText())
        return;
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!owner)
        return;
    try {
        // The participant groups edits by this time, in seconds.
        const double seconds = editClock ? double(editClock->now().toMSecsSinceEpoch()) / 1000.0
                                         : double(QDeadlineTimer::current().deadlineNSecs()) / 1e9;
        const MarkdownVisualSubmission submission = owner->submitPendingEdit(seconds);
        if (submission.deferredError)
            reportError(submission.deferredError);
    } catch (...) {
        reportError(std::current_exception());
    }
    scheduleTableBreakRemoval();
    if (m_imageRefreshPending)
        refreshImagesAndFontSize();
}

// ---------------------------------------------------------------------------------------------------------
// Refusals that send the user to the source

bool MacVisualNativeSurface::recordRejectedSourceEdit(const std::exception_ptr& error,
                                                      const MarkdownVisualNativeObservation& observed)
{
    if (!isSourceEditRefusal(error) || !onSourceEditRequired)
        return false;
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!owner || owner->isSuspended() || owner->hasPendingEdit() || owner->hasComposition() ||
        owner->holdsRecoveryEvidence())
        return false;
    const std::optional<MarkdownEditorContentBoundary::Registration> registration = owner->registration();
    if (!registration || observed.hasMarkedText || observed.hasUnknownMutation)
        return false;
    // Only a refusal of what the view still shows can be vouched for.
    const MarkdownVisualNativeObservation fresh = makeSurfaceContentSnapshot();
    if (!showsSameText(fresh, observed) || fresh.mutationDepth != observed.mutationDepth || fresh.hasMarkedText ||
        fresh.hasUnknownMutation || fresh.isFocused != observed.isFocused)
        return false;
    // Where the refused input stood in the source: the source editor takes it there. Input at a place the source
    // does not have (a caret inside a drawn marker) cannot follow; it is refused where it was typed.
    std::optional<DocumentTextRange> sourceSelection;
    const MarkdownVisualProjection& projection = owner->projection();
    // Only input at a caret follows: a selection across hidden markup would take markup the writer never saw, so
    // the source editor shows it and the writer decides there.
    if (projection.displayText == observed.displayText && observed.selection.length == 0) {
        try {
            const MarkdownVisualProjection::Range mapped =
                projection.sourceInsertionRange({observed.selection.location, 0});
            sourceSelection = DocumentTextRange{mapped.location, mapped.length};
        } catch (...) {
            if (onInputWithoutPlace)
                onInputWithoutPlace();
            else
                QApplication::beep();
            return true;
        }
    }
    // A later refusal replaces an earlier one that was not reported yet.
    m_rejectedSourceEdit = RejectedSourceEdit{observed, owner->acknowledgedRevision(), *registration, sourceSelection};
    if (m_nativeDepth == 0)
        reportRejectedSourceEdit();
    return true;
}

void MacVisualNativeSurface::reportRejectedSourceEdit()
{
    if (m_nativeDepth != 0 || !m_rejectedSourceEdit)
        return;
    const RejectedSourceEdit rejected = std::move(*m_rejectedSourceEdit);
    m_rejectedSourceEdit.reset();

    // Sending the user to the source is right only while nothing has moved since the refusal.
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!routeInputEnabled || m_isInstalling || !owner || owner->isSuspended() || owner->hasPendingEdit() ||
        owner->hasComposition() || owner->holdsRecoveryEvidence() || owner->registration() != rejected.registration) {
        reportError(participantError(ParticipantError::Case::unconfirmedInput));
        return;
    }
    const MarkdownVisualNativeObservation current = makeSurfaceContentSnapshot();
    if (!current.isSettled() || !showsSameText(current, rejected.native)) {
        reportError(participantError(ParticipantError::Case::unconfirmedInput));
        return;
    }
    MarkdownEditorContentSnapshot snapshot;
    try {
        snapshot = owner->confirmedSnapshot();
    } catch (...) {
        reportError(std::current_exception());
        return;
    }
    if (snapshot.hasPendingChanges || !(owner->acknowledgedRevision() == rejected.revision)) {
        reportError(participantError(ParticipantError::Case::ownerChanged));
        return;
    }
    const MarkdownVisualNativeObservation after = makeSurfaceContentSnapshot();
    if (!after.isSettled() || !showsSameText(after, current) || after.isFocused != current.isFocused) {
        reportError(participantError(ParticipantError::Case::ownerChanged));
        return;
    }
    if (onSourceEditRequired) {
        m_refusedSourceSelection = rejected.sourceSelection;
        onSourceEditRequired();
        m_refusedSourceSelection.reset();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Native mutations and compositions

bool MacVisualNativeSurface::beginNativeMutation()
{
    if (!takesInput())
        return false;
    cancelReadingHold();
    // The events of an open composition are no editing of the document: its pre-edit changes no text, and what it
    // commits reaches the owner through the commit.
    if (m_nativeDepth == 0 && onEditingActivity && !(participant && participant->hasComposition()))
        onEditingActivity();
    ++m_nativeDepth;
    return true;
}

void MacVisualNativeSurface::endNativeMutation()
{
    // An end without its begin has nothing to close; the depth never goes below zero.
    if (m_nativeDepth <= 0)
        return;
    if (--m_nativeDepth != 0)
        return;
    m_audit->sourceParticipantMarkMutation();
    if (m_rejectedSourceEdit)
        reportRejectedSourceEdit();
    else
        submitNativeEdit();
}

bool MacVisualNativeSurface::beginNativeComposition(std::optional<TextRange> range)
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!m_textView || !routeInputEnabled || !owner || owner->isSuspended())
        return false;
    const TextRange composed = range.value_or(m_textView->selectedRange());
    try {
        owner->beginComposition(DocumentTextRange{composed.location, composed.length});
    } catch (...) {
        reportError(std::current_exception());
        return false;
    }
    ++m_nativeDepth;
    return true;
}

// The input method's events. The pre-edit never enters the view's text: the participant's composition records where
// it began, the commit passes under it without a proposal, and the composition is submitted once an event has
// ended with no pre-edit left. One event is one native mutation while a composition is open, so that a commit and
// the next pre-edit in one event (as Hangul sends them) stay one edit.
void MacVisualNativeSurface::inputMethodEventWillBegin(const QInputMethodEvent& event)
{
    InputMethodEventState state;
    state.hasPreedit = !event.preeditString().isEmpty();
    if (participant && participant->hasComposition() && beginNativeMutation())
        ++state.mutations;
    m_inputMethodEvents.push_back(state);
}

bool MacVisualNativeSurface::shouldSetMarkedText(TextRange replaced)
{
    if (!takesInput())
        return false;
    if (participant->hasComposition())
        return true;
    // The first pre-edit starts the composition over the text it replaces, before that text is removed. A commit
    // earlier in the same event was submitted on its own, so the composition starts from the committed text.
    if (!beginNativeComposition(replaced))
        return false;
    if (!m_inputMethodEvents.empty())
        ++m_inputMethodEvents.back().mutations;
    else
        endNativeMutation();
    return true;
}

void MacVisualNativeSurface::inputMethodEventDidEnd()
{
    if (m_inputMethodEvents.empty())
        return;
    const InputMethodEventState state = m_inputMethodEvents.back();
    m_inputMethodEvents.pop_back();
    for (int i = 0; i < state.mutations; ++i)
        endNativeMutation();
    if (!m_textView)
        return;
    // An input method left composing what the editor does not show, or what the participant no longer composes,
    // would go on typing into nothing.
    const bool preeditNotShown = state.hasPreedit && !m_textView->hasMarkedText();
    const bool compositionDropped = m_textView->hasMarkedText() && !(participant && participant->hasComposition());
    if (preeditNotShown || compositionDropped)
        QGuiApplication::inputMethod()->reset();
}

// ---------------------------------------------------------------------------------------------------------
// Typed text beside tables

MacVisualNativeSurface::TableInputAdjustment MacVisualNativeSurface::tableInputAdjustment(const QString& text)
{
    if (!m_textView || !routeInputEnabled || m_nativeDepth != 0 || m_textView->hasMarkedText())
        return KeepTypedText{};
    const TextRange selection = m_textView->selectedRange();
    if (selection.length == 1 && isTableAttachment(selection.location)) {
        if (text.isEmpty())
            return KeepTypedText{};
        if (text == u"\n")
            return OpenTable{};
        // Text typed over a selected table goes beside it, on the side the caret came from.
        stepOffSelectedTable();
        const TableInputAdjustment beside = tableInputAdjustment(text);
        if (std::holds_alternative<KeepTypedText>(beside))
            return RefuseInput{};
        return beside;
    }
    if (selection.length == 0) {
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'\n'; }))
            return KeepTypedText{};
        const qsizetype caret = selection.location;
        // Typed text never joins a table's Markdown: it starts a paragraph of its own.
        if (isTableAttachment(caret - 1))
            return InsertInstead{QStringLiteral("\n\n") + text, 0, true};
        if (blankLineBelowTable(caret))
            return InsertInstead{QStringLiteral("\n") + text, 0, true};
        if (isTableAttachment(caret))
            return InsertInstead{text + u'\n', caret + text.size(), false};
        return KeepTypedText{};
    }
    if (!text.isEmpty() && blankLineBelowTable(selection.location))
        return InsertInstead{QStringLiteral("\n") + text, 0, true};
    return KeepTypedText{};
}

} // namespace lumaroo
