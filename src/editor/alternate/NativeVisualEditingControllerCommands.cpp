// The direct visual controller's commands: undo, redo, the sample's bold, and the list keys. Each works on a copy of
// the session, rebuilds the projection change from the transaction, verifies it and commits it with the display
// patches sent to the view.

#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingControllerPhaseTimer.h"

#include "editor/alternate/DirectEditingFailure.h"
#include "editor/alternate/DirectEditingSteps.h"

namespace lumaroo {

namespace {

using DirectEditingSteps::projectionRange;
using DirectEditingSteps::textRange;
using VisualCase = NativeVisualEditingError::Case;
using ProjectionError = MarkdownVisualProjection::ProjectionError;
using UnsupportedReason = MarkdownListEditingCommand::UnsupportedReason;

// Bold text in a heading has a run style of its own, so both styles count when toggleBold looks
// for a run to unwrap.
bool isBoldStyle(MarkdownVisualProjection::RunStyle style)
{
    return style == MarkdownVisualProjection::RunStyle::strong ||
           style == MarkdownVisualProjection::RunStyle::strongHeading;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Undo and redo

bool NativeVisualEditingController::mayReplayHistory() const
{
    // Replay sends display patches computed from the session's projection, so history is offered
    // only while no composition, marked text or unconfirmed text makes the view differ from it.
    return !m_isSuspendedForHandoff && !m_composition && !hasMarkedText() && !m_unconfirmedNativeText;
}

bool NativeVisualEditingController::canUndo() const
{
    return mayReplayHistory() && DirectEditingSteps::historyCanReplay(m_session, true);
}

bool NativeVisualEditingController::canRedo() const
{
    return mayReplayHistory() && DirectEditingSteps::historyCanReplay(m_session, false);
}

// Throws instead of returning a status, so a caller may go on straight after it. The view is
// tested last, after the flush; m_textView is a QPointer and turns null when the view is
// destroyed, and toggleBold and performListCommand dereference it right after this call.
void NativeVisualEditingController::requireCommandable()
{
    if (m_isSuspendedForHandoff)
        throw NativeVisualEditingError(VisualCase::suspendedForHandoff);
    {
        const PhaseTimer timer(*this, "content_guard");
        flushNativeState();
    }
    if (!m_textView)
        throw NativeVisualEditingError(VisualCase::detachedEditor);
}

void NativeVisualEditingController::undoRedo(bool undo)
{
    requireDirectEditingMainThread("undoRedo");
    requireCommandable();
    // History is replayed on a copy, so a throw from any later step leaves m_session and its
    // history as they were.
    MarkdownEditingSession changed = m_session;
    DocumentTransactionHistory::ReplayResult result;
    {
        const PhaseTimer timer(*this, "history");
        result = changed.undoRedoSession(undo);
    }
    MarkdownVisualProjection projection = m_projection;
    QList<StorageUpdate> updates;
    // One replay can hold several patches. Each is applied to the projection left by the one
    // before, so its range counts in the text as already changed, and the updates must reach the
    // view in this same order.
    for (const DocumentTextPatch& patch : result.patches) {
        std::optional<MarkdownVisualProjection::Update> update;
        {
            const PhaseTimer timer(*this, "projection");
            update = projection.applying(patch);
        }
        const PhaseTimer timer(*this, "render_plan");
        // The update has to be built before the next line moves the projection out of it, because
        // its runs are taken from that new projection.
        updates.append(StorageUpdate(*update));
        projection = std::move(update->projection);
    }
    {
        const PhaseTimer timer(*this, "model_guard");
        // The projection was advanced patch by patch while the session replayed its own history;
        // comparing the two proves that both routes reached the same text before anything is
        // adopted.
        if (!projection.blocksTileSource() || !projectsBuffer(projection, changed.buffer))
            throw NativeVisualEditingError(VisualCase::projectionChanged);
    }
    // false says that the view does not show these changes yet, so the display patches are written
    // into it and not merely restyled.
    commitPending(Pending{std::move(changed), std::move(projection), std::move(updates)}, false);
}

// ---------------------------------------------------------------------------------------------------------
// Bold

void NativeVisualEditingController::toggleBold()
{
    requireDirectEditingMainThread("toggleBold");
    requireCommandable();
    const ProjectionRange selection = projectionRange(m_textView->selectedRange());
    if (selection.length == 0)
        throw ProjectionError(ProjectionError::Case::structuralEditRequiresSource);
    const QList<MarkdownVisualProjection::Run> runs = m_projection.runsIntersecting(selection);
    for (const MarkdownVisualProjection::Run& run : runs) {
        // Only a real overlap with inline code rejects the command. With a selection of 5 to 9 and
        // a code run of 9 to 12, start and end are both 9, so the touching run is let through.
        const qsizetype start = std::max(run.displayRange.location, selection.location);
        const qsizetype end = std::min(run.displayRange.end(), selection.end());
        if (run.isInlineCode && end > start)
            throw ProjectionError(ProjectionError::Case::structuralEditRequiresSource);
    }
    // This edit is never committed. It is prepared only to learn which source range and source
    // text the display selection maps to, so its replacement text never reaches the session.
    const MarkdownVisualProjection::PreparedEdit probe = prepareMapped(selection, QStringLiteral("placeholder"));
    const DocumentTextRange source = probe.patch.range;
    const QString& selectedSource = probe.patch.expectedText;
    // Unwrapping needs a bold run whose source range equals the mapped selection exactly; a
    // selection that matches no such run is wrapped.
    const bool unwraps = std::any_of(runs.begin(), runs.end(), [&](const MarkdownVisualProjection::Run& run) {
        return run.sourceRange.location == source.location && run.sourceRange.length == source.length &&
               isBoldStyle(run.style);
    });
    // Unwrapping widens the edit by the two asterisks on each side. In "a **bold** b" the word is
    // source range 4, length 4, so the edit is 2, length 8, and the selection afterwards 2, length
    // 4. Wrapping "a bold b" replaces 2, length 4, and the selection moves to 4, past the new
    // markers.
    const DocumentTextRange edit = unwraps ? DocumentTextRange{source.location - 2, source.length + 4} : source;
    const QString replacement = unwraps ? selectedSource : QStringLiteral("**") + selectedSource + QStringLiteral("**");
    // The expected text is read from the buffer again because the widened range also covers the
    // markers, which selectedSource lacks.
    const DocumentTextPatch patch{edit, m_session.buffer.bufferText(edit.location, edit.length), replacement};
    const TextRange selectionAfter{edit.location + (unwraps ? 0 : 2), source.length};
    MarkdownEditingSession changed = m_session;
    changed.applySessionEdit(transactionFor(patch, TextRange{source.location, source.length}, selectionAfter,
                                            DocumentEditOrigin::formatting),
                             std::nullopt, now());
    const MarkdownVisualProjection::Update update = m_projection.applying(patch);
    // Bold changes only how the words look, never which words the display shows.
    if (!projectsBuffer(update.projection, changed.buffer) ||
        !(update.projection.displayText == m_projection.displayText))
        throw NativeVisualEditingError(VisualCase::projectionChanged);
    commitPending(Pending{std::move(changed), update.projection, {StorageUpdate(update)}}, false);
}

// ---------------------------------------------------------------------------------------------------------
// List commands

bool NativeVisualEditingController::performListCommand(bool strict, const Planner& planner)
{
    requireDirectEditingMainThread("performListCommand");
    if (m_isSuspendedForHandoff)
        throw NativeVisualEditingError(VisualCase::suspendedForHandoff);
    // Tested ahead of requireCommandable, so that a list command during composition is refused
    // before the flush is run.
    if (m_composition || hasMarkedText())
        throw NativeVisualEditingError(VisualCase::inputInProgress);
    requireCommandable();
    // Planners work in source positions, so the view's selection is mapped before it is handed
    // over.
    const ProjectionRange selection = m_projection.sourceRange(projectionRange(m_textView->selectedRange()));
    const MarkdownListEditingCommand::Outcome outcome = planner(m_projection, selection.location, selection.length);
    if (const auto* reason = std::get_if<UnsupportedReason>(&outcome)) {
        // Without strict, a declined plan returns false with nothing changed, leaving the key to
        // the caller. parentSplitHasChildren is thrown in both modes, so handleReturn reports it
        // and does not pass Return on.
        if (strict || *reason == UnsupportedReason::parentSplitHasChildren)
            throw NativeVisualEditingError::listCommandRejected(*reason);
        return false;
    }
    const MarkdownListEditingCommand::EditPlan& plan = std::get<MarkdownListEditingCommand::EditPlan>(outcome);
    // The planner saw only the projection, so the buffer is checked separately for raw line breaks
    // the plan would not keep.
    if (!MarkdownListEditingCommand::planKeepsRawLineBreaks(plan, m_session.buffer))
        throw NativeVisualEditingError::listCommandRejected(UnsupportedReason::mixedLineEndings);
    MarkdownEditingSession changed = m_session;
    changed.applySessionEdit(transactionFor(plan.patch, textRange(selection), textRange(plan.selectionAfter),
                                            DocumentEditOrigin::formatting),
                             std::nullopt, now());
    const MarkdownVisualProjection::Update update = m_projection.applying(plan.patch);
    if (!update.projection.blocksTileSource() || !projectsBuffer(update.projection, changed.buffer))
        throw NativeVisualEditingError(VisualCase::projectionChanged);
    // Needs the projections from before and after the edit, so it must run before the commit
    // replaces m_projection.
    if (!MarkdownListEditingCommand::canPresentNatively(plan, m_projection, update.projection))
        throw NativeVisualEditingError(VisualCase::listPresentationChanged);
    commitPending(Pending{std::move(changed), update.projection, {StorageUpdate(update)}}, false);
    if (plan.presentationChangeRange) {
        // Read after the commit, so the count is that of the new projection: the short notice when
        // it has no source blocks, otherwise the long one. As the notice is set this late,
        // observers are told separately.
        m_listCommandNotice =
            QString::fromLatin1(m_projection.sourceBlockCount() == 0 ? shortListNotice : longListNotice);
        notifyChange();
    }
    return true;
}

bool NativeVisualEditingController::performListIndentation(bool strict, bool outdent)
{
    return performListCommand(
        strict, [outdent](const MarkdownVisualProjection& projection, qsizetype location, qsizetype length) {
            return MarkdownListEditingCommand::prepareIndentation(projection, location, length, outdent);
        });
}

bool NativeVisualEditingController::handleReturn()
{
    try {
        return performListCommand(false,
                                  [](const MarkdownVisualProjection& projection, qsizetype location, qsizetype length) {
                                      return MarkdownListEditingCommand::prepareEnter(projection, location, length);
                                  });
    } catch (...) {
        // Clears the notice of an earlier command so that it does not stand beside the new error.
        m_listCommandNotice.reset();
        showError(DirectEditingFailure<Failure>::of(std::current_exception()));
        return true;
    }
}

void NativeVisualEditingController::handleTab(bool outdent)
{
    try {
        // With strict set, every unsupported reason throws, so the result carries no news and is
        // dropped.
        performListIndentation(true, outdent);
    } catch (...) {
        m_listCommandNotice.reset();
        showError(DirectEditingFailure<Failure>::of(std::current_exception()));
    }
}

// Unlike the two key handlers, this lets exceptions through to the caller; false means only that
// the planner declined.
bool NativeVisualEditingController::toggleTask()
{
    return performListCommand(false,
                              [](const MarkdownVisualProjection& projection, qsizetype location, qsizetype length) {
                                  return MarkdownListEditingCommand::prepareToggleTask(projection, location, length);
                              });
}

} // namespace lumaroo
