/*
 * Tracks whether the changes of a text view's document can be accounted for, and refuses confirmed
 * snapshots and replacements while one cannot. m_storageEpoch counts the changes; the acknowledged
 * epoch says how far they are settled, the verified epoch how far they have been checked. A typed
 * edit is staged, which computes the expected text, then compared with it when the view signals
 * the change, then settled by the mark call. A history replay is settled in the signal handler
 * instead, and an install by the owner in sourceParticipantVerifyStorage. Once
 * m_hasUnconfirmedMutation is true nothing clears it, so a later good edit cannot hide an
 * unexplained one.
 */
#include "editor/source/MacSourceEditorContentParticipant.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/common/MarkdownPlatformTextView.h"

#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace lumaroo {

namespace {

using BoundaryError = MarkdownEditorContentBoundaryError;

[[noreturn]] void refuse(BoundaryError::Case errorCase)
{
    throw BoundaryError(errorCase);
}

} // namespace

MacSourceEditorContentParticipant::MacSourceEditorContentParticipant(const QUuid& documentID,
                                                                     MarkdownPlatformTextView* textView, Owner owner)
    : m_documentID(documentID), m_textView(textView), m_owner(std::move(owner))
{
    const QString shown = textView ? textView->rawText() : QString();
    m_verifiedNativeText = DocumentTextStorage(shown);
    // A view that shows anything other than the acknowledged text starts out unconfirmed and stays
    // so.
    m_hasUnconfirmedMutation = shown != acknowledgedText();
    if (textView) {
        // With the view as context object, the connection ends when the view dies first. The
        // lambda holds a bare this, so the destructor has to end the connection when the
        // participant dies first.
        m_storageObserver =
            QObject::connect(textView, &MarkdownPlatformTextView::documentTextChanged, textView,
                             [this](const TextChange& change) { handleStorageDidProcessEditing(change); });
    }
}

MacSourceEditorContentParticipant::~MacSourceEditorContentParticipant()
{
    QObject::disconnect(m_storageObserver);
}

std::shared_ptr<MacSourceEditorContentParticipant> makeSourceParticipant(const QUuid& documentID,
                                                                         MarkdownPlatformTextView* textView,
                                                                         MacSourceEditorContentParticipant::Owner owner)
{
    return std::make_shared<MacSourceEditorContentParticipant>(documentID, textView, std::move(owner));
}

std::shared_ptr<MacSourceEditorContentParticipant>
makeSurfaceSourceParticipant(const QUuid& documentID, MarkdownPlatformTextView* textView,
                             MacSourceEditorContentParticipant::Owner owner)
{
    return std::make_shared<MacSourceEditorContentParticipant>(documentID, textView, std::move(owner));
}

// ---------------------------------------------------------------------------------------------------------
// Owner answers, safe when a closure is missing

bool MacSourceEditorContentParticipant::hasMarkedText() const
{
    return m_textView && m_textView->hasMarkedText();
}

bool MacSourceEditorContentParticipant::isApplyingExternalText() const
{
    return m_owner.isApplyingExternalText && m_owner.isApplyingExternalText();
}

QString MacSourceEditorContentParticipant::acknowledgedText() const
{
    return m_owner.acknowledgedText ? m_owner.acknowledgedText() : QString();
}

// ---------------------------------------------------------------------------------------------------------
// Edits: announced, made, settled

void MacSourceEditorContentParticipant::handleStorageDidProcessEditing(const TextChange& change)
{
    // Counted before any return, so a change leaves the participant unsettled until a branch below
    // or a later call catches up.
    ++m_storageEpoch;
    if (isApplyingExternalText())
        return; // the owner is writing and adopts the result itself
    if (m_isReplayingNativeHistory) {
        if (m_hasUnconfirmedMutation)
            return;
        // Settles the counts only: m_verifiedNativeText keeps the text from before the replay
        // until handleUndoDidReplay reads it again.
        m_acknowledgedStorageEpoch = m_storageEpoch;
        m_verifiedStorageEpoch = m_storageEpoch;
        return;
    }
    // One announcement covers one change: staged at epoch 7, a change that makes it 8 is checked,
    // and another that makes it 9 ends as unconfirmed. Success moves the verified epoch only; the
    // acknowledged one waits for sourceParticipantMarkMutation.
    if (!m_hasUnconfirmedMutation && m_nativeChange && m_storageEpoch == m_nativeChange->startingEpoch + 1 &&
        verifiesAnnouncedEdit(change)) {
        m_verifiedNativeText = m_nativeChange->stagedText;
        m_verifiedStorageEpoch = m_storageEpoch;
        return;
    }
    m_hasUnconfirmedMutation = true;
}

// Compares lengths first and then only the text of the reported stretch, so a keystroke in a long
// document does not need all of it copied. The caller has to make sure that m_nativeChange is set.
bool MacSourceEditorContentParticipant::verifiesAnnouncedEdit(const TextChange& change) const
{
    if (!m_textView)
        return false;
    const NativeChange& announced = *m_nativeChange;
    const QTextDocument& document = *m_textView->document();
    const qint64 length = MarkdownPlatformTextView::rawLengthOf(document);
    const qint64 changeInLength = change.replacement.size() - change.range.length;
    if (changeInLength != announced.replacement.size() - announced.range.length)
        return false;
    if (length != announced.stagedText.utf16Count())
        return false;
    const qint64 editedStart = change.range.location;
    const qint64 editedEnd = editedStart + change.replacement.size();
    if (editedStart < 0 || editedEnd > length)
        return false;
    // The reported stretch may be wider than the announced one. Announced: one character at 5
    // replaced by two; reported: three at 4 replaced by four. Both grow the text by 1, and 4 to 8
    // covers 5 to 7, so it goes on to the comparison.
    if (editedStart > announced.range.location || editedEnd < announced.range.location + announced.replacement.size())
        return false;
    // The edited stretch may begin or end inside a surrogate pair the edit completed; widen it to whole scalars.
    const DocumentTextStorage& staged = announced.stagedText;
    const qint64 start = staged.isScalarBoundary(editedStart) ? editedStart : editedStart - 1;
    const qint64 end = (editedEnd <= length && staged.isScalarBoundary(editedEnd)) ? editedEnd : editedEnd + 1;
    if (!staged.isValidRange(start, end - start))
        return false;
    return staged.text(start, end - start) ==
           MarkdownPlatformTextView::rawTextIn(document, TextRange{start, end - start});
}

void MacSourceEditorContentParticipant::sourceParticipantStageNativeChange(TextRange range,
                                                                           const std::optional<QString>& replacement)
{
    if (m_storageEpoch != m_acknowledgedStorageEpoch) {
        // An earlier change that was never marked normally counts as unexplained. The exception is
        // an edit announced while the view had marked text: if the change handler verified it, it
        // is settled here.
        const bool settledComposition = m_nativeChange && m_nativeChange->wasMarked &&
                                        m_verifiedStorageEpoch == m_storageEpoch && !m_hasUnconfirmedMutation;
        if (settledComposition)
            m_acknowledgedStorageEpoch = m_storageEpoch;
        else
            m_hasUnconfirmedMutation = true;
    }
    if (!replacement || !m_textView) {
        m_nativeChange.reset();
        return;
    }
    const qint64 length = MarkdownPlatformTextView::rawLengthOf(*m_textView->document());
    if (range.location < 0 || range.length < 0 || range.end() > length) {
        m_nativeChange.reset();
        return;
    }
    // The expected text is built from m_verifiedNativeText, so that has to match the document's
    // length and accept the range. Otherwise the participant becomes unconfirmed even before the
    // edit happens.
    if (m_hasUnconfirmedMutation || m_verifiedNativeText.utf16Count() != length ||
        !m_verifiedNativeText.isValidRange(range.location, range.length)) {
        m_nativeChange.reset();
        m_hasUnconfirmedMutation = true;
        return;
    }
    m_nativeChange = NativeChange{range, *replacement, m_storageEpoch, m_textView->hasMarkedText(),
                                  m_verifiedNativeText.replacingRange(range.location, range.length, *replacement)};
}

void MacSourceEditorContentParticipant::sourceParticipantMarkMutation()
{
    // No text is compared here; the change handler sets the flag on a mismatch. When the counts
    // already agree, as after an announced edit that changed nothing, only the announcement is
    // dropped.
    if (m_storageEpoch != m_acknowledgedStorageEpoch) {
        if (m_nativeChange && m_storageEpoch == m_nativeChange->startingEpoch + 1 && !m_hasUnconfirmedMutation)
            m_acknowledgedStorageEpoch = m_storageEpoch;
        else
            m_hasUnconfirmedMutation = true;
    }
    m_nativeChange.reset();
}

void MacSourceEditorContentParticipant::sourceParticipantVerifyStorage()
{
    // An install does not clear an unconfirmed mutation: the flag stays and nothing is adopted.
    if (m_hasUnconfirmedMutation || !m_textView)
        return;
    // Nothing has changed the document since its text was last verified: that text is still the one shown, and a
    // large document is not copied again for an install that changed formats only.
    const bool verifiedTextIsShown = !m_isReplayingNativeHistory && m_verifiedStorageEpoch == m_storageEpoch &&
                                     m_verifiedNativeText.utf16Count() == m_textView->textLength();
    // During a replay the epochs can agree although the stored text is old, so the text is read
    // afresh then.
    if (!verifiedTextIsShown)
        m_verifiedNativeText = DocumentTextStorage(m_textView->rawText());
    m_acknowledgedStorageEpoch = m_storageEpoch;
    m_verifiedStorageEpoch = m_storageEpoch;
    m_nativeChange.reset();
    m_hasPendingNativeHistory = false;
}

// ---------------------------------------------------------------------------------------------------------
// Replays of a view's own history

void MacSourceEditorContentParticipant::handleUndoWillReplay()
{
    // A replay that starts from unconfirmed content, for example while text is marked, could not
    // be explained afterwards, so it is flagged instead of tracked.
    if (!isContentConfirmed()) {
        m_hasUnconfirmedMutation = true;
        return;
    }
    m_historyStartEpoch = m_storageEpoch;
    m_isReplayingNativeHistory = true;
    m_nativeChange.reset();
}

void MacSourceEditorContentParticipant::handleUndoDidReplay()
{
    if (!m_isReplayingNativeHistory)
        return;
    // Cleared before the owner is called, so that a snapshot taken from within
    // onNativeHistoryChange is not refused as a replay in progress.
    m_isReplayingNativeHistory = false;
    if (!m_hasUnconfirmedMutation && m_textView)
        m_verifiedNativeText = DocumentTextStorage(m_textView->rawText());
    if (m_storageEpoch != m_historyStartEpoch) {
        m_hasPendingNativeHistory = true;
        if (m_owner.onNativeHistoryChange)
            m_owner.onNativeHistoryChange();
    }
}

// ---------------------------------------------------------------------------------------------------------
// States and snapshots

bool MacSourceEditorContentParticipant::isContentConfirmed() const
{
    return m_textView && !m_textView->hasMarkedText() && !isApplyingExternalText() && !m_hasUnconfirmedMutation &&
           !m_isReplayingNativeHistory && m_storageEpoch == m_acknowledgedStorageEpoch;
}

// Typed text that the workspace has not acknowledged yet passes isContentConfirmed but fails here.
// This check does not ask isApplyingExternalText, though. The full text is compared last, after
// the cheap tests.
bool MacSourceEditorContentParticipant::sourceParticipantSnapshotState() const
{
    if (!m_textView || m_textView->hasMarkedText() || m_isReplayingNativeHistory)
        return false;
    if ((m_owner.hasPendingChanges && m_owner.hasPendingChanges()) || m_hasPendingNativeHistory)
        return false;
    if (m_hasUnconfirmedMutation || m_storageEpoch != m_acknowledgedStorageEpoch)
        return false;
    return m_textView->rawText() == acknowledgedText();
}

// The order of the checks picks the error: marked text reports inputInProgress even when its
// changes are also unsettled.
MarkdownEditorContentSnapshot
MacSourceEditorContentParticipant::sourceParticipantContentSnapshot(bool withCaretPosition) const
{
    if (!m_textView)
        refuse(BoundaryError::Case::editorUnavailable);
    if (m_textView->hasMarkedText())
        refuse(BoundaryError::Case::inputInProgress);
    if (isApplyingExternalText() || m_isReplayingNativeHistory)
        refuse(BoundaryError::Case::workspaceChanged);
    if (m_hasUnconfirmedMutation || m_storageEpoch != m_acknowledgedStorageEpoch)
        refuse(BoundaryError::Case::unconfirmedNativeText);
    // Refused even when every change is confirmed; the line count below knows only '\n' as a
    // break.
    if (m_textView->rawText().contains(u'\r'))
        refuse(BoundaryError::Case::unconfirmedNativeText);
    return sourceParticipantCaretContext(*m_textView, withCaretPosition);
}

// Checks nothing itself, so detachedInputSnapshot can use it for text that is not confirmed.
MarkdownEditorContentSnapshot
MacSourceEditorContentParticipant::sourceParticipantCaretContext(const MarkdownPlatformTextView& view,
                                                                 bool withCaretPosition) const
{
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = m_documentID;
    snapshot.acknowledgedText = acknowledgedText();
    snapshot.text = view.rawText();
    const TextRange selection = view.selectedRange();
    snapshot.selection = DocumentTextRange{selection.location, selection.length};
    snapshot.hasPendingChanges =
        (m_owner.hasPendingChanges && m_owner.hasPendingChanges()) || m_hasPendingNativeHistory;
    // The window's focus widget, not hasFocus(): an inactive window (autosave runs in the background) still
    // knows where its focus is.
    snapshot.isFocused = view.window() && view.window()->focusWidget() == &view;
    if (withCaretPosition) {
        const qsizetype caret = std::clamp<qsizetype>(selection.location, 0, snapshot.text.size());
        const QStringView prefix = QStringView(snapshot.text).left(caret);
        const qsizetype lastBreak = prefix.lastIndexOf(u'\n');
        snapshot.line = 1 + prefix.count(u'\n');
        snapshot.column = caret - (lastBreak + 1) + 1;
    }
    return snapshot;
}

// ---------------------------------------------------------------------------------------------------------
// The boundary's requirements

MarkdownEditorContentSnapshot MacSourceEditorContentParticipant::confirmedSnapshot()
{
    return sourceParticipantContentSnapshot(true);
}

// The arguments are not looked at here; applyReplacement compares the ID and the expected text.
MarkdownEditorContentSnapshot MacSourceEditorContentParticipant::snapshotBeforeReplacement(const QUuid&, const QString&,
                                                                                           const QString&,
                                                                                           DocumentTextRange)
{
    return sourceParticipantContentSnapshot(true);
}

MarkdownEditorContentSnapshot MacSourceEditorContentParticipant::snapshotBeforeRestore(const QUuid&, const QString&,
                                                                                       DocumentTextRange)
{
    return sourceParticipantContentSnapshot(true);
}

void MacSourceEditorContentParticipant::acknowledge(const MarkdownEditorContentSnapshot& snapshot)
{
    if (snapshot.documentID != m_documentID || !m_textView)
        refuse(BoundaryError::Case::wrongDocument);
    // The owner hears of this failure through didAcknowledge before the exception leaves; for a
    // wrong document or a vanished view it is not called.
    if (m_textView->hasMarkedText() || m_hasUnconfirmedMutation || m_storageEpoch != m_acknowledgedStorageEpoch) {
        if (m_owner.didAcknowledge)
            m_owner.didAcknowledge(snapshot, false);
        refuse(BoundaryError::Case::unconfirmedNativeText);
    }
    // Text typed since the snapshot was taken makes this false; pending history is then kept until
    // an acknowledgement matches.
    const bool matched = snapshot.text == m_textView->rawText();
    if (m_owner.didAcknowledge)
        m_owner.didAcknowledge(snapshot, matched);
    if (!matched)
        refuse(BoundaryError::Case::unconfirmedNativeText);
    m_hasPendingNativeHistory = false;
}

void MacSourceEditorContentParticipant::applyReplacement(const QUuid& documentID, const QString& expectedText,
                                                         const QString& newText, DocumentTextRange selection)
{
    if (documentID != m_documentID)
        refuse(BoundaryError::Case::wrongDocument);
    // The conditions before installContent run before the view is touched. After it, the owner
    // must have the new text shown, acknowledged and its changes settled, or the last checks fail.
    // m_textView is tested again because the owner's code has run in between. A refusal after the
    // install does not put the old text back.
    const bool replaced = sourceParticipantSnapshotState() && expectedText == acknowledgedText() &&
                          m_owner.installContent && m_owner.installContent(newText, selection) && m_textView &&
                          m_textView->rawText() == newText && acknowledgedText() == newText &&
                          sourceParticipantSnapshotState();
    if (!replaced)
        refuse(BoundaryError::Case::unconfirmedNativeText);
}

// Skips the refusals, so unconfirmed or half-composed text still comes out; only a destroyed view
// gives nothing.
std::optional<MarkdownEditorContentSnapshot> MacSourceEditorContentParticipant::detachedInputSnapshot()
{
    if (!m_textView)
        return std::nullopt;
    return sourceParticipantCaretContext(*m_textView, true);
}

} // namespace lumaroo
