/*
 * Keeps a text view and an editing session in step by checking an edit both before and after the
 * view makes it. A proposal is compared with the view, applied to a copy of the session and
 * parked; once the view reports its change, the copy replaces the session if the view shows the
 * predicted result. Input-method composition is not parked: its range is followed in the view and
 * becomes one edit at the end. recordUnconfirmedNativeText() marks a disagreement, after which
 * user edits, new compositions and undo are refused.
 */
#include "editor/alternate/NativeEditingProbeController.h"

#include "editor/alternate/DirectEditingFailure.h"
#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/NativeEditingProbeTextView.h"

namespace lumaroo {

namespace {

using DirectEditingSteps::documentRange;
using DirectEditingSteps::textRange;
using ProbeCase = NativeEditingProbeError::Case;

NativeEditingProbeController::Failure failureOf(const std::exception_ptr& error)
{
    return DirectEditingFailure<NativeEditingProbeController::Failure>::of(error);
}

bool isUnconfirmedNativeEdit(const NativeEditingProbeController::Failure& failure)
{
    const auto* probe = std::get_if<NativeEditingProbeError>(&failure);
    return probe && probe->errorCase() == ProbeCase::unconfirmedNativeEdit;
}

} // namespace

NativeEditingProbeController::NativeEditingProbeController(MarkdownEditingSession session, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_timestamp(DirectEditingSteps::uptimeSeconds)
{
}

NativeEditingProbeController::~NativeEditingProbeController()
{
    // The view outlives its controller when its owner lets the controller go first; it must not call into it.
    DirectEditingSteps::release(m_textView.data(), &m_delegate);
}

NativeEditingProbeTextView* NativeEditingProbeController::textView() const
{
    return m_textView.data();
}

// ---------------------------------------------------------------------------------------------------------
// Reading the two texts

qint64 NativeEditingProbeController::bufferLength() const
{
    // Counted in UTF-16 units, like QString sizes, so it can be compared with view lengths and
    // replacement sizes. A letter followed by an emoji outside the basic plane counts as 3.
    return m_session.buffer.utf16Count();
}

bool NativeEditingProbeController::hasMarkedText() const
{
    return m_textView && m_textView->hasMarkedText();
}

std::optional<QString> NativeEditingProbeController::nativeText(TextRange range) const
{
    const std::optional<qint64> length = storageLength();
    // A range that does not fit gives no text instead of being clamped. With a length of 5, {3, 2}
    // ends at 5 and is read, while {3, 3} ends at 6 and is refused. The missing length also covers
    // a missing view, which the line below would dereference.
    if (!length || range.location < 0 || range.length < 0 || range.end() > *length)
        return std::nullopt;
    return MarkdownPlatformTextView::rawTextIn(*m_textView->document(), range);
}

std::optional<qint64> NativeEditingProbeController::storageLength() const
{
    if (!m_textView || !m_textView->document())
        return std::nullopt;
    return MarkdownPlatformTextView::rawLengthOf(*m_textView->document());
}

std::optional<QString> NativeEditingProbeController::sessionTextOf(TextRange range)
{
    try {
        return m_session.buffer.bufferText(range.location, range.length);
    } catch (const MarkdownDocumentBuffer::BufferError& error) {
        // The error is recorded here, so callers only have to stop when they get no text.
        setLastError(error);
        return std::nullopt;
    }
}

bool NativeEditingProbeController::viewShows(TextRange range, const QString& expected) const
{
    const std::optional<QString> shown = nativeText(range);
    // The total lengths are compared as well, which catches an insertion or deletion elsewhere in
    // the view without reading all of it. If the range matches but the view holds 11 units and the
    // buffer 10, the answer is false.
    return shown && *shown == expected && storageLength() == bufferLength();
}

double NativeEditingProbeController::now() const
{
    return m_timestamp ? m_timestamp() : DirectEditingSteps::uptimeSeconds();
}

DocumentEditTransaction NativeEditingProbeController::transactionFor(const DocumentTextPatch& patch,
                                                                     TextRange selectionBefore,
                                                                     TextRange selectionAfter,
                                                                     DocumentEditOrigin origin) const
{
    return DirectEditingSteps::transaction(m_session, patch, selectionBefore, selectionAfter, origin);
}

// ---------------------------------------------------------------------------------------------------------
// Published state

void NativeEditingProbeController::notifyChange()
{
    emit changed();
    if (m_onChange)
        m_onChange();
}

void NativeEditingProbeController::setLastError(std::optional<Failure> error)
{
    // Unlike notifyChange(), this emits only the signal and does not run the m_onChange callback.
    m_lastError = std::move(error);
    emit changed();
}

void NativeEditingProbeController::recordUnconfirmedNativeText()
{
    m_unconfirmedNativeText =
        m_textView ? std::optional<QString>(m_textView->documentRawText()) : std::optional<QString>();
    // A parked edit was predicted from text that is now in doubt, so it must not be confirmed by a
    // later report.
    m_pendingEdit.reset();
    m_lastError = NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit);
    notifyChange();
}

void NativeEditingProbeController::publishStatus()
{
    m_lastError.reset();
    m_statusRevision = m_session.history.revision();
    notifyChange();
}

// ---------------------------------------------------------------------------------------------------------
// Attaching

void NativeEditingProbeController::attach(NativeEditingProbeTextView* view)
{
    requireDirectEditingMainThread("attach");
    // The first view stays the controller's view while it lives; a different one is ignored, while
    // attaching the same one again reloads it from the session.
    if (!view || (m_textView && m_textView != view))
        return;
    // While m_replaying is set, proposals raised by filling the view are allowed and its reports
    // are ignored, so loading is not taken for a user's edit. The earlier value is put back
    // afterwards in case a replay was already running.
    const bool wasReplaying = m_replaying;
    m_replaying = true;
    m_textView = view;
    view->setProbeController(this);
    view->setDelegate(&m_delegate);
    view->setAcceptRichText(false);
    const bool shown = view->setRawText(m_session.buffer.documentBufferText(), textRange(m_session.selection));
    m_replaying = wasReplaying;
    // Text the view cannot hold as it is would be changed by showing it; the controller edits none of it.
    if (!shown)
        recordUnconfirmedNativeText();
}

// ---------------------------------------------------------------------------------------------------------
// Proposals

bool NativeEditingProbeController::shouldChangeText(const TextChange& change)
{
    const DocumentEditOrigin previous = m_editOrigin;
    // stagePendingEdit() reads the origin from this member, so it is set just for this one
    // proposal and restored afterwards; otherwise it would carry over to the next edit.
    m_editOrigin = DirectEditingSteps::originOf(change, m_editOrigin);
    const bool allowed = shouldChangeTextInRange(change.range, change.replacement);
    m_editOrigin = previous;
    return allowed;
}

bool NativeEditingProbeController::shouldChangeTextInRanges(const QList<TextRange>& ranges,
                                                            const std::optional<QStringList>& replacements)
{
    // A parked edit holds a single patch, so several ranges at once, or a missing replacement
    // list, are refused as a whole.
    if (!replacements || ranges.size() != 1 || replacements->size() != 1) {
        setLastError(NativeEditingProbeError(ProbeCase::unsupportedReplacement));
        return false;
    }
    return shouldChangeTextInRange(ranges.first(), replacements->first());
}

bool NativeEditingProbeController::shouldChangeTextInRange(TextRange range, const std::optional<QString>& replacement)
{
    requireDirectEditingMainThread("shouldChangeTextInRange");
    if (m_isSuspendedForHandoff)
        return false;
    // The controller's own writes must pass before the checks below, which would stage them as new
    // edits or refuse them.
    if (m_replaying)
        return true;
    if (m_unconfirmedNativeText || !replacement)
        return false;
    // One carriage return refuses the whole replacement; it is not converted here.
    if (replacement->contains(u'\r')) {
        setLastError(NativeEditingProbeError(ProbeCase::unsupportedReplacement));
        return false;
    }
    if (m_composition) {
        const TextRange native = m_composition->nativeRange;
        // Changes must lie wholly within the composed text, so its start stays fixed and only its
        // length moves. With a native range of {5, 2}, replacing {6, 1} by three characters gives
        // 2 + 3 - 1 = 4, hence {5, 4}. A change at {4, 2} starts before the range and is refused.
        if (native.location <= range.location && range.length >= 0 && range.end() <= native.end()) {
            m_composition->nativeRange.length += replacement->size() - range.length;
            return true;
        }
        setLastError(NativeEditingProbeError(ProbeCase::unsupportedReplacement));
        return false;
    }
    return stagePendingEdit(range, *replacement);
}

bool NativeEditingProbeController::stagePendingEdit(TextRange range, const QString& replacement)
{
    // At most one edit is parked, and a new proposal replaces an older one even if it is then
    // refused.
    m_pendingEdit.reset();
    const std::optional<QString> expected = sessionTextOf(range);
    if (!expected)
        return false;
    // The proposal arrives before the view changes, so the view must still show the session's old
    // text here.
    if (!viewShows(range, *expected)) {
        recordUnconfirmedNativeText();
        return false;
    }
    const DocumentTextPatch patch{documentRange(range), *expected, replacement};
    // The caret is predicted at the end of the inserted text: three characters placed at 4 give
    // {7, 0}.
    const TextRange caretAfter{range.location + replacement.size(), 0};
    // The edit is tried on a copy, so a failure leaves m_session as it was, and so does a change
    // that the view never carries out.
    MarkdownEditingSession changed = m_session;
    try {
        changed.applySessionEdit(transactionFor(patch, m_textView->selectedRange(), caretAfter, m_editOrigin),
                                 std::nullopt, now());
    } catch (...) {
        const Failure failure = failureOf(std::current_exception());
        setLastError(failure);
        // Only this kind of failure means that the two texts disagree and blocks further editing.
        // After other failures the edit is refused, but the next proposal is still considered.
        if (isUnconfirmedNativeEdit(failure))
            recordUnconfirmedNativeText();
        return false;
    }
    // Kept for the whole document because confirmation reads back only the inserted part.
    // Replacing 2 units by 3 in a buffer of 10 gives 11.
    const qint64 expectedLength = changed.buffer.utf16Count();
    m_pendingEdit = PendingEdit{std::move(changed), patch, expectedLength};
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Reports after a change

void NativeEditingProbeController::textDidChange(const TextChange&)
{
    textDidChange();
}

void NativeEditingProbeController::textDidChange()
{
    requireDirectEditingMainThread("textDidChange");
    if (m_replaying)
        return;
    if (m_composition) {
        // An open native operation leaves the commit to endNativeOperation(), and remaining marked
        // text means that the composition is still going on.
        if (m_nativeOperationDepth == 0 && m_textView && !hasMarkedText())
            commitComposition();
        return;
    }
    // A change that was never proposed has no predicted session to adopt.
    if (!m_pendingEdit) {
        recordUnconfirmedNativeText();
        return;
    }
    confirmPendingEdit();
}

void NativeEditingProbeController::confirmPendingEdit()
{
    // This refers into m_pendingEdit, so it must not be used once the edit has been moved from or
    // reset below.
    const PendingEdit& pending = *m_pendingEdit;
    const TextRange inserted{pending.patch.range.location, pending.patch.replacementText.size()};
    const std::optional<QString> shown = nativeText(inserted);
    // Both tests are needed. After {4, 2} is replaced by "abc" in 10 units, the view must hold 11
    // and show "abc" at {4, 3}. For a pure deletion the inserted range is empty, so the length
    // alone decides.
    if (storageLength() != pending.expectedLength || !shown || *shown != pending.patch.replacementText) {
        recordUnconfirmedNativeText();
        return;
    }
    m_session = std::move(m_pendingEdit->session);
    m_pendingEdit.reset();
    publishStatus();
}

void NativeEditingProbeController::textViewDidChangeSelection()
{
    requireDirectEditingMainThread("textViewDidChangeSelection");
    // During a parked edit, a composition or a replay, the view's selection may refer to text that
    // the session does not have yet, so it is not stored.
    if (m_isSuspendedForHandoff || m_pendingEdit || m_composition || hasMarkedText() || m_replaying || !m_textView)
        return;
    const TextRange selection = m_textView->selectedRange();
    try {
        m_session.setSessionSelection(selection.location, selection.length);
    } catch (...) {
        setLastError(failureOf(std::current_exception()));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Input-method composition

bool NativeEditingProbeController::beginNativeOperation(std::optional<TextRange> replacementRange)
{
    requireDirectEditingMainThread("beginNativeOperation");
    if (m_isSuspendedForHandoff || m_unconfirmedNativeText || !m_textView)
        return false;
    // Operations can nest within one composition. The depth rises only when true is returned, so
    // only those calls are to be paired with endNativeOperation().
    if (m_composition) {
        ++m_nativeOperationDepth;
        return true;
    }
    const TextRange range = replacementRange.value_or(m_textView->selectedRange());
    const std::optional<QString> expected = sessionTextOf(range);
    if (!expected)
        return false;
    if (!viewShows(range, *expected)) {
        setLastError(NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit));
        return false;
    }
    // Both ranges start out equal. The source range then stays fixed in session coordinates, while
    // the native range follows the growing or shrinking text in the view.
    m_composition = Composition{range, *expected, m_textView->selectedRange(), range};
    m_pendingEdit.reset();
    ++m_nativeOperationDepth;
    return true;
}

void NativeEditingProbeController::endNativeOperation()
{
    requireDirectEditingMainThread("endNativeOperation");
    --m_nativeOperationDepth;
    // Only the outermost call may commit. If marked text remains even then, m_composition stays
    // open and later input continues it.
    if (m_nativeOperationDepth > 0)
        return;
    if (m_composition && m_textView && !hasMarkedText())
        commitComposition();
    notifyChange();
}

void NativeEditingProbeController::commitComposition()
{
    if (!m_composition || !m_textView || !nativeText(m_composition->nativeRange)) {
        recordUnconfirmedNativeText();
        return;
    }
    const Composition composition = *m_composition;
    // The view may differ from the session only by the composed text. With a buffer of 20, an
    // empty source range and 2 composed units, it must hold 20 - 0 + 2 = 22; another length means
    // that something else changed.
    const qint64 expectedLength = bufferLength() - composition.sourceRange.length + composition.nativeRange.length;
    std::optional<Failure> failure;
    if (storageLength() != expectedLength) {
        failure = NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit);
    } else {
        // The patch spans the original text and the final text, so the steps in between do not
        // enter the history and one edit stands for the whole composition.
        const DocumentTextPatch patch{documentRange(composition.sourceRange), composition.expectedText,
                                      *nativeText(composition.nativeRange)};
        MarkdownEditingSession changed = m_session;
        try {
            changed.applySessionEdit(transactionFor(patch, composition.selectionBefore, m_textView->selectedRange(),
                                                    DocumentEditOrigin::inputMethod),
                                     std::nullopt, now());
            m_session = std::move(changed);
            m_composition.reset();
            publishStatus();
            return;
        } catch (...) {
            failure = failureOf(std::current_exception());
        }
    }
    m_lastError = failure;
    // The session keeps its text from before the composition, while the view's text is stored as
    // unconfirmed.
    m_composition.reset();
    recordUnconfirmedNativeText();
}

// ---------------------------------------------------------------------------------------------------------
// Undo and redo

bool NativeEditingProbeController::mayReplayHistory() const
{
    return !m_isSuspendedForHandoff && !m_composition && !hasMarkedText() && !m_unconfirmedNativeText;
}

bool NativeEditingProbeController::canUndo() const
{
    return mayReplayHistory() && DirectEditingSteps::historyCanReplay(m_session, true);
}

bool NativeEditingProbeController::canRedo() const
{
    return mayReplayHistory() && DirectEditingSteps::historyCanReplay(m_session, false);
}

void NativeEditingProbeController::undoRedo(bool undo)
{
    requireDirectEditingMainThread("undoRedo");
    if (m_isSuspendedForHandoff)
        throw NativeEditingProbeError(ProbeCase::suspendedForHandoff);
    if (m_composition || hasMarkedText())
        throw NativeEditingProbeError(ProbeCase::inputInProgress);
    if (m_unconfirmedNativeText || m_pendingEdit)
        throw NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit);
    if (!m_textView)
        throw NativeEditingProbeError(ProbeCase::detachedEditor);
    // History is stepped on a copy to obtain the patches. They are checked against the view before
    // it is touched, and the copy is adopted only after all of them are installed, so a refusal
    // leaves the session where it was.
    MarkdownEditingSession changed = m_session;
    const DocumentTransactionHistory::ReplayResult result = changed.undoRedoSession(undo);
    if (!viewMatchesPatches(result.patches)) {
        recordUnconfirmedNativeText();
        throw NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit);
    }
    replay(result);
    // replay() returns nothing; this member is how it reports that the view refused a patch.
    if (m_unconfirmedNativeText)
        throw NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit);
    m_session = std::move(changed);
    publishStatus();
}

void NativeEditingProbeController::replay(const DocumentTransactionHistory::ReplayResult& result)
{
    m_replaying = true;
    bool installed = true;
    // The patches go in list order, since a later range counts in the text left by the earlier
    // ones.
    for (const DocumentTextPatch& patch : result.patches) {
        installed = m_textView->installReplacement(textRange(patch.range), patch.replacementText);
        if (!installed)
            break;
    }
    if (installed)
        m_textView->setSelectedRange(textRange(result.selection));
    m_replaying = false;
    // The patches were proven to fit; a view that still refuses one has text the session never had.
    if (!installed)
        recordUnconfirmedNativeText();
}

// Rehearses the patches without changing the view. `window` is the simulated text of the touched
// stretch, `start` its position, and `taken` the number of original view units read into it. In
// "abcdef", {1, 2} "bc" to "X" reads 2 units and leaves "X"; then {2, 1} "d" to "YZ" needs one
// more, read at 1 + 2 = 3, making "Xd" and finally "XYZ".
bool NativeEditingProbeController::viewMatchesPatches(const QList<DocumentTextPatch>& patches) const
{
    const std::optional<qint64> length = storageLength();
    if (!length || *length != bufferLength())
        return false;
    if (patches.isEmpty())
        return true;
    QString window;
    qint64 start = patches.first().range.location;
    qint64 taken = 0;
    const auto take = [&](qint64 location, qint64 count) -> std::optional<QString> {
        return nativeText(TextRange{location, count});
    };
    for (const DocumentTextPatch& patch : patches) {
        const qint64 location = patch.range.location;
        const qint64 end = location + patch.range.length;
        // Text left of the window is still untouched, so its positions are the same in the view
        // and in the simulation. `start` falls by as much as `taken` grows, which keeps their sum,
        // the next unread position on the right, unchanged.
        if (location < start) {
            const std::optional<QString> before = take(location, start - location);
            if (!before)
                return false;
            window.prepend(*before);
            taken += start - location;
            start = location;
        }
        if (end > start + window.size()) {
            // Measured against the simulated window but read at start + taken, because earlier
            // replacements may have changed the window's size. A gap before the patch is fetched
            // along with it.
            const qint64 missing = end - (start + window.size());
            const std::optional<QString> after = take(start + taken, missing);
            if (!after)
                return false;
            window.append(*after);
            taken += missing;
        }
        const qint64 offset = location - start;
        if (offset < 0 || offset + patch.range.length > window.size())
            return false;
        if (QStringView(window).mid(offset, patch.range.length) != patch.expectedText)
            return false;
        window.replace(offset, patch.range.length, patch.replacementText);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Flush and hand-over

void NativeEditingProbeController::flushNativeState()
{
    requireDirectEditingMainThread("flushNativeState");
    if (m_composition || hasMarkedText())
        throw NativeEditingProbeError(ProbeCase::inputInProgress);
    if (!m_textView)
        throw NativeEditingProbeError(ProbeCase::detachedEditor);
    // Here the complete texts are compared, unlike in the checks around single edits, because
    // another controller may take over the session next.
    const bool agree = !m_unconfirmedNativeText &&
                       m_session.buffer.documentBufferTextEquals(m_textView->documentRawText()) &&
                       m_session.sessionTextIsConsistent();
    if (!agree) {
        recordUnconfirmedNativeText();
        throw NativeEditingProbeError(ProbeCase::unconfirmedNativeEdit);
    }
    // The view matches the session without this edit, so the proposal was not carried out and can
    // be dropped.
    m_pendingEdit.reset();
    const TextRange selection = m_textView->selectedRange();
    // Stores the current selection as well, since selection reports are skipped while an edit is
    // parked.
    m_session.setSessionSelection(selection.location, selection.length);
}

void NativeEditingProbeController::suspendForHandoff()
{
    requireDirectEditingMainThread("suspendForHandoff");
    // Runs before anything is locked, so a refusal leaves the view's read-only state alone. A
    // repeated call checks the texts again but does not overwrite the remembered editable state,
    // which would by then read as not editable.
    flushNativeState();
    if (m_isSuspendedForHandoff)
        return;
    m_editableBeforeHandoff = !m_textView->isReadOnly();
    m_isSuspendedForHandoff = true;
    m_textView->setReadOnly(true);
    notifyChange();
}

} // namespace lumaroo
