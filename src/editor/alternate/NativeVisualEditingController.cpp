/*
 * Keeps a Markdown session and the rendered text in a view in step. The projection maps a proposal
 * from display positions to a source patch, which is applied to a copy of the session and held as
 * pending; the change notification adopts it only if the view then shows the predicted text. An
 * input-method composition skips that path and becomes one edit when its input ends. On a mismatch
 * the view's text is kept as evidence, and later proposals outside a replay are refused.
 */
#include "editor/alternate/NativeVisualEditingController.h"

#include "editor/alternate/DirectEditingFailure.h"
#include "editor/alternate/DirectEditingSteps.h"
#include "editor/alternate/NativeVisualEditingControllerPhaseTimer.h"

#include <algorithm>

namespace lumaroo {

namespace {

using DirectEditingSteps::projectionRange;
using DirectEditingSteps::textRange;
using VisualCase = NativeVisualEditingError::Case;
using Failure = NativeVisualEditingController::Failure;

// Lets the catch-all handlers below turn whatever was thrown into the one type that m_lastError
// keeps.
Failure failureOf(const std::exception_ptr& error)
{
    return DirectEditingFailure<Failure>::of(error);
}

} // namespace

namespace {

ProjectionRange styledRangeOf(const MarkdownVisualProjection::Update& update)
{
    // Inserted text is styled by itself; a pure deletion has no new text, so the line it happened
    // on is styled instead.
    if (update.newDisplayRange.length > 0)
        return update.newDisplayRange;
    // With the line break before it: an empty line takes its paragraph's look from there, as a fresh build does.
    const ProjectionText::Line line = update.projection.displayText.lineAt(update.newDisplayRange.location);
    // An empty line starting at 10 gives start 9 and length 1, just the break before it; "abc"
    // starting there gives 9 and 4. The clamp keeps the first line from starting at -1.
    const qsizetype start = std::max<qsizetype>(line.start - 1, 0);
    return ProjectionRange{start, line.start + line.text.size() - start};
}

} // namespace

NativeVisualEditingController::StorageUpdate::StorageUpdate(const MarkdownVisualProjection::Update& update)
    : displayPatch(update.displayPatch), newDisplayRange(update.newDisplayRange), styledRange(styledRangeOf(update))
{
    // Looked up by the styled range, not the new display range, so that a pure deletion still
    // brings the runs of its line.
    runs = update.projection.runsIntersecting(styledRange);
    diagnostics.usedLocalProjection = update.usedLocalProjection;
    diagnostics.reparsedUTF16Count = update.reparsedUTF16Count;
    diagnostics.fullRebuildReason = update.fullRebuildReason;
    diagnostics.oldBlockCount = update.oldBlockRange.upperBound - update.oldBlockRange.lowerBound;
    diagnostics.newBlockCount = update.newBlockRange.upperBound - update.newBlockRange.lowerBound;
    diagnostics.oldDisplayUTF16Count = update.displayPatch.range.length;
    diagnostics.newDisplayUTF16Count = update.newDisplayRange.length;
}

// The projection and the revision read m_session, since the parameter has been moved from by then;
// m_session must therefore be declared before both.
NativeVisualEditingController::NativeVisualEditingController(MarkdownEditingSession session, QObject* parent)
    : QObject(parent), m_session(std::move(session)), m_projection(m_session.buffer.documentBufferText()),
      m_revision(m_session.history.revision()), m_timestamp(DirectEditingSteps::uptimeSeconds)
{
}

NativeVisualEditingController::~NativeVisualEditingController()
{
    // The view was given the address of m_delegate in attach, so it must be released here, before
    // that member is destroyed.
    DirectEditingSteps::release(m_textView.data(), &m_delegate);
}

NativeVisualEditingTextView* NativeVisualEditingController::textView() const
{
    return m_textView.data();
}

bool NativeVisualEditingController::hasMarkedText() const
{
    return m_textView && m_textView->hasMarkedText();
}

double NativeVisualEditingController::now() const
{
    return m_timestamp ? m_timestamp() : DirectEditingSteps::uptimeSeconds();
}

void NativeVisualEditingController::notifyChange()
{
    emit changed();
    if (m_onChange)
        m_onChange();
}

bool NativeVisualEditingController::projectsBuffer(const MarkdownVisualProjection& projection,
                                                   const MarkdownDocumentBuffer& buffer)
{
    // Comparing the lengths first lets a differing length be found without comparing the texts.
    return projection.sourceUTF16Count == buffer.utf16Count() &&
           buffer.documentBufferTextEquals(QStringView(projection.source.flat()));
}

bool NativeVisualEditingController::viewShows(const ProjectionText& display) const
{
    return m_textView && display == QStringView(m_textView->documentRawText());
}

// ---------------------------------------------------------------------------------------------------------
// Attaching

void NativeVisualEditingController::attach(NativeVisualEditingTextView* view)
{
    requireDirectEditingMainThread("attach");
    // Once a view is attached, another one is ignored, while the same view may be attached again.
    if (!view || (m_textView && m_textView != view))
        return;
    const bool wasReplaying = m_replaying;
    // While this is set, the delegate's calls caused by the setup are let through as the
    // controller's own, not taken for user edits or selection changes. The former value is put
    // back at the end, so an attach within a replay does not end that replay.
    m_replaying = true;
    const TextRange selection = textRange(m_session.selection);
    m_textView = view;
    view->setController(this);
    view->setDelegate(&m_delegate);
    view->setAcceptRichText(false);
    reloadDisplay(selection);
    m_replaying = wasReplaying;
}

// ---------------------------------------------------------------------------------------------------------
// Proposals

bool NativeVisualEditingController::shouldChangeText(const TextChange& change)
{
    // The change's origin holds only while this proposal is prepared, because makePending copies
    // it into the transaction; the former origin applies again afterwards.
    const DocumentEditOrigin previous = m_editOrigin;
    m_editOrigin = DirectEditingSteps::originOf(change, m_editOrigin);
    const bool allowed = shouldChangeTextInRange(change.range, change.replacement);
    m_editOrigin = previous;
    return allowed;
}

bool NativeVisualEditingController::shouldChangeTextInRanges(const QList<TextRange>& ranges,
                                                             const std::optional<QStringList>& replacements)
{
    if (!replacements || ranges.size() != 1 || replacements->size() != 1)
        return false;
    return shouldChangeTextInRange(ranges.first(), replacements->first());
}

MarkdownVisualProjection::PreparedEdit NativeVisualEditingController::prepareMapped(Range displayRange,
                                                                                    const QString& replacement)
{
    const PhaseTimer timer(*this, "projection");
    // The projection accepts an edit only where it reproduces exactly this display change, or where the edit lies
    // in a run shown as Markdown source.
    return m_projection.prepareEdit(displayRange, replacement);
}

bool NativeVisualEditingController::shouldChangeTextInRange(TextRange range, const std::optional<QString>& replacement)
{
    requireDirectEditingMainThread("shouldChangeTextInRange");
    if (m_isSuspendedForHandoff)
        return false;
    // Must come before the checks below: a change made during a replay passes even when the view
    // has diverged, and does not shift the composition's range.
    if (m_replaying)
        return true;
    if (m_unconfirmedNativeText || !replacement)
        return false;
    if (m_composition) {
        const TextRange native = m_composition->nativeRange;
        if (range.location < native.location || range.end() > native.end())
            return false;
        // Follows the composed text as it grows or shrinks: with a range of {5, 2}, replacing {6,
        // 1} by three units gives 2 + 3 - 1 = 4, so {5, 4}. An insertion at the very end, {7, 0}
        // in the first range, still counts as inside.
        m_composition->nativeRange.length += replacement->size() - range.length;
        return true;
    }
    // Dropped before preparing, so that a refused proposal leaves no older one for textDidChange
    // to adopt.
    m_pending.reset();
    try {
        const MarkdownVisualProjection::PreparedEdit prepared = prepareMapped(projectionRange(range), *replacement);
        m_pending = makePending(prepared, projectionRange(range), *replacement, m_editOrigin, std::nullopt);
        return true;
    } catch (...) {
        // The view has not changed yet, so a refusal is only an error to show and not a
        // divergence.
        showError(failureOf(std::current_exception()));
        return false;
    }
}

DocumentEditTransaction NativeVisualEditingController::transactionFor(const DocumentTextPatch& patch,
                                                                      TextRange selectionBefore,
                                                                      TextRange selectionAfter,
                                                                      DocumentEditOrigin origin) const
{
    return DirectEditingSteps::transaction(m_session, patch, selectionBefore, selectionAfter, origin);
}

// Works out the whole result of an edit without touching m_session or m_projection, and throws if
// the parts disagree.
NativeVisualEditingController::Pending
NativeVisualEditingController::makePending(const MarkdownVisualProjection::PreparedEdit& prepared, Range displayRange,
                                           const QString& replacement, DocumentEditOrigin origin,
                                           std::optional<TextRange> sourceSelection)
{
    std::optional<ProjectionText> expectedDisplay;
    {
        const PhaseTimer timer(*this, "model_guard");
        // Spliced straight from the old display text, apart from the prepared projection, so that
        // the guard below compares two separately made results.
        expectedDisplay = m_projection.displayText.replaced(displayRange.location, displayRange.length, replacement);
    }
    // A plain proposal arrives before the view changes, so its selection still fits the old
    // projection and can be mapped with it. A composition passes its own, because the view has
    // moved on by the time it is committed.
    if (!sourceSelection) {
        const PhaseTimer timer(*this, "selection_mapping");
        const Range shown = m_textView ? projectionRange(m_textView->selectedRange()) : displayRange;
        const Range mapped = m_projection.sourceRange(shown);
        sourceSelection = TextRange{mapped.location, mapped.length};
    }
    const DocumentTextPatch& patch = prepared.patch;
    // Replacing {10, 3} in the source by two units puts the caret at 12, right after the new text.
    const TextRange caretAfter{patch.range.location + patch.replacementText.size(), 0};
    MarkdownEditingSession changed = m_session;
    {
        const PhaseTimer timer(*this, "history");
        changed.applySessionEdit(transactionFor(patch, *sourceSelection, caretAfter, origin), std::nullopt, now());
    }
    const MarkdownVisualProjection& projected = prepared.update.projection;
    {
        const PhaseTimer timer(*this, "model_guard");
        // The new projection must cover its source with blocks, match the changed buffer and show
        // the predicted text; otherwise the edit is refused before anything is adopted.
        if (!projected.blocksTileSource() || !projectsBuffer(projected, changed.buffer) ||
            !(projected.displayText == *expectedDisplay))
            throw NativeVisualEditingError(VisualCase::projectionChanged);
    }
    const PhaseTimer timer(*this, "render_plan");
    return Pending{std::move(changed), projected, {StorageUpdate(prepared.update)}};
}

// ---------------------------------------------------------------------------------------------------------
// After a change

void NativeVisualEditingController::textDidChange(const TextChange&)
{
    textDidChange();
}

void NativeVisualEditingController::textDidChange()
{
    requireDirectEditingMainThread("textDidChange");
    if (m_replaying)
        return;
    if (m_composition) {
        // Within an input operation or with marked text the composition is unfinished, so the
        // commit waits for a later change or for endNativeOperation.
        if (m_inputDepth == 0 && m_textView && !hasMarkedText())
            commitComposition();
        return;
    }
    // The view changed without an accepted proposal, so there is no prediction to check it
    // against.
    if (!m_pending) {
        recordUnconfirmedNativeText(NativeVisualEditingError(VisualCase::unconfirmedNativeEdit));
        return;
    }
    bool shown = false;
    {
        const PhaseTimer timer(*this, "display_guard");
        shown = viewShows(m_pending->projection.displayText);
    }
    if (!shown) {
        recordUnconfirmedNativeText(NativeVisualEditingError(VisualCase::unconfirmedNativeEdit));
        return;
    }
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    commitPending(std::move(pending), true);
}

// Replaces session and projection together before the view is styled and observers are told, so
// that they never see one without the other. Both textDidChange and commitComposition pass true,
// having just seen the new text in the view.
void NativeVisualEditingController::commitPending(Pending pending, bool nativeTextApplied)
{
    m_listCommandNotice.reset();
    m_session = std::move(pending.session);
    m_projection = std::move(pending.projection);
    m_pending.reset();
    m_lastError.reset();
    m_lastProjectionUpdates.clear();
    for (const StorageUpdate& update : pending.updates)
        m_lastProjectionUpdates.append(update.diagnostics);
    applyStorageUpdates(pending.updates, textRange(m_session.selection), nativeTextApplied);
    m_revision = m_session.history.revision();
    notifyChange();
}

// Without a view there is no text to keep, so only the error is recorded.
void NativeVisualEditingController::recordUnconfirmedNativeText(const Failure& error)
{
    m_unconfirmedNativeText =
        m_textView ? std::optional<QString>(m_textView->documentRawText()) : std::optional<QString>();
    m_pending.reset();
    m_lastError = error;
    notifyChange();
}

void NativeVisualEditingController::showError(const Failure& error)
{
    m_lastError = error;
    notifyChange();
}

void NativeVisualEditingController::textViewDidChangeSelection()
{
    requireDirectEditingMainThread("textViewDidChangeSelection");
    // With a change pending or a composition open, the view's positions may belong to a text that
    // m_projection does not describe yet, so mapping them could give a wrong source selection.
    if (m_isSuspendedForHandoff || m_pending || m_composition || m_replaying || !m_textView || hasMarkedText())
        return;
    try {
        const Range source = m_projection.sourceRange(projectionRange(m_textView->selectedRange()));
        m_session.setSessionSelection(source.location, source.length);
    } catch (...) {
        m_lastError = failureOf(std::current_exception());
        emit changed();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Composition

bool NativeVisualEditingController::beginNativeOperation(std::optional<TextRange> replacementRange)
{
    requireDirectEditingMainThread("beginNativeOperation");
    if (m_isSuspendedForHandoff || m_unconfirmedNativeText || !m_textView)
        return false;
    // A nested operation only deepens the count and keeps the first composition's ranges; its own
    // replacement range is not used.
    if (m_composition) {
        ++m_inputDepth;
        return true;
    }
    const TextRange range = replacementRange.value_or(m_textView->selectedRange());
    try {
        // The placeholder is never inserted: the trial edit tests whether the projection accepts a
        // change here and yields the source range and text it would replace.
        const MarkdownVisualProjection::PreparedEdit prepared =
            prepareMapped(projectionRange(range), QStringLiteral("placeholder"));
        const TextRange source = textRange(prepared.patch.range);
        m_composition = Composition{source, prepared.patch.expectedText, range, source, range};
    } catch (...) {
        showError(failureOf(std::current_exception()));
        return false;
    }
    m_pending.reset();
    ++m_inputDepth;
    return true;
}

void NativeVisualEditingController::endNativeOperation()
{
    requireDirectEditingMainThread("endNativeOperation");
    // Only the outermost end goes on: from depth 2 the first end returns at 1 and the second
    // commits at 0. A begin that returned false did not raise the depth, so it must not be paired
    // with an end.
    --m_inputDepth;
    if (m_inputDepth > 0)
        return;
    if (m_composition && m_textView && !hasMarkedText())
        commitComposition();
    notifyChange();
}

void NativeVisualEditingController::commitComposition()
{
    if (!m_composition || !m_textView) {
        recordUnconfirmedNativeText(NativeVisualEditingError(VisualCase::unconfirmedNativeEdit));
        return;
    }
    const Composition composition = *m_composition;
    const qsizetype storageLength = MarkdownPlatformTextView::rawLengthOf(*m_textView->document());
    // The native range was kept up by arithmetic on proposals, so it is checked against the real
    // document before text is read with it.
    if (composition.nativeRange.location < 0 || composition.nativeRange.length < 0 ||
        composition.nativeRange.end() > storageLength) {
        recordUnconfirmedNativeText(NativeVisualEditingError(VisualCase::unconfirmedNativeEdit));
        return;
    }
    const QString composed = MarkdownPlatformTextView::rawTextIn(*m_textView->document(), composition.nativeRange);
    // Closed before the edit is prepared, so a failure below leaves no composition open.
    m_composition.reset();
    try {
        const Range displayRange = projectionRange(composition.displayRange);
        // The projection still describes the text before the composition, so the original display
        // range is replaced, not the grown one: if {5, 2} grew to {5, 4}, the four units read from
        // the view replace {5, 2}.
        const MarkdownVisualProjection::PreparedEdit prepared = prepareMapped(displayRange, composed);
        Pending pending =
            makePending(prepared, displayRange, composed, DocumentEditOrigin::inputMethod, composition.selectionBefore);
        bool shown = false;
        {
            const PhaseTimer timer(*this, "display_guard");
            shown = viewShows(pending.projection.displayText);
        }
        if (!shown)
            throw NativeVisualEditingError(VisualCase::unconfirmedNativeEdit);
        commitPending(std::move(pending), true);
    } catch (...) {
        // Unlike a refused proposal, the composed text is already in the view, so any failure here
        // counts as a divergence.
        recordUnconfirmedNativeText(failureOf(std::current_exception()));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Flush and hand-over

void NativeVisualEditingController::flushNativeState()
{
    requireDirectEditingMainThread("flushNativeState");
    if (m_composition || hasMarkedText())
        throw NativeVisualEditingError(VisualCase::inputInProgress);
    if (!m_textView)
        throw NativeVisualEditingError(VisualCase::detachedEditor);
    const QString bufferText = m_session.buffer.documentBufferText();
    // The view, the projection, the buffer and the history's own text must all agree before the
    // session's state is relied on.
    const bool confirmed = !m_unconfirmedNativeText && viewShows(m_projection.displayText) &&
                           m_projection.source == bufferText && m_session.history.textStorage().text() == bufferText;
    if (!confirmed) {
        recordUnconfirmedNativeText(NativeVisualEditingError(VisualCase::unconfirmedNativeEdit));
        throw NativeVisualEditingError(VisualCase::unconfirmedNativeEdit);
    }
    // The view was just seen to show the current projection, so a change still pending has not
    // arrived and can be dropped.
    m_pending.reset();
    const Range source = m_projection.sourceRange(projectionRange(m_textView->selectedRange()));
    m_session.setSessionSelection(source.location, source.length);
}

void NativeVisualEditingController::suspendForHandoff()
{
    requireDirectEditingMainThread("suspendForHandoff");
    {
        const PhaseTimer timer(*this, "content_guard");
        // Throws before anything is changed if the state cannot be confirmed, and also runs on a
        // repeated call, which is therefore checked again.
        flushNativeState();
    }
    if (m_isSuspendedForHandoff)
        return;
    // Saved only on the first suspension; a second pass would find the view already read-only and
    // lose the earlier setting.
    m_editableBeforeHandoff = !m_textView->isReadOnly();
    m_isSuspendedForHandoff = true;
    m_textView->setReadOnly(true);
    notifyChange();
}

} // namespace lumaroo
