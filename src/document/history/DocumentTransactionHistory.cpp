/*
 * Applies text patches to a document as numbered revisions and keeps what is needed to undo and
 * redo them. commit, undo and redo do their work on a copy of the history and assign it back at
 * the end, so an operation that throws leaves text, revision and stacks as they were. A commit
 * drops the redo groups, records its edit in an undo group and then trims old groups to the
 * limits. Undo and redo move one whole group between the stacks and replay its patches as new
 * revisions, so the revision number rises even when the text goes back.
 */
#include "document/history/DocumentTransactionHistory.h"

#include "document/history/DocumentJSON.h"
#include "document/history/DocumentTransactionError.h"

#include <QtNumeric>

#include <limits>

namespace lumaroo {

namespace {

using Error = DocumentTransactionError;
using ErrorCase = DocumentTransactionError::Case;

constexpr quint64 largestRevision = std::numeric_limits<quint64>::max();

// For the diagnostic counters: they stick at the largest value instead of wrapping round to a
// small one or failing an edit.
quint64 saturatingAdd(quint64 a, quint64 b)
{
    quint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<quint64>::max() : sum;
}

// The totals cannot overflow within the limits; a history that gets here was assembled wrongly, and
// refusing leaves it untouched because every change happens on a copy.
template <typename T> T checkedAdd(T a, T b)
{
    T sum = 0;
    if (qAddOverflow(a, b, &sum)) {
        throw Error(ErrorCase::retentionCostOverflow);
    }
    return sum;
}

// For the unsigned byte totals, taking 7 from 5 counts as overflow and throws, where plain
// subtraction would wrap to a huge total.
template <typename T> T checkedSubtract(T a, T b)
{
    T difference = 0;
    if (qSubOverflow(a, b, &difference)) {
        throw Error(ErrorCase::retentionCostOverflow);
    }
    return difference;
}

// The inverse covers the replacement where it now stands and swaps the texts. Replacing "cat" at
// {4, 3} with "horse" gives an inverse at {4, 5} that expects "horse" and puts back "cat".
DocumentTextPatch inverseOf(const DocumentTextPatch& patch)
{
    return {{patch.range.location, patch.replacementText.size()}, patch.replacementText, patch.expectedText};
}

} // namespace

// Such a transaction takes a revision and an undo step even when its two texts are equal; with
// another origin, commit returns nothing for it.
bool DocumentTransactionHistory::keepsStepWithoutTextChange(const DocumentEditTransaction& transaction)
{
    return transaction.origin == DocumentEditOrigin::resynchronization;
}

DocumentTransactionHistory::DocumentTransactionHistory(const QUuid& documentID, const QString& text)
    : DocumentTransactionHistory(documentID, text, Limits{})
{
}

DocumentTransactionHistory::DocumentTransactionHistory(const QUuid& documentID, const QString& text, Limits limits)
    : m_documentID(documentID), m_limits(limits), m_textStorage(text)
{
}

// Counts both texts twice, once for the patch and once for its inverse, plus the caller's payload.
// "cat" replaced by "horse" with a payload of 10 costs 10 + 2 * (3 + 5) = 26 bytes.
qint64 DocumentTransactionHistory::retentionCost(const DocumentEditTransaction& transaction)
{
    if (transaction.retainedPayloadByteCount < 0) {
        throw Error(ErrorCase::invalidRetentionCost);
    }
    // Text bytes stay below 2^62 so that doubling them further down still fits a signed 64-bit
    // integer.
    constexpr qint64 textBytesLimit = qint64(1) << 62;
    qint64 textBytes = 0;
    if (qAddOverflow(DocumentTextStorage::utf8ByteCount(transaction.patch.expectedText),
                     DocumentTextStorage::utf8ByteCount(transaction.patch.replacementText), &textBytes) ||
        textBytes >= textBytesLimit) {
        throw Error(ErrorCase::retentionCostOverflow);
    }
    qint64 cost = 0;
    if (qAddOverflow(transaction.retainedPayloadByteCount, 2 * textBytes, &cost)) {
        throw Error(ErrorCase::retentionCostOverflow);
    }
    return cost;
}

std::optional<DocumentCommittedEdit> DocumentTransactionHistory::commit(const DocumentEditTransaction& transaction)
{
    if (m_isClosed) {
        throw Error(ErrorCase::documentClosed);
    }
    if (transaction.documentID != m_documentID) {
        throw Error(ErrorCase::wrongDocument);
    }
    // The two sets expire separately: recent IDs go with their revision entries, retained ones
    // when their group leaves both stacks. An ID gone from both is accepted again.
    if (m_recentTransactionIDs.contains(transaction.id) || m_retainedTransactionIDs.contains(transaction.id)) {
        throw Error(ErrorCase::duplicateTransaction);
    }
    // Never rebased: a transaction made against another revision may have been built from text that
    // is no longer there, and only its maker can build a correct one.
    if (transaction.baseRevision != m_revision) {
        throw Error::staleRevision(transaction.baseRevision, m_revision);
    }
    // One more step would wrap the revision to 0, below the keys already in use.
    if (m_revision == largestRevision) {
        throw Error(ErrorCase::revisionOverflow);
    }
    const qint64 cost = retentionCost(transaction);
    // Checked against the current text, while selectionAfter has to wait for the new text below.
    if (!m_textStorage.isValidRange(transaction.selectionBefore)) {
        throw Error(ErrorCase::invalidSelection);
    }
    const DocumentTextPatch& patch = transaction.patch;
    if (!m_textStorage.textMatches(patch.expectedText, patch.range.location, patch.range.length)) {
        throw Error(ErrorCase::unexpectedText);
    }
    const bool changesText = patch.replacementText != patch.expectedText;
    // Skipped when nothing changes, because the replacement then equals text that is already in
    // the document.
    if (changesText && !DocumentTextStorage::isWellFormedUTF16(patch.replacementText)) {
        throw Error(ErrorCase::invalidText);
    }
    DocumentTextStorage newText =
        changesText ? m_textStorage.replacingRange(patch.range.location, patch.range.length, patch.replacementText)
                    : m_textStorage;
    if (!newText.isValidRange(transaction.selectionAfter)) {
        throw Error(ErrorCase::invalidSelection);
    }
    // Comes after all the checks, so an edit that changes nothing still throws if it is stale or
    // has a bad selection. Nothing is recorded on this path: the revision stays, and the ID can be
    // used again.
    if (!changesText && !keepsStepWithoutTextChange(transaction)) {
        return std::nullopt;
    }

    const DocumentCommittedEdit edit{transaction, m_revision + 1, inverseOf(patch), cost};
    // The limits and totals can still throw inside applyCommit, and then this copy is simply
    // dropped.
    DocumentTransactionHistory next = *this;
    next.applyCommit(edit, std::move(newText));
    *this = std::move(next);
    return edit;
}

// The order matters. The revision entry needs the old revision and text length, so it goes in
// before both are overwritten. The list of removed IDs is cleared before the redo stack and the
// limits add to it, so it speaks of this commit alone.
void DocumentTransactionHistory::applyCommit(const DocumentCommittedEdit& edit, DocumentTextStorage newText)
{
    const DocumentEditTransaction& transaction = edit.transaction;
    insertRevisionEntry({m_revision, m_textStorage.utf16Count(), transaction.patch.range,
                         transaction.patch.replacementText.size(), false, transaction.id});
    m_textStorage = std::move(newText);
    m_revision = edit.revision;
    m_lastRemovedTransactionIDs.clear();
    invalidateRedoStack();
    recordForUndo(edit);
    // Set after recordForUndo, which reads the flag as the previous operation left it.
    m_mayJoinPreviousGroup = transaction.undoGroupID.has_value();
    enforceRetentionLimits();
    // An empty stack means the group of this edit was thrown away too. Its identifier is kept so
    // that recordForUndo can recognise the later parts of the same group.
    if (m_undoGroups.isEmpty() && transaction.undoGroupID) {
        m_discardedUndoGroup = DiscardedUndoGroup{*transaction.undoGroupID, transaction.origin};
    }
}

void DocumentTransactionHistory::recordForUndo(const DocumentCommittedEdit& edit)
{
    const DocumentEditTransaction& transaction = edit.transaction;
    const quint64 cost = quint64(edit.retainedByteCount);

    // The rest of a group that the limits already threw away: recording it would give an undo step
    // that only takes back the tail of what the user sees as one edit.
    if (m_mayJoinPreviousGroup && m_discardedUndoGroup && transaction.undoGroupID &&
        *transaction.undoGroupID == m_discardedUndoGroup->id && transaction.origin == m_discardedUndoGroup->origin) {
        // The text and the revision have already moved on by now; the edit stands but cannot be
        // undone.
        m_discardedOversizedGroupTransactions = saturatingAdd(m_discardedOversizedGroupTransactions, 1);
        return;
    }

    // Joining takes the same identifier, the same origin and no undo, redo or ungrouped commit in
    // between. The group keeps the key of its first edit: edits that produced revisions 5, 6 and 7
    // sit in one group under key 5.
    const auto newest = m_undoGroups.last();
    if (m_mayJoinPreviousGroup && transaction.undoGroupID && newest && newest->value.id == transaction.undoGroupID &&
        newest->value.origin == transaction.origin) {
        UndoGroup group = newest->value;
        group.edits.setValue(edit, edit.revision);
        group.byteCount = checkedAdd(group.byteCount, cost);
        m_undoGroups.setValue(std::move(group), newest->key);
    } else {
        // A fresh group ends the discarded one, whose later parts would no longer follow it
        // directly.
        m_discardedUndoGroup.reset();
        UndoGroup group{transaction.undoGroupID, transaction.origin, {}, cost};
        group.edits.setValue(edit, edit.revision);
        m_undoGroups.setValue(std::move(group), edit.revision);
    }
    m_retainedTransactionIDs.setValue(true, transaction.id);
    m_undoTransactionCount = checkedAdd<qint64>(m_undoTransactionCount, 1);
    m_undoByteCount = checkedAdd(m_undoByteCount, cost);
}

// Adds one entry and drops at most one, so the count stays within a positive limit. With room for
// two, adding base revision 5 after 3 and 4 drops 3. Entries from undo and redo carry no
// transaction ID, hence the checks.
void DocumentTransactionHistory::insertRevisionEntry(const RevisionEntry& entry)
{
    m_revisionEntries.setValue(entry, entry.baseRevision);
    if (entry.transactionID) {
        m_recentTransactionIDs.setValue(true, *entry.transactionID);
    }
    if (m_revisionEntries.count() <= m_limits.maximumRemapEntries) {
        return;
    }
    const auto oldest = m_revisionEntries.first();
    m_revisionEntries.removeValue(oldest->key);
    if (oldest->value.transactionID) {
        m_recentTransactionIDs.removeValue(*oldest->value.transactionID);
    }
    m_evictedRemapEntries = saturatingAdd(m_evictedRemapEntries, 1);
}

// For edits that leave the history for good; undo and redo do not call it, as their groups stay on
// one of the stacks. The recent IDs are left alone, so a released ID is still refused as a
// duplicate while its revision entry lasts.
void DocumentTransactionHistory::releaseTransactionID(const QUuid& id)
{
    m_retainedTransactionIDs.removeValue(id);
    m_lastRemovedTransactionIDs.append(id);
}

// The redo patches expect the text as the last undo left it, which a new commit has moved on from.
// The IDs and the count have to be taken before the stack is emptied.
void DocumentTransactionHistory::invalidateRedoStack()
{
    if (m_redoGroups.isEmpty()) {
        return;
    }
    m_invalidatedRedoTransactions = saturatingAdd(m_invalidatedRedoTransactions, quint64(m_redoTransactionCount));
    m_redoGroups.forEach([this](quint64, const UndoGroup& group) {
        group.edits.forEach(
            [this](quint64, const DocumentCommittedEdit& edit) { releaseTransactionID(edit.transaction.id); });
    });
    m_redoGroups = {};
    m_redoTransactionCount = 0;
    m_redoByteCount = 0;
}

void DocumentTransactionHistory::enforceRetentionLimits()
{
    // Whole groups only: an undo step that takes back half of what the user did would be worse
    // than a limit undershot by one group.
    while (true) {
        // The sign is tested first because a negative limit cast to unsigned would become huge and
        // let everything through. As it is, a negative limit keeps no undo group at all.
        const bool bytesWithinLimit =
            m_limits.maximumUndoBytes >= 0 && m_undoByteCount <= quint64(m_limits.maximumUndoBytes);
        if (m_undoTransactionCount <= m_limits.maximumHistoryEntries && bytesWithinLimit) {
            return;
        }
        // With a negative limit even an empty stack is over it, and this return is what ends the
        // loop.
        const auto oldest = m_undoGroups.first();
        if (!oldest) {
            return;
        }
        // With a limit of 100 entries and groups of 60, 30 and 20, the 60 goes and 50 remain. The
        // group is read after its removal, so first() has to give something that outlives the
        // entry.
        const UndoGroup& group = oldest->value;
        m_undoGroups.removeValue(oldest->key);
        m_undoTransactionCount = checkedSubtract(m_undoTransactionCount, group.edits.count());
        m_undoByteCount = checkedSubtract(m_undoByteCount, group.byteCount);
        group.edits.forEach(
            [this](quint64, const DocumentCommittedEdit& edit) { releaseTransactionID(edit.transaction.id); });
        m_evictedUndoGroups = saturatingAdd(m_evictedUndoGroups, 1);
        m_evictedUndoTransactions = saturatingAdd(m_evictedUndoTransactions, quint64(group.edits.count()));
    }
}

DocumentTransactionHistory::ReplayResult DocumentTransactionHistory::undo()
{
    if (m_isClosed) {
        throw Error(ErrorCase::documentClosed);
    }
    const auto newest = m_undoGroups.last();
    if (!newest) {
        throw Error(ErrorCase::nothingToUndo);
    }
    const UndoGroup& group = newest->value;
    QList<DocumentTextPatch> patches;
    QList<QUuid> transactionIDs;
    // Newest edit first, because each inverse patch has positions that hold in the text right
    // after its own edit.
    group.edits.reversedForEach([&](quint64, const DocumentCommittedEdit& edit) {
        patches.append(edit.inversePatch);
        transactionIDs.append(edit.transaction.id);
    });
    // The selection from before the whole group, hence from its oldest edit.
    const DocumentTextRange selection = group.edits.first()->value.transaction.selectionBefore;

    DocumentTransactionHistory next = *this;
    ReplayResult result = next.replay(patches, transactionIDs, selection);
    next.m_undoGroups.removeValue(newest->key);
    // Keeping the key keeps the order: with groups 1 and 4, undo moves 4 and then 1, and redo,
    // which takes the first key, brings 1 back before 4.
    next.m_redoGroups.setValue(group, newest->key);
    next.m_undoTransactionCount = checkedSubtract(next.m_undoTransactionCount, group.edits.count());
    next.m_redoTransactionCount = checkedAdd(next.m_redoTransactionCount, group.edits.count());
    next.m_undoByteCount = checkedSubtract(next.m_undoByteCount, group.byteCount);
    next.m_redoByteCount = checkedAdd(next.m_redoByteCount, group.byteCount);
    next.m_lastRemovedTransactionIDs.clear();
    // A later commit with the same group identifier must start its own group rather than grow one
    // from before the undo.
    next.m_mayJoinPreviousGroup = false;
    next.m_discardedUndoGroup.reset();
    *this = std::move(next);
    return result;
}

DocumentTransactionHistory::ReplayResult DocumentTransactionHistory::redo()
{
    if (m_isClosed) {
        throw Error(ErrorCase::documentClosed);
    }
    const auto oldest = m_redoGroups.first();
    if (!oldest) {
        throw Error(ErrorCase::nothingToRedo);
    }
    const UndoGroup& group = oldest->value;
    QList<DocumentTextPatch> patches;
    QList<QUuid> transactionIDs;
    // Oldest edit first, the order in which the patches were made and in which their positions
    // hold.
    group.edits.forEach([&](quint64, const DocumentCommittedEdit& edit) {
        patches.append(edit.transaction.patch);
        transactionIDs.append(edit.transaction.id);
    });
    const DocumentTextRange selection = group.edits.last()->value.transaction.selectionAfter;

    DocumentTransactionHistory next = *this;
    ReplayResult result = next.replay(patches, transactionIDs, selection);
    next.m_redoGroups.removeValue(oldest->key);
    // No trimming is needed: a commit empties the redo stack, so whatever comes back from it was
    // within the limits after the last commit.
    next.m_undoGroups.setValue(group, oldest->key);
    next.m_redoTransactionCount = checkedSubtract(next.m_redoTransactionCount, group.edits.count());
    next.m_undoTransactionCount = checkedAdd(next.m_undoTransactionCount, group.edits.count());
    next.m_redoByteCount = checkedSubtract(next.m_redoByteCount, group.byteCount);
    next.m_undoByteCount = checkedAdd(next.m_undoByteCount, group.byteCount);
    next.m_lastRemovedTransactionIDs.clear();
    next.m_mayJoinPreviousGroup = false;
    next.m_discardedUndoGroup.reset();
    *this = std::move(next);
    return result;
}

// Gives each patch a revision of its own: undoing a group of three edits at revision 7 ends at
// revision 10. All patches are tried on a local text first, and members change once the selection
// has passed too.
DocumentTransactionHistory::ReplayResult DocumentTransactionHistory::replay(const QList<DocumentTextPatch>& patches,
                                                                            const QList<QUuid>& transactionIDs,
                                                                            DocumentTextRange selection)
{
    // Subtracting from the maximum avoids the wrap that adding the count to the revision could
    // cause.
    if (quint64(patches.size()) > largestRevision - m_revision) {
        throw Error(ErrorCase::revisionOverflow);
    }
    DocumentTextStorage text = m_textStorage;
    QList<qint64> lengthsBefore;
    lengthsBefore.reserve(patches.size());
    for (const DocumentTextPatch& patch : patches) {
        // Each entry needs the text length before its own patch, and the running text has moved
        // past it when the second loop inserts the entries.
        lengthsBefore.append(text.utf16Count());
        if (!text.textMatches(patch.expectedText, patch.range.location, patch.range.length)) {
            throw Error(ErrorCase::unexpectedText);
        }
        // A step kept without a text change skips the replacement but still takes its revision
        // below.
        if (patch.replacementText != patch.expectedText) {
            text = text.replacingRange(patch.range.location, patch.range.length, patch.replacementText);
        }
    }
    if (!text.isValidRange(selection)) {
        throw Error(ErrorCase::invalidSelection);
    }
    for (qsizetype index = 0; index < patches.size(); ++index) {
        const DocumentTextPatch& patch = patches[index];
        // The flag and the missing transaction ID set these entries apart from those of a commit.
        insertRevisionEntry(
            {m_revision, lengthsBefore[index], patch.range, patch.replacementText.size(), true, std::nullopt});
        ++m_revision;
    }
    m_textStorage = std::move(text);
    return {patches, transactionIDs, selection, m_revision};
}

DocumentHistoryRetentionDiagnostics DocumentTransactionHistory::retentionDiagnostics() const
{
    constexpr quint64 largestSigned = quint64(std::numeric_limits<qint64>::max());
    // Must come before the casts to signed below; the sum of the two totals can still overflow and
    // is checked separately.
    if (m_undoByteCount > largestSigned || m_redoByteCount > largestSigned) {
        throw Error(ErrorCase::retentionCostOverflow);
    }
    DocumentHistoryRetentionDiagnostics diagnostics;
    diagnostics.maximumTransactions = m_limits.maximumHistoryEntries;
    diagnostics.maximumBytes = m_limits.maximumUndoBytes;
    diagnostics.maximumRemapEntries = m_limits.maximumRemapEntries;
    diagnostics.retainedTransactions = checkedAdd(m_undoTransactionCount, m_redoTransactionCount);
    diagnostics.retainedBytes = checkedAdd(qint64(m_undoByteCount), qint64(m_redoByteCount));
    diagnostics.evictedUndoGroups = m_evictedUndoGroups;
    diagnostics.evictedUndoTransactions = m_evictedUndoTransactions;
    diagnostics.discardedOversizedGroupTransactions = m_discardedOversizedGroupTransactions;
    diagnostics.invalidatedRedoTransactions = m_invalidatedRedoTransactions;
    diagnostics.evictedRemapEntries = m_evictedRemapEntries;
    return diagnostics;
}

// The limits are written signed because they may be negative. A counter above the largest signed
// value makes unsignedNumber throw.
QJsonObject DocumentHistoryRetentionDiagnostics::toJson() const
{
    using namespace documentJSON;
    return {
        {QStringLiteral("maximumTransactions"), signedNumber(maximumTransactions)},
        {QStringLiteral("maximumBytes"), signedNumber(maximumBytes)},
        {QStringLiteral("maximumRemapEntries"), signedNumber(maximumRemapEntries)},
        {QStringLiteral("retainedTransactions"), signedNumber(retainedTransactions)},
        {QStringLiteral("retainedBytes"), signedNumber(retainedBytes)},
        {QStringLiteral("evictedUndoGroups"), unsignedNumber(evictedUndoGroups)},
        {QStringLiteral("evictedUndoTransactions"), unsignedNumber(evictedUndoTransactions)},
        {QStringLiteral("discardedOversizedGroupTransactions"), unsignedNumber(discardedOversizedGroupTransactions)},
        {QStringLiteral("invalidatedRedoTransactions"), unsignedNumber(invalidatedRedoTransactions)},
        {QStringLiteral("evictedRemapEntries"), unsignedNumber(evictedRemapEntries)},
    };
}

// Every key is required, and a negative counter is refused while a negative limit is read back as
// it was written.
DocumentHistoryRetentionDiagnostics DocumentHistoryRetentionDiagnostics::fromJson(const QJsonObject& object)
{
    using namespace documentJSON;
    DocumentHistoryRetentionDiagnostics diagnostics;
    diagnostics.maximumTransactions = signedMember(object, "maximumTransactions");
    diagnostics.maximumBytes = signedMember(object, "maximumBytes");
    diagnostics.maximumRemapEntries = signedMember(object, "maximumRemapEntries");
    diagnostics.retainedTransactions = signedMember(object, "retainedTransactions");
    diagnostics.retainedBytes = signedMember(object, "retainedBytes");
    diagnostics.evictedUndoGroups = unsignedMember(object, "evictedUndoGroups");
    diagnostics.evictedUndoTransactions = unsignedMember(object, "evictedUndoTransactions");
    diagnostics.discardedOversizedGroupTransactions = unsignedMember(object, "discardedOversizedGroupTransactions");
    diagnostics.invalidatedRedoTransactions = unsignedMember(object, "invalidatedRedoTransactions");
    diagnostics.evictedRemapEntries = unsignedMember(object, "evictedRemapEntries");
    return diagnostics;
}

} // namespace lumaroo
