/*
 * Keeps the bytes of a document, held in a buffer, in step with the text and undo stacks of its
 * history, and tracks how both relate to the file on disk. Edits, undo and redo work on copies,
 * compare the two sides and store the copies back only when they agree. rawEdits links a
 * transaction to its byte patch, so that undo and redo can restore the exact bytes. A save starts
 * with makeSaveRequest() and ends with applySaveReceipt() or abandonPendingSave(); pendingSave
 * admits one at a time. Unsaved changes are judged against the buffer's baseline snapshot.
 */
#include "document/session/MarkdownEditingSession.h"
#include "document/buffer/LineBreaks.h"

#include "document/buffer/DocumentTextStorage.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileURL.h"

#include <algorithm>

namespace lumaroo {

namespace {

using Buffer = MarkdownDocumentBuffer;
using SessionError = MarkdownEditingSessionError;

[[noreturn]] void fail(SessionError::Case errorCase)
{
    throw SessionError(errorCase);
}

// Counts both sides of the byte patch. The sum becomes the transaction's retained payload, so the
// history's byte limit also covers what rawEdits holds.
qint64 retainedCost(const std::optional<Buffer::RawPatch>& patch)
{
    return patch ? patch->expectedBytes.size() + patch->replacementBytes.size() : 0;
}

// Keeps one group from being allowed more than the whole undo stack: the default limits give 64
// transactions and 65'536 bytes, while a limit of 10 history entries gives 10.
DocumentEditGroupingPolicy groupingPolicyWithin(const DocumentTransactionHistory::Limits& limits)
{
    DocumentEditGroupingPolicy policy;
    policy.maximumTransactionsPerGroup = std::min<qint64>(limits.maximumHistoryEntries, 64);
    policy.maximumBytesPerGroup = std::min<qint64>(limits.maximumUndoBytes, 65'536);
    return policy;
}

// Whether the buffer holds the text at the range; a range that no longer fits is a mismatch.
bool bufferHolds(const Buffer& buffer, qint64 location, const QString& text)
{
    // Subtracting avoids an overflowing sum; a location beyond the end makes the right side
    // negative, which even an empty text exceeds.
    if (location < 0 || text.size() > buffer.utf16Count() - location)
        return false;
    // A range the buffer cannot convert is reported as a mismatch, so callers fail with
    // inconsistentText instead of a buffer error.
    try {
        return buffer.bufferText(location, text.size()) == text;
    } catch (const Buffer::BufferError&) {
        return false;
    }
}

} // namespace

// The history is built from the member buffer, not from the parameter, which has been moved from
// by then. This relies on buffer being declared before history in the class.
MarkdownEditingSession::MarkdownEditingSession(MarkdownDocumentBuffer initialBuffer, const QUuid& documentID,
                                               std::optional<MarkdownFileSnapshot> snapshot,
                                               DocumentTransactionHistory::Limits limits)
    : buffer(std::move(initialBuffer)), history(documentID, buffer.documentBufferText(), limits),
      groupingPolicy(groupingPolicyWithin(limits)), fileSnapshot(std::move(snapshot))
{
    buffer.setBaselineSnapshot(buffer.snapshot());
    // A fresh history starts at revision 0, which is exactly the file's content; without a file
    // there is no saved revision to name.
    if (fileSnapshot)
        savedRevision = 0;
}

MarkdownEditingSession MarkdownEditingSession::fromFile(const MarkdownFileSnapshot& snapshot, const QUuid& documentID,
                                                        DocumentTransactionHistory::Limits limits)
{
    return MarkdownEditingSession(Buffer::makeDocumentBuffer(snapshot.data), documentID, snapshot, limits);
}

// The text goes into the buffer before the session exists, so it belongs to revision 0 and cannot
// be undone.
MarkdownEditingSession MarkdownEditingSession::untitled(const QUuid& documentID, const QString& text)
{
    Buffer buffer;
    buffer.makeRawPatch(0, 0, normalizedLineBreaks(text));
    return MarkdownEditingSession(std::move(buffer), documentID);
}

bool MarkdownEditingSession::sessionTextIsConsistent() const
{
    const DocumentTextStorage& storage = history.textStorage();
    if (buffer.utf16Count() != storage.utf16Count())
        return false;
    return buffer.documentBufferTextEquals(storage);
}

// Compares bytes rather than revisions, so undoing back to the saved content counts as saved
// although the revision has grown. A session without a file counts as unsaved even when it is
// empty.
bool MarkdownEditingSession::sessionHasUnsavedChanges() const
{
    if (!fileSnapshot)
        return true;
    return !buffer.bufferBytesEqualSnapshot(buffer.baselineSnapshot());
}

void MarkdownEditingSession::requireOpen() const
{
    if (history.isClosed())
        throw DocumentTransactionError(DocumentTransactionError::Case::documentClosed);
}

std::optional<DocumentCommittedEdit> MarkdownEditingSession::applySessionEdit(
    const DocumentEditTransaction& transaction, std::optional<Buffer::LineEnding> preferredLineEnding,
    std::optional<double> timestamp, const std::optional<PreparedReplacement>& prepared)
{
    // All changes go to this copy, and the assignment near the end is the only write to the
    // session, so a throw on the way leaves it as it was.
    MarkdownEditingSession next = *this;

    if (next.buffer.utf16Count() != next.history.textStorage().utf16Count())
        fail(SessionError::Case::inconsistentText);

    const DocumentTextRange range = transaction.patch.range;
    if (next.buffer.bufferText(range.location, range.length) != transaction.patch.expectedText)
        throw DocumentTransactionError(DocumentTransactionError::Case::unexpectedText);

    // The history holds LF text, so the normalized replacement is what gets committed and checked
    // from here on; its length may differ from the one in the transaction.
    const QString replacement = normalizedLineBreaks(transaction.patch.replacementText);

    std::optional<Buffer::RawPatch> rawPatch;
    // A prepared buffer replaces the copy whole, so it has to be derived from the session's
    // present buffer, or edits made in between would be lost.
    if (prepared) {
        next.buffer = prepared->buffer;
        rawPatch = prepared->rawPatch;
    } else {
        rawPatch = next.buffer.makeRawPatch(range.location, range.length, replacement, preferredLineEnding);
    }

    // The history gets the normalized text and the true byte cost. Both have to be in place before
    // the grouping decision and the commit, which work from this transaction.
    DocumentEditTransaction committing = transaction;
    committing.patch.replacementText = replacement;
    committing.retainedPayloadByteCount = retainedCost(rawPatch);
    // A step without a text change is kept only for the bytes or form it changes; without those it is none.
    if (!rawPatch && replacement == transaction.patch.expectedText &&
        DocumentTransactionHistory::keepsStepWithoutTextChange(committing))
        return std::nullopt;

    std::optional<DocumentEditGroupingDecision> decision;
    if (timestamp) {
        decision = next.groupingPolicy.decision(committing, *timestamp);
        committing.undoGroupID = decision->undoGroupID;
        // Cleared before the commit, because otherwise the history could add this edit to the
        // previous group, or count it as part of a discarded one.
        if (decision->startsNewGroup) {
            next.history.setMayJoinPreviousGroup(false);
            next.history.setDiscardedUndoGroup(std::nullopt);
        }
    } else {
        // An edit without a timestamp keeps the group the caller gave it. Dropping the active
        // group stops a later timed edit from joining a group begun before this one.
        next.groupingPolicy.activeGroup.reset();
    }

    const std::optional<DocumentCommittedEdit> committed = next.history.commit(committing);
    // Both sides must agree on whether anything changed: a byte change without a history step
    // could not be undone, and a step without a byte patch would later fail in undoRedoSession().
    if (rawPatch.has_value() != committed.has_value())
        fail(SessionError::Case::inconsistentText);

    // Compares the lengths and the replaced range rather than the whole text, which would make
    // each keystroke cost as much as the document is long. The full comparison waits until a save.
    const DocumentTextStorage& storage = next.history.textStorage();
    if (next.buffer.utf16Count() != storage.utf16Count() || !bufferHolds(next.buffer, range.location, replacement) ||
        !storage.isValidRange(range.location, replacement.size()) ||
        !storage.textMatches(replacement, range.location, replacement.size()))
        fail(SessionError::Case::inconsistentText);

    // The copy is dropped here, so an edit without effect does not even alter the grouping state.
    if (!committed)
        return std::nullopt;

    if (decision && decision->closesGroupAfterCommit) {
        next.history.setMayJoinPreviousGroup(false);
        next.history.setDiscardedUndoGroup(std::nullopt);
    }
    // The retention limits can drop an edit during its own commit, and bytes stored for it would
    // then have no owner. The loop below likewise forgets the bytes of transactions that the
    // commit pushed out.
    if (next.history.retainedTransactionIDs().contains(committing.id))
        next.rawEdits.setValue(*rawPatch, committing.id);
    for (const QUuid& removed : next.history.lastRemovedTransactionIDs())
        next.rawEdits.removeValue(removed);

    next.selection = committing.selectionAfter;
    *this = std::move(next);
    return committed;
}

void MarkdownEditingSession::setSessionSelection(qint64 location, qint64 length)
{
    requireOpen();
    const qint64 count = buffer.utf16Count();
    // The length is compared with what remains after the location, so a huge length cannot
    // overflow the sum.
    if (location < 0 || length < 0 || location > count || length > count - location)
        throw DocumentTransactionError(DocumentTransactionError::Case::invalidSelection);
    try {
        // The offsets themselves are not needed; the calls show whether both ends have a place in
        // the bytes.
        buffer.rawOffsetForUTF16Offset(location);
        buffer.rawOffsetForUTF16Offset(location + length);
    } catch (const Buffer::BufferError&) {
        throw DocumentTransactionError(DocumentTransactionError::Case::invalidSelection);
    }

    const DocumentTextRange range{location, length};
    // An edit has already set the selection to its selectionAfter, so a view that reports the same
    // selection again does not break up a run of typing.
    if (range == selection)
        return;
    // A real move ends the group; without this, typing at the new place could be undone together
    // with typing at the old one.
    selection = range;
    history.setMayJoinPreviousGroup(false);
    history.setDiscardedUndoGroup(std::nullopt);
    groupingPolicy.activeGroup.reset();
}

DocumentTransactionHistory::ReplayResult MarkdownEditingSession::undoRedoSession(bool isUndo)
{
    // The history and the buffer advance as copies and are stored together at the end, so a
    // failure in the middle of a group leaves neither of them ahead.
    DocumentTransactionHistory nextHistory = history;
    Buffer nextBuffer = buffer;

    const DocumentTransactionHistory::ReplayResult replay = isUndo ? nextHistory.undo() : nextHistory.redo();
    if (buffer.utf16Count() != history.textStorage().utf16Count() ||
        replay.patches.size() != replay.transactionIDs.size())
        fail(SessionError::Case::inconsistentText);

    // The order of the patches has to be kept, since each range counts in the text that the patch
    // before it left.
    for (qsizetype index = 0; index < replay.patches.size(); ++index) {
        const DocumentTextPatch& patch = replay.patches[index];
        const Buffer::RawPatch* recorded = rawEdits.find(replay.transactionIDs[index]);
        if (!recorded)
            fail(SessionError::Case::missingRawHistory);
        if (nextBuffer.bufferText(patch.range.location, patch.range.length) != patch.expectedText)
            fail(SessionError::Case::inconsistentText);
        // The recorded byte patch is used because the history's LF text cannot tell which line
        // endings the bytes had. Undo applies it inverted.
        nextBuffer.applyRawPatch(isUndo ? Buffer::invertedRawPatch(*recorded) : *recorded);
        if (!bufferHolds(nextBuffer, patch.range.location, patch.replacementText))
            fail(SessionError::Case::inconsistentText);
    }
    if (nextBuffer.utf16Count() != nextHistory.textStorage().utf16Count())
        fail(SessionError::Case::inconsistentText);

    // rawEdits stays as it is: the transactions have merely moved between the stacks, and the
    // opposite step will need their bytes.
    history = std::move(nextHistory);
    buffer = std::move(nextBuffer);
    groupingPolicy.activeGroup.reset();
    selection = replay.selection;
    return replay;
}

// Folds several patches into one covering patch, with the resulting buffer and byte patch, and
// leaves the given buffer unchanged. The ranges all count in that buffer and must come in
// ascending order, since the span is taken from the first and last.
MarkdownEditingSession::CombinedSourcePatches
MarkdownEditingSession::combineSourcePatches(const MarkdownDocumentBuffer& buffer,
                                             const QList<DocumentTextPatch>& patches)
{
    const auto invalidRange = [] { throw DocumentTransactionError(DocumentTransactionError::Case::invalidRange); };
    if (patches.isEmpty() || patches.size() > maximumCombinedPatchCount)
        invalidRange();
    const DocumentTextRange first = patches.first().range;
    const DocumentTextRange last = patches.last().range;
    const qint64 oldCount = buffer.utf16Count();
    if (first.location < 0 || last.location < first.location || last.length < 0 || last.location > oldCount ||
        last.length > oldCount - last.location)
        invalidRange();
    const qint64 oldSpan = last.location + last.length - first.location;
    if (oldSpan > maximumCombinedSpan)
        invalidRange();

    std::vector<Buffer::CheckedReplacement> replacements;
    replacements.reserve(patches.size());
    for (const DocumentTextPatch& patch : patches) {
        // The bytes would carry a lone surrogate as '?', and the covering patch would then agree with
        // them, so the history could no longer see what the view holds: refuse it as a single edit is.
        if (patch.replacementText != patch.expectedText &&
            !DocumentTextStorage::isWellFormedUTF16(patch.replacementText))
            throw DocumentTransactionError(DocumentTransactionError::Case::invalidText);
        replacements.push_back({patch.range, patch.expectedText, patch.replacementText});
    }

    Buffer combined = buffer;
    std::optional<Buffer::RawPatch> rawPatch = combined.applyCheckedReplacements(replacements);

    // All growth lies inside the span, so the change in total length gives the new span. Patches
    // turning 2 units at 10 into 5 and replacing 1 unit at 20 with 1 have an old span of 11 and a
    // new one of 14.
    const qint64 newSpan = oldSpan + (combined.utf16Count() - oldCount);
    DocumentTextPatch covering{{first.location, oldSpan},
                               buffer.bufferText(first.location, oldSpan),
                               combined.bufferText(first.location, newSpan)};
    return {std::move(combined), std::move(covering), std::move(rawPatch)};
}

MarkdownSaveRequest
MarkdownEditingSession::makeSaveRequest(const std::optional<QUrl>& destination, MarkdownSavePurpose purpose,
                                        const std::optional<MarkdownFileSnapshot>& destinationSnapshot)
{
    requireOpen();
    if (pendingSave)
        fail(SessionError::Case::saveInProgress);
    if (!destination && !fileSnapshot)
        fail(SessionError::Case::missingDestination);

    // Standardized before the comparisons below, so that another spelling of the same path can
    // still be recognised as the session's own file.
    const QUrl target = standardizedFileURL(destination ? *destination : fileSnapshot->url);
    if (!isFileURL(target))
        throw MarkdownFileStoreError(MarkdownFileStoreError::Case::notAFileURL);
    const bool targetIsOwnFile = fileSnapshot && fileSnapshot->url == target;
    // A copy does not update the baseline or the file snapshot, so writing one over the own file
    // would leave the session with outdated knowledge of it.
    if (purpose == MarkdownSavePurpose::copy && targetIsOwnFile)
        fail(SessionError::Case::copyWouldReplaceSource);
    if (destinationSnapshot && destinationSnapshot->url != target)
        fail(SessionError::Case::baselineBelongsToAnotherFile);

    // Without a known snapshot the target is to be created. The own file is replaced against the
    // session's snapshot, another file against the one the caller supplied.
    MarkdownFileWriteExpectation expectation = MarkdownFileWriteExpectation::createNew();
    if (purpose == MarkdownSavePurpose::save && targetIsOwnFile) {
        // Blocks only a save over the own file; a copy or a save to another place stays possible
        // while the state on disk is uncertain.
        if (needsDiskReconciliation)
            fail(SessionError::Case::needsDiskReconciliation);
        if (destinationSnapshot && *destinationSnapshot != *fileSnapshot)
            fail(SessionError::Case::baselineBelongsToAnotherFile);
        expectation = MarkdownFileWriteExpectation::replace(*fileSnapshot);
    } else if (destinationSnapshot) {
        expectation = MarkdownFileWriteExpectation::replace(*destinationSnapshot);
    }

    if (!sessionTextIsConsistent())
        fail(SessionError::Case::inconsistentText);

    // The request freezes the bytes together with their revision, so editing can go on while the
    // save is under way.
    MarkdownSaveRequest request{QUuid::createUuid(),
                                history.documentID(),
                                history.revision(),
                                buffer.snapshot(),
                                target,
                                std::move(expectation),
                                purpose,
                                fileSnapshot,
                                needsDiskReconciliation};
    pendingSave = request;
    return request;
}

bool MarkdownEditingSession::applySaveReceipt(const MarkdownSaveRequest& request,
                                              const MarkdownFileSaveReceipt& receipt)
{
    // A receipt for a save that is no longer pending is ignored. One that matches the pending save
    // but contradicts it throws instead, and pendingSave stays set, so the save can still be
    // abandoned.
    if (history.isClosed() || request.documentID != history.documentID() || !pendingSave ||
        pendingSave->id != request.id)
        return false;
    if (receipt.requestID != request.id || receipt.documentID != history.documentID() ||
        receipt.revision != request.revision || receipt.requestedURL != request.destination ||
        !request.snapshot.bufferEqualsData(receipt.result.snapshot.data))
        fail(SessionError::Case::invalidSaveReceipt);
    return adoptSavedSnapshot(request, receipt.result.snapshot);
}

bool MarkdownEditingSession::adoptSavedSnapshot(const MarkdownSaveRequest& request, const MarkdownFileSnapshot& written)
{
    if (!sessionTextIsConsistent())
        fail(SessionError::Case::inconsistentText);
    if (request.purpose == MarkdownSavePurpose::save) {
        // The baseline is what was written, not the present buffer, so edits made during the save
        // still count as unsaved. A copy skips this block and merely ends the pending save.
        buffer.setBaselineSnapshot(request.snapshot);
        fileSnapshot = written;
        savedRevision = request.revision;
        needsDiskReconciliation = false;
    }
    pendingSave.reset();
    return true;
}

void MarkdownEditingSession::applyMoveReceipt(const MarkdownFileMoveReceipt& receipt)
{
    requireOpen();
    if (pendingSave)
        fail(SessionError::Case::saveInProgress);
    if (needsDiskReconciliation)
        fail(SessionError::Case::needsDiskReconciliation);
    // The bytes must be the same before and after the move. The baseline and the saved revision
    // therefore stay valid, and only the file snapshot is replaced.
    if (!fileSnapshot || *fileSnapshot != receipt.sourceBaseline ||
        receipt.resultingSnapshot.data != fileSnapshot->data)
        fail(SessionError::Case::baselineBelongsToAnotherFile);
    fileSnapshot = receipt.resultingSnapshot;
}

bool MarkdownEditingSession::abandonPendingSave(const MarkdownSaveRequest& request) noexcept
{
    if (history.isClosed() || request.documentID != history.documentID() || !pendingSave ||
        pendingSave->id != request.id)
        return false;
    // It is unknown whether the write reached the own file, so further saves over it wait for a
    // reconciliation. An abandoned copy or a save to another place raises no such doubt.
    if (pendingSave->purpose == MarkdownSavePurpose::save && fileSnapshot && fileSnapshot->url == request.destination)
        needsDiskReconciliation = true;
    pendingSave.reset();
    return true;
}

void MarkdownEditingSession::reconcileSessionWithDisk(const MarkdownFileSnapshot& snapshot)
{
    requireOpen();
    if (pendingSave)
        fail(SessionError::Case::saveInProgress);
    if (!fileSnapshot || fileSnapshot->url != snapshot.url)
        fail(SessionError::Case::baselineBelongsToAnotherFile);
    // Built before anything is assigned, so a failure to read the data leaves the session
    // unchanged. The session keeps its own text; only what it is compared with changes.
    const Buffer onDisk = Buffer::makeDocumentBuffer(snapshot.data);
    buffer.setBaselineSnapshot(onDisk.snapshot());
    fileSnapshot = snapshot;
    // No revision is known to match the bytes now on disk.
    savedRevision.reset();
    needsDiskReconciliation = false;
}

} // namespace lumaroo
