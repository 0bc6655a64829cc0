// Return, Tab and Shift+Tab in block quotes and lists, and task toggles: planned on the document's exact bytes with
// the shared structure commands, proven against the projection they predict, and staged as the one pending edit
// that the surface's settle step submits once it shows the prepared display.

#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include "markdown/structure/MarkdownBlockquoteEditingCommand.h"
#include "markdown/structure/MarkdownBlockquoteStructureCommand.h"
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "workspace/visual/MarkdownVisualStructureContext.h"
#include "workspace/visual/MarkdownVisualListRefusal.h"

#include <variant>
#include <vector>

namespace lumaroo {

namespace {

using ProjectionError = MarkdownVisualProjection::ProjectionError;
using ListReason = MarkdownListEditingCommand::UnsupportedReason;
using BlockKind = MarkdownVisualProjection::BlockKind;

// Passes the expected text along with the replacement, so the buffer can compare what it holds
// with what the plan assumed.
void applyToBuffer(MarkdownDocumentBuffer& buffer, const DocumentTextPatch& patch)
{
    buffer.applyCheckedReplacements({{patch.range, patch.expectedText, patch.replacementText}});
}

} // namespace

const char* MarkdownVisualEditorContentParticipant::ListCommandRefusal::what() const noexcept
{
    return "The list command does not apply here.";
}

// What a structure command starts from. The native selection counts in display offsets and
// selectionBefore in source offsets, and the two must not be mixed. The buffer is a private copy
// for planning, so changing it leaves the owner's document alone.
struct MarkdownVisualEditorContentParticipant::StructureStart {
    MarkdownVisualNativeObservation native;
    DocumentTextRange selectionBefore; // source
    MarkdownDocumentBuffer buffer;
};

// Gathers the common starting state and proves that view, projection and owner agree before any
// command plans on it. The flag only changes how a selection across syntax is reported: list
// commands turn it into a ListCommandRefusal, while for quote commands the projection error goes
// through.
MarkdownVisualEditorContentParticipant::StructureStart
MarkdownVisualEditorContentParticipant::beginStructureCommand(bool listCommand)
{
    requireMainThread();
    ensureActive();
    if (!isIdle())
        refuse(ParticipantCase::submissionAlreadyInProgress);
    StructureStart start;
    start.native = currentObservation(false);
    try {
        start.selectionBefore = toDocument(m_projection.sourceRange(toProjection(start.native.selection)));
    } catch (const ProjectionError& error) {
        // A list command over a link or other syntax does not apply; it does not need the source either.
        if (listCommand && error.errorCase() == ProjectionError::Case::crossesSyntaxBoundary)
            throw ListCommandRefusal(ListReason::syntaxBoundary);
        throw;
    }
    const MarkdownVisualOwnerRead read = readConfirmedOwner();
    if (!m_owner.lock())
        refuse(ParticipantCase::unconfirmedInput);
    const MarkdownDocumentBuffer::Snapshot& raw = read.rawSnapshot;
    // The buffer is rebuilt from the raw bytes with their byte order mark and fallback line
    // ending, because the projection's text alone does not show how the file writes its line
    // breaks. The comparison below then ties these bytes to the projected source.
    start.buffer = MarkdownDocumentBuffer::makeDocumentBufferFromContent(raw.snapshotRawData(), raw.hasUTF8BOM,
                                                                         raw.fallbackLineEnding);
    if (!start.buffer.documentBufferTextEquals(QStringView(static_cast<const QString&>(m_projection.source))))
        refuse(ParticipantCase::ownerChanged);
    return start;
}

// Enter replaces text at the insertion range, while the other commands change the nesting of the
// quote. Both routes end in stageStructureCommand with a result buffer, the patches and the
// predicted projection.
MarkdownVisualEditorContentParticipant::PreparedQuoteNativeChange
MarkdownVisualEditorContentParticipant::prepareQuoteNativeChange(VisualStructureCommand command)
{
    StructureStart start = beginStructureCommand(false);
    const ProjectionRange displaySelection = toProjection(start.native.selection);

    if (command == VisualStructureCommand::enter) {
        // Enter takes the projection's insertion range for the display selection and not
        // selectionBefore, which is kept only as the selection the owner had before the edit.
        const ProjectionRange insertion = m_projection.sourceInsertionRange(displaySelection);
        const MarkdownBlockquoteEditingCommand::PreparedOutcome outcome =
            MarkdownBlockquoteEditingCommand::prepareQuoteEnter(m_projection, insertion.location, insertion.length);
        const auto* prepared = std::get_if<MarkdownBlockquoteEditingCommand::PreparedEnter>(&outcome);
        if (!prepared)
            refuse(ParticipantCase::unsupportedDisplayChange);
        // The Enter plan carries just a patch, so the result buffer is made here; the indent and
        // outdent plan below brings its own.
        applyToBuffer(start.buffer, prepared->plan.patch);
        return stageStructureCommand(start, start.buffer, {prepared->plan.patch}, prepared->update.projection,
                                     prepared->plan.selectionAfter);
    }

    using Direction = MarkdownBlockquoteStructureCommand::Direction;
    const Direction direction = command == VisualStructureCommand::indent ? Direction::indent : Direction::outdent;
    // A bare caret is planned at its own source position; only a real selection goes through the
    // container check below.
    ProjectionRange planned = toProjection(start.selectionBefore);
    if (displaySelection.length != 0) {
        // A selection moves the whole quote container or nothing: it has to cover exactly its adjacent quote
        // blocks.
        const MarkdownVisualProjection::Blocks& blocks = m_projection.blocks;
        // Searching from the end finds the last block that starts at or before the selection. With
        // blocks starting at 0, 10 and 25, a selection at 12 finds the one at 10. The index stays
        // at -1 when there is none.
        qsizetype found = -1;
        for (qsizetype k = blocks.size() - 1; k >= 0; --k) {
            if (blocks.at(k).sourceRange.location <= start.selectionBefore.location) {
                found = k;
                break;
            }
        }
        if (found < 0 || blocks.at(found).kind != BlockKind::blockquote)
            refuse(ParticipantCase::unsupportedDisplayChange);
        qsizetype first = found;
        qsizetype last = found;
        // The container grows in both directions over neighbouring quote blocks, and a block of
        // another kind ends it.
        while (first > 0 && blocks.at(first - 1).kind == BlockKind::blockquote)
            --first;
        while (last + 1 < blocks.size() && blocks.at(last + 1).kind == BlockKind::blockquote)
            ++last;
        const MarkdownVisualProjection::Block firstBlock = blocks.at(first);
        const MarkdownVisualProjection::Block lastBlock = blocks.at(last);
        const ProjectionRange container{firstBlock.displayRange.location,
                                        lastBlock.displayRange.end() - firstBlock.displayRange.location};
        // The comparison is made in display offsets, as the user selected. Two quote blocks shown
        // at {10, 6} and {16, 5} make the container {10, 11}; selecting only {10, 6} is refused.
        if (!(container == displaySelection))
            refuse(ParticipantCase::unsupportedDisplayChange);
        // The plan gets the full source range of the blocks, because the mapped selection may
        // leave out syntax at the edges that the display does not show.
        planned = {firstBlock.sourceRange.location, lastBlock.sourceRange.end() - firstBlock.sourceRange.location};
    }
    MarkdownBlockquoteStructureCommand::Outcome outcome = MarkdownBlockquoteStructureCommand::planQuoteStructure(
        m_projection, start.buffer, planned.location, planned.length, direction);
    auto* plan = std::get_if<MarkdownBlockquoteStructureCommand::Plan>(&outcome);
    if (!plan)
        refuse(ParticipantCase::unsupportedDisplayChange);
    return stageStructureCommand(start, plan->result, plan->patches, plan->projection, plan->selectionAfter);
}

// Runs the list command for Enter, indentation or task toggling, then applies its patch to both
// the buffer and the projection so that staging can compare the two. A refusal leaves in one of
// two ways, depending on whether the source editor could make the change.
MarkdownVisualEditorContentParticipant::PreparedListNativeChange
MarkdownVisualEditorContentParticipant::prepareListNativeChange(VisualStructureCommand command)
{
    StructureStart start = beginStructureCommand(true);
    const DocumentTextRange selection = start.selectionBefore;

    MarkdownListEditingCommand::Outcome outcome;
    switch (command) {
    case VisualStructureCommand::enter: {
        const ProjectionRange insertion = m_projection.sourceInsertionRange(toProjection(start.native.selection));
        outcome = MarkdownListEditingCommand::prepareEnter(m_projection, insertion.location, insertion.length);
        break;
    }
    case VisualStructureCommand::indent:
    case VisualStructureCommand::outdent:
        outcome = MarkdownListEditingCommand::prepareIndentation(m_projection, selection.location, selection.length,
                                                                 command == VisualStructureCommand::outdent);
        break;
    // Any command other than Enter, indent and outdent ends up here and is treated as a task
    // toggle, so a new enum value needs its own case above.
    default:
        outcome = MarkdownListEditingCommand::prepareToggleTask(m_projection, selection.location, selection.length);
        break;
    }
    if (const auto* reason = std::get_if<ListReason>(&outcome)) {
        // unsupportedDisplayChange reports a list change that needs the source editor, while
        // ListCommandRefusal tells the caller that the command has no meaning at this place.
        if (listRefusalNeedsSource(*reason))
            refuse(ParticipantCase::unsupportedDisplayChange);
        throw ListCommandRefusal(*reason);
    }
    const MarkdownListEditingCommand::EditPlan& plan = std::get<MarkdownListEditingCommand::EditPlan>(outcome);
    // This has to run before the patch is applied, because it compares the plan with the line
    // breaks the buffer holds now.
    if (!MarkdownListEditingCommand::planKeepsRawLineBreaks(plan, start.buffer))
        refuse(ParticipantCase::unsupportedDisplayChange);
    applyToBuffer(start.buffer, plan.patch);
    const MarkdownVisualProjection next = m_projection.applying(plan.patch).projection;
    if (!MarkdownListEditingCommand::canPresentNatively(plan, m_projection, next))
        refuse(ParticipantCase::unsupportedDisplayChange);
    return stageStructureCommand(start, start.buffer, {plan.patch}, next, plan.selectionAfter);
}

// Proves a planned result, has the owner prepare it as one transaction and stages that. The
// patches, the buffer and the projection must all describe the same new source; m_pending is set
// last, so a throw on the way stages nothing.
MarkdownVisualPreparedNativeChange MarkdownVisualEditorContentParticipant::stageStructureCommand(
    const StructureStart& start, const MarkdownDocumentBuffer& buffer, const QList<DocumentTextPatch>& patches,
    const MarkdownVisualProjection& next, ProjectionRange sourceSelectionAfter)
{
    const QString& nextSource = next.source;
    // Buffer and projection reached the new text by separate routes, so their agreement shows that
    // the bytes to be saved and the text to be shown match.
    if (!next.blocksTileSource() || !buffer.documentBufferTextEquals(QStringView(nextSource)))
        refuse(ParticipantCase::unsupportedDisplayChange);

    MarkdownVisualProjection::validateRange(sourceSelectionAfter.location, sourceSelectionAfter.length, next.source);
    const qsizetype displayStart = next.convertLocation(sourceSelectionAfter.location, false);
    // The end is converted as a range end only when there is a range. For a caret both calls are
    // identical, which keeps the display length at 0.
    const qsizetype displayEnd = next.convertLocation(sourceSelectionAfter.end(), sourceSelectionAfter.length != 0);
    if (displayEnd < displayStart)
        throw ProjectionError(ProjectionError::Case::crossesSyntaxBoundary);
    const ProjectionRange displayAfter{displayStart, displayEnd - displayStart};
    const DocumentTextRange selectionAfter = toDocument(next.sourceRange(displayAfter));

    // The owner's selection is set first, so that it matches the selectionBefore passed with the
    // patches.
    selectOwnerSource(start.selectionBefore);
    const PreparedEditorEdit prepared = requireOwner()->replaceVisualSource(
        m_acknowledgedRevision, patches, start.selectionBefore, selectionAfter, DocumentEditOrigin::formatting);

    // The owner's one patch must lead from the shown source to exactly the predicted one.
    const DocumentTextPatch& patch = prepared.transaction.patch;
    const QString& current = m_projection.source;
    const qsizetype location = patch.range.location;
    const qsizetype length = patch.range.length;
    // The bounds come first because sliced() must not be called with a range outside the text. The
    // owner may merge several patches into one, so its patch is judged by its effect: applied to
    // the current source, it must give the predicted source.
    if (location < 0 || length < 0 || location + length > current.size() ||
        QStringView(current).sliced(location, length) != patch.expectedText ||
        QString(current).replace(location, length, patch.replacementText) != nextSource)
        refuse(ParticipantCase::unsupportedDisplayChange);

    Pending pending;
    pending.proposal = prepared;
    pending.nextProjection = next;
    pending.originalGeneration = start.native.generation;
    pending.displaySelectionAfter = toDocument(displayAfter);
    // A change confined to syntax that the display leaves out gives equal display texts, and the
    // view then need not move to a new generation.
    pending.allowsUnchangedNativeGeneration = m_projection.displayText == next.displayText;
    m_pending = std::move(pending);
    return {next, toDocument(displayAfter)};
}

// The offset is a display offset into the projection held here, so the answer describes the last
// installed state and not input the view has yet to report.
bool MarkdownVisualEditorContentParticipant::isInComplexListSource(qsizetype displayOffset) const
{
    requireMainThread();
    return MarkdownVisualStructureContext::isInList(m_projection, displayOffset);
}

std::optional<MarkdownVisualProjection::Run>
MarkdownVisualEditorContentParticipant::listMarkerRun(qsizetype displayOffset) const
{
    requireMainThread();
    return MarkdownVisualStructureContext::listMarkerRun(m_projection, displayOffset);
}

} // namespace lumaroo
