/*
 * Turns a list of planned replacements into one transaction on a copy of the tab's editing state
 * and moves the copy back only once every check has passed. The selection is mapped through the
 * replacements first, then the items become either one patch over their whole span or a
 * combination of single patches. Both ways need the items in ascending order without overlaps,
 * with ranges that refer to the text before the repair. The line breaks of the old and new bytes
 * are compared last.
 */
#include "workspace/assets/MarkdownImageReferenceRepairApplication.h"

#include "document/buffer/LineBreaks.h"
#include "document/history/DocumentTransactionError.h"
#include "workspace/assets/MarkdownImageReferenceRepairError.h"

#include <QByteArrayView>

#include <vector>

namespace lumaroo::MarkdownImageReferenceRepair {

namespace {

enum class LineBreak : char { lf, cr, crlf };

// One entry per line break, in order, so that two texts can be compared by their breaks alone:
// "a\r\nb\n" gives crlf, lf.
std::vector<LineBreak> lineEndingKinds(QByteArrayView bytes)
{
    std::vector<LineBreak> kinds;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            kinds.push_back(LineBreak::cr);
        else if (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r')
            kinds.back() = LineBreak::crlf;
        else if (bytes[i] == '\n')
            kinds.push_back(LineBreak::lf);
    }
    return kinds;
}

std::vector<LineBreak> lineEndingKinds(const MarkdownWorkspaceEditingState& state)
{
    return lineEndingKinds(state.session.buffer.snapshot().snapshotRawData());
}

// Where a position of the text before the repair lies after it: a position at the start of a reference stays
// before it, one inside or at its end goes to the end of its new text.
qint64 mappedLocation(const QList<Item>& items, qint64 position)
{
    // For an item at 10 with length 5 and a new text of 8, position 10 stays, 12 and 15 both go to
    // 18, and 20 goes to 23. The loop stops at the first item not before the position, which
    // relies on ascending order.
    qint64 shift = 0;
    for (const Item& item : items) {
        if (item.range.location >= position)
            break;
        const qint64 change = item.replacementText.size() - item.range.length;
        if (item.range.location + item.range.length < position) {
            shift += change;
            continue;
        }
        return item.range.location + shift + item.replacementText.size();
    }
    return position + shift;
}

DocumentTextRange mappedSelection(const QList<Item>& items, const DocumentTextRange& selection)
{
    const qint64 start = mappedLocation(items, selection.location);
    const qint64 end = mappedLocation(items, selection.location + selection.length);
    // Both ends are mapped on their own: a selection from 11 to 13 inside that item collapses to a
    // caret at 18, while one from 10 to 12 grows to cover the new text.
    return {start, std::max<qint64>(end - start, 0)};
}

// The repair neither joins the undo step before it nor lets the next keystroke join it, and every picture an
// editor took before it is refused.
void isolateFromNeighbours(MarkdownWorkspaceEditingState& state)
{
    state.session.history.setMayJoinPreviousGroup(false);
    state.session.history.setDiscardedUndoGroup(std::nullopt);
    state.session.groupingPolicy.activeGroup.reset();
    state.editorContextID = QUuid::createUuid();
}

// Beyond either limit of the editing session the items are not handed to combineSourcePatches but
// written as one patch over their span.
bool usesWholeSpan(const QList<Item>& items, const DocumentTextRange& span)
{
    return items.size() > MarkdownEditingSession::maximumCombinedPatchCount ||
           span.length > MarkdownEditingSession::maximumCombinedSpan;
}

// This way bypasses the combining of patches, so it compares each item's original text with the
// document itself and throws before anything is replaced.
DocumentTextPatch wholeSpanPatch(const QList<Item>& items, const DocumentTextRange& span, const QString& text)
{
    const qint64 spanEnd = span.location + span.length;
    if (text.size() < spanEnd)
        throw DocumentTransactionError(DocumentTransactionError::Case::unexpectedText);
    for (const Item& item : items) {
        if (QStringView(text).mid(item.range.location, item.range.length).toUtf8() != item.originalText.toUtf8())
            throw DocumentTransactionError(DocumentTransactionError::Case::unexpectedText);
    }
    const QString expected = text.mid(span.location, span.length);
    QString replaced = expected;
    // From the last to the first, so that every earlier range stays where it was.
    for (auto item = items.crbegin(); item != items.crend(); ++item)
        replaced.replace(item->range.location - span.location, item->range.length, item->replacementText);
    return {span, expected, normalizedLineBreaks(replaced)};
}

QList<DocumentTextPatch> itemPatches(const QList<Item>& items)
{
    QList<DocumentTextPatch> patches;
    patches.reserve(items.size());
    for (const Item& item : items) {
        patches.append(
            {item.range, normalizedLineBreaks(item.originalText), normalizedLineBreaks(item.replacementText)});
    }
    return patches;
}

} // namespace

DocumentTextRange apply(const Plan& repair, MarkdownWorkspaceEditingState& state, double timestamp)
{
    const QList<Item>& items = repair.items;
    if (items.isEmpty())
        return state.session.selection;

    // All work happens on this copy, so an exception from any step below leaves the caller's state
    // untouched.
    MarkdownWorkspaceEditingState next = state;
    const DocumentTextRange selection = mappedSelection(items, next.session.selection);
    isolateFromNeighbours(next);

    // The first and last items bound the span, which holds only while the items are sorted.
    const qint64 spanStart = items.front().range.location;
    const DocumentTextRange span{spanStart, items.back().range.location + items.back().range.length - spanStart};
    MarkdownWorkspaceEditingState::PreparedEditorEdit edit;
    if (usesWholeSpan(items, span)) {
        edit.transaction.patch = wholeSpanPatch(items, span, next.materializedText);
    } else {
        const QList<DocumentTextPatch> patches = itemPatches(items);
        edit.transaction.patch = MarkdownEditingSession::combineSourcePatches(next.session.buffer, patches).patch;
        edit.sourcePatches = patches;
    }
    edit.transaction.id = QUuid::createUuid();
    edit.transaction.documentID = next.session.documentID();
    edit.transaction.baseRevision = next.session.revision();
    edit.transaction.selectionBefore = next.session.selection;
    edit.transaction.selectionAfter = selection;
    edit.transaction.origin = DocumentEditOrigin::assetRewrite;
    // Read after the isolation above, which gave the copy a new editor context ID.
    edit.expected = next.currentRevision();
    next.commitPreparedEditorEdit(edit, timestamp);
    // The first call separates the repair from the step before it; this one closes the group again
    // after the commit, so that later typing starts its own.
    isolateFromNeighbours(next);

    // Must stay before the move below, which is the only write to the caller's state.
    if (lineEndingKinds(next) != lineEndingKinds(state))
        throw MarkdownImageReferenceRepairError(MarkdownImageReferenceRepairError::Case::lineEndingsWouldChange);
    state = std::move(next);
    return selection;
}

} // namespace lumaroo::MarkdownImageReferenceRepair
