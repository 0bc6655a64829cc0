/*
 * Applies a list of patches to a copy of the session as a few bounded edits that share one undo
 * group, and installs the copy if at least one of them took hold. The list is cut into runs, which
 * are applied back to front while the selection is carried through each. Patches have to be in
 * ascending order, both for cutting the runs and for shifting positions.
 */
#include "document/editing/TextRangeReplacement.h"

#include <QUuid>

#include <algorithm>
#include <iterator>

namespace lumaroo {

namespace {

// The shift sums the length changes of the patches that lie wholly before the position. With {10,
// 4} replaced by 1 unit, position 20 becomes 17, while 12 becomes 10 as a start and 11 as an end.
qint64 positionAfter(qint64 position, const QList<DocumentTextPatch>& patches, bool isEnd)
{
    qint64 shift = 0;
    for (const DocumentTextPatch& patch : patches) {
        const qint64 start = patch.range.location;
        const qint64 end = start + patch.range.length;
        // At an insertion point a start stays in front of the new text and an end goes behind it,
        // so a caret at 10 with 3 units inserted there becomes {10, 3}.
        if (position < end || (position == end && patch.range.length == 0 && !isEnd)) {
            if (position > start)
                return start + shift + (isEnd ? patch.replacementText.size() : 0);
            return position + shift;
        }
        shift += patch.replacementText.size() - patch.range.length;
    }
    return position + shift;
}

// Consecutive patches the session can fold into one edit each: the fold is bounded in count and span, so a
// replace of many far-apart places becomes a few edits of one undo group.
QList<QList<DocumentTextPatch>> foldableRuns(const QList<DocumentTextPatch>& patches)
{
    QList<QList<DocumentTextPatch>> runs;
    QList<DocumentTextPatch> run;
    for (const DocumentTextPatch& patch : patches) {
        if (patch.expectedText == patch.replacementText)
            continue;
        // The span runs from the start of the run's first patch to the end of this one. An empty
        // run is exempt from it, so a single patch longer than the limit still gets a run of its
        // own.
        const bool full = run.size() == MarkdownEditingSession::maximumCombinedPatchCount ||
                          (!run.isEmpty() && patch.range.location + patch.range.length - run.first().range.location >
                                                 MarkdownEditingSession::maximumCombinedSpan);
        if (full)
            runs.append(std::exchange(run, {}));
        run.append(patch);
    }
    if (!run.isEmpty())
        runs.append(std::move(run));
    return runs;
}

void endTypingGroup(MarkdownEditingSession& session)
{
    session.history.setMayJoinPreviousGroup(false);
    session.history.setDiscardedUndoGroup(std::nullopt);
    session.groupingPolicy.activeGroup.reset();
}

} // namespace

bool replaceTextRanges(MarkdownWorkspaceEditingState& state, const QList<DocumentTextPatch>& patches,
                       DocumentEditOrigin origin)
{
    const QList<QList<DocumentTextPatch>> runs = foldableRuns(patches);
    if (runs.isEmpty())
        return false;
    MarkdownEditingSession session = state.session;
    endTypingGroup(session);
    const QUuid group = QUuid::createUuid();
    bool changed = false;
    // From the last run to the first, so that every run's ranges are still where the patches place them.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = session.documentID();
        // Revision and selection are read afresh in each pass, since the previous pass may have
        // changed them. Runs already applied lie behind this one, so its offsets and the selection
        // both refer to the text as it now stands.
        transaction.baseRevision = session.revision();
        transaction.selectionBefore = session.selection;
        transaction.selectionAfter = rangeAfterReplacements(session.selection, *run);
        transaction.origin = origin;
        transaction.undoGroupID = group;
        std::optional<MarkdownEditingSession::PreparedReplacement> prepared;
        if (run->size() == 1) {
            // One range alone: its edit touches no byte outside it, however long it is.
            transaction.patch = run->first();
        } else {
            const MarkdownEditingSession::CombinedSourcePatches combined =
                MarkdownEditingSession::combineSourcePatches(session.buffer, *run);
            transaction.patch = combined.patch;
            prepared = combined.preparedReplacement();
        }
        if (session.applySessionEdit(transaction, std::nullopt, std::nullopt, prepared))
            changed = true;
    }
    endTypingGroup(session);
    if (!changed)
        return false;
    state.materializedText = session.buffer.documentBufferText();
    state.session = std::move(session);
    state.editorContextID = QUuid::createUuid();
    return true;
}

DocumentTextRange rangeAfterReplacements(DocumentTextRange range, const QList<DocumentTextPatch>& patches)
{
    const qint64 start = positionAfter(range.location, patches, false);
    const qint64 end = positionAfter(range.location + range.length, patches, true);
    return {start, std::max<qint64>(end - start, 0)};
}

} // namespace lumaroo
