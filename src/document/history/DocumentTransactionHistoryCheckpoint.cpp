/*
 * Turns a live history into a storable checkpoint and its JSON form, and rebuilds a history from
 * one after proving it. makeCheckpoint() flattens the keyed stacks into plain lists, and toJson()
 * and fromJson() carry those lists through JSON. Parsing checks only presence and type, so a
 * record that parses can still be refused by the rebuilding constructor. That constructor checks
 * the limits first, then the structure edit by edit, then the text by replaying the patches.
 * Revision entries, recent transaction IDs and the grouping state are not stored, so a rebuilt
 * history starts with them at their defaults.
 */
#include "document/history/DocumentTransactionHistoryCheckpoint.h"

#include "document/history/DocumentJSON.h"
#include "document/history/DocumentTransactionError.h"
#include "document/editing/MarkdownEditingCheckpoint.h"

#include <QJsonArray>
#include <QSet>

#include <limits>

namespace lumaroo {

namespace {

using CheckpointError = MarkdownEditingCheckpoint::CheckpointError;
using TransactionError = DocumentTransactionError;
using ErrorCase = DocumentTransactionError::Case;

// The limits a stored history may claim. Histories made by this system stay far inside them; a
// checkpoint claiming more is not one of ours and would let a hostile record ask for unbounded work.
constexpr qint64 largestMaximumTransactions = 16'384;
constexpr qint64 largestMaximumRemapEntries = 65'536;
constexpr qint64 largestMaximumBytes = 134'217'728;

[[noreturn]] void refuse()
{
    throw CheckpointError(CheckpointError::Case::invalidHistory);
}

// The constructor below fills members while it checks. A throw from here abandons the half-built
// object, so no caller sees a partly filled history.
void require(bool condition)
{
    if (!condition) {
        refuse();
    }
}

// The stored patch and its inverse must mirror each other exactly and describe a real change; a
// history built by commit() never holds anything else.
void requireMirroredPatches(const DocumentCommittedEdit& edit)
{
    const DocumentTextPatch& patch = edit.transaction.patch;
    const DocumentTextPatch& inverse = edit.inversePatch;
    // Lengths count UTF-16 units. Tying the length to the expected text also rules out a negative
    // length.
    require(patch.range.location >= 0 && patch.range.length == patch.expectedText.size());
    // The inverse covers what the patch leaves behind: replacing 3 units at 10 with 5 needs an
    // inverse at 10 of length 5 that puts the 3 units back.
    require(inverse.range.location == patch.range.location && inverse.range.length == patch.replacementText.size());
    require(inverse.expectedText == patch.replacementText && inverse.replacementText == patch.expectedText);
    require(patch.replacementText != patch.expectedText ||
            DocumentTransactionHistory::keepsStepWithoutTextChange(edit.transaction));
    // Text that has no UTF-8 form can never have been committed, and could never be written out.
    require(DocumentTextStorage::isWellFormedUTF16(patch.expectedText) &&
            DocumentTextStorage::isWellFormedUTF16(patch.replacementText));
}

// Checks that the patch finds its expected text and applies it; the text is left as it was when the
// patch changes nothing.
void replayPatch(DocumentTextStorage& text, const DocumentTextPatch& patch)
{
    // Comparing before replacing proves that the edit was made on exactly this text; a replacement
    // alone would go through on other text of sufficient length.
    if (!text.textMatches(patch.expectedText, patch.range.location, patch.range.length)) {
        throw TransactionError(ErrorCase::unexpectedText);
    }
    if (patch.replacementText != patch.expectedText) {
        text = text.replacingRange(patch.range.location, patch.range.length, patch.replacementText);
    }
}

// The order matters: selectionBefore belongs to the text before the patch and selectionAfter to
// the result. Appending 3 units to a 10-unit text makes a caret at 13 valid only after the patch.
void replayForward(DocumentTextStorage& text, const DocumentCommittedEdit& edit)
{
    if (!text.isValidRange(edit.transaction.selectionBefore)) {
        throw TransactionError(ErrorCase::invalidSelection);
    }
    replayPatch(text, edit.transaction.patch);
    if (!text.isValidRange(edit.transaction.selectionAfter)) {
        throw TransactionError(ErrorCase::invalidSelection);
    }
}

QJsonArray groupsToJson(const QList<DocumentTransactionHistoryCheckpoint::Group>& groups)
{
    QJsonArray array;
    for (const auto& group : groups) {
        array.append(group.toJson());
    }
    return array;
}

// The type is tested first because QJsonValue::toArray() gives an empty array for any other type,
// which would turn a damaged stack into an empty one.
QJsonArray arrayMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = documentJSON::requiredMember(object, key);
    if (!value.isArray()) {
        throw DocumentJSONError(std::string(key) + " is not an array");
    }
    return value.toArray();
}

// As with arrays, toObject() would turn a wrong type into an empty object; the error names the key
// of the enclosing array.
QJsonObject objectElement(const QJsonValue& value, const char* key)
{
    if (!value.isObject()) {
        throw DocumentJSONError(std::string(key) + " holds a member that is not an object");
    }
    return value.toObject();
}

QList<DocumentTransactionHistoryCheckpoint::Group> groupsFromJson(const QJsonObject& object, const char* key)
{
    QList<DocumentTransactionHistoryCheckpoint::Group> groups;
    for (const QJsonValue& element : arrayMember(object, key)) {
        groups.append(DocumentTransactionHistoryCheckpoint::Group::fromJson(objectElement(element, key)));
    }
    return groups;
}

} // namespace

DocumentTransactionHistory::Checkpoint DocumentTransactionHistory::makeCheckpoint() const
{
    if (m_isClosed) {
        throw TransactionError(ErrorCase::documentClosed);
    }
    // The map keys are dropped, since the constructor recovers them from the edits' revisions. It
    // also demands ascending revisions across the lists, so groups and edits have to come out in
    // key order.
    const auto groupsOf = [](const GroupMap& map) {
        QList<Checkpoint::Group> groups;
        groups.reserve(map.count());
        map.forEach([&](quint64, const UndoGroup& group) {
            Checkpoint::Group stored;
            stored.edits.reserve(group.edits.count());
            group.edits.forEach([&](quint64, const DocumentCommittedEdit& edit) { stored.edits.append(edit); });
            groups.append(std::move(stored));
        });
        return groups;
    };
    Checkpoint checkpoint;
    checkpoint.documentID = m_documentID;
    checkpoint.revision = m_revision;
    checkpoint.text = m_textStorage.text();
    checkpoint.undo = groupsOf(m_undoGroups);
    checkpoint.redo = groupsOf(m_redoGroups);
    checkpoint.diagnostics = retentionDiagnostics();
    return checkpoint;
}

// The stored edits are checked against the checkpoint's own document ID, and only the kept copies
// take the new one. The text and revision are taken over at once and proved further down.
DocumentTransactionHistory::DocumentTransactionHistory(const Checkpoint& checkpoint, const QUuid& documentID)
    : m_documentID(documentID), m_textStorage(checkpoint.text), m_revision(checkpoint.revision)
{
    const DocumentHistoryRetentionDiagnostics& diagnostics = checkpoint.diagnostics;
    require(diagnostics.maximumTransactions >= 1 && diagnostics.maximumTransactions <= largestMaximumTransactions);
    require(diagnostics.maximumRemapEntries >= 1 && diagnostics.maximumRemapEntries <= largestMaximumRemapEntries);
    require(diagnostics.maximumBytes >= 0 && diagnostics.maximumBytes <= largestMaximumBytes);
    // A group holds at least one edit, so more groups than allowed transactions cannot be valid.
    // Both stacks share the one limit, and this refuses an overlong list before its edits are
    // walked.
    require(checkpoint.undo.size() + checkpoint.redo.size() <= diagnostics.maximumTransactions);
    require(DocumentTextStorage::isWellFormedUTF16(checkpoint.text));
    m_limits = {diagnostics.maximumTransactions, diagnostics.maximumRemapEntries, diagnostics.maximumBytes};

    // Structure: every edit belongs where it is stored, costs what it claims and mirrors its inverse.
    quint64 previousRevision = 0;
    qint64 editCount = 0;
    qint64 costSum = 0;
    QSet<QUuid> seenIDs;
    // Called for undo first and then for redo, with the counters and seen IDs above shared by both
    // calls. Revisions must therefore keep rising from the undo stack into the redo stack, a
    // transaction ID may occur once in the two together, and both draw on one byte and transaction
    // budget.
    const auto rebuild = [&](const QList<Checkpoint::Group>& groups, GroupMap& stack, qint64& stackCount,
                             quint64& stackBytes) {
        for (const Checkpoint::Group& stored : groups) {
            // An empty group has no first edit to supply its identifier, origin and key.
            require(!stored.edits.isEmpty());
            const DocumentEditTransaction& first = stored.edits.first().transaction;
            UndoGroup group{first.undoGroupID, first.origin, {}, 0};
            // Without an identifier nothing ties edits together, so such a group can hold just
            // one.
            require(group.id || stored.edits.size() == 1);
            for (const DocumentCommittedEdit& edit : stored.edits) {
                const DocumentEditTransaction& transaction = edit.transaction;
                const qint64 cost = retentionCost(transaction);
                require(transaction.documentID == checkpoint.documentID);
                require(!seenIDs.contains(transaction.id));
                seenIDs.insert(transaction.id);
                // Gaps are allowed because undo and redo steps use up revisions too: 3, 4, 9
                // passes under revision 12, while 3, 3 or 4, 3 is refused. Starting from 0 also
                // means that no edit can claim revision 0, the state before the first commit.
                require(previousRevision < edit.revision && edit.revision <= checkpoint.revision);
                // The maximum is excluded first, since adding 1 to it would wrap to 0.
                require(transaction.baseRevision != std::numeric_limits<quint64>::max() &&
                        transaction.baseRevision + 1 == edit.revision);
                require(transaction.undoGroupID == group.id && transaction.origin == group.origin);
                require(edit.retainedByteCount == cost);
                requireMirroredPatches(edit);
                // Subtracting avoids an overflowing sum, and the right side stays at 0 or more
                // because this check held for the edits before. With a maximum of 100 and 70
                // already counted, a cost of 30 passes and 31 is refused.
                require(cost <= diagnostics.maximumBytes - costSum);
                require(editCount < diagnostics.maximumTransactions);
                previousRevision = edit.revision;
                costSum += cost;
                ++editCount;

                DocumentCommittedEdit kept = edit;
                kept.transaction.documentID = documentID;
                group.edits.setValue(std::move(kept), edit.revision);
                group.byteCount += quint64(cost);
                m_retainedTransactionIDs.setValue(true, transaction.id);
            }
            // The group's key is the revision of its first edit, the same key that the live stacks
            // use.
            const quint64 key = stored.edits.first().revision;
            stackCount += group.edits.count();
            stackBytes += group.byteCount;
            stack.setValue(std::move(group), key);
        }
    };
    rebuild(checkpoint.undo, m_undoGroups, m_undoTransactionCount, m_undoByteCount);
    rebuild(checkpoint.redo, m_redoGroups, m_redoTransactionCount, m_redoByteCount);
    // The claimed totals cover both stacks together, just as the two running sums do.
    require(diagnostics.retainedTransactions == editCount && diagnostics.retainedBytes == costSum);

    // The text must be what the stored edits produce: undo every undo group back to the oldest kept
    // edit, then replay everything forward again.
    DocumentTextStorage text = m_textStorage;
    // The checkpoint's text is the state with the undo edits applied and the redo edits taken
    // back, so only the undo stack is unwound. It has to go newest first, because each inverse
    // range counts in the text that its own edit produced.
    for (qsizetype g = checkpoint.undo.size() - 1; g >= 0; --g) {
        const QList<DocumentCommittedEdit>& edits = checkpoint.undo[g].edits;
        for (qsizetype e = edits.size() - 1; e >= 0; --e) {
            replayPatch(text, edits[e].inversePatch);
        }
    }
    // The way back proved the patches alone; the way forward also proves the selections, each
    // against the text its edit saw.
    for (const Checkpoint::Group& group : checkpoint.undo) {
        for (const DocumentCommittedEdit& edit : group.edits) {
            replayForward(text, edit);
        }
    }
    require(text == m_textStorage);
    // Redo edits continue from the current text in stored order, as redo() would apply them. The
    // result is thrown away, since the history stays at the checkpoint's text.
    for (const Checkpoint::Group& group : checkpoint.redo) {
        for (const DocumentCommittedEdit& edit : group.edits) {
            replayForward(text, edit);
        }
    }

    // These count what is already gone and cannot be derived from the stored edits, so they are
    // carried over as they stand.
    m_evictedUndoGroups = diagnostics.evictedUndoGroups;
    m_evictedUndoTransactions = diagnostics.evictedUndoTransactions;
    m_discardedOversizedGroupTransactions = diagnostics.discardedOversizedGroupTransactions;
    m_invalidatedRedoTransactions = diagnostics.invalidatedRedoTransactions;
    m_evictedRemapEntries = diagnostics.evictedRemapEntries;
}

QJsonObject DocumentTransactionHistoryCheckpoint::Group::toJson() const
{
    QJsonArray array;
    for (const DocumentCommittedEdit& edit : edits) {
        array.append(edit.toJson());
    }
    return {{QStringLiteral("edits"), array}};
}

// An empty "edits" array parses without error; it is the rebuilding constructor that refuses such
// a group.
DocumentTransactionHistoryCheckpoint::Group
DocumentTransactionHistoryCheckpoint::Group::fromJson(const QJsonObject& object)
{
    Group group;
    for (const QJsonValue& element : arrayMember(object, "edits")) {
        group.edits.append(DocumentCommittedEdit::fromJson(objectElement(element, "edits")));
    }
    return group;
}

QJsonObject DocumentTransactionHistoryCheckpoint::toJson() const
{
    return {
        {QStringLiteral("documentID"), documentJSON::uuid(documentID)},
        {QStringLiteral("revision"), documentJSON::unsignedNumber(revision)},
        {QStringLiteral("text"), text},
        {QStringLiteral("undo"), groupsToJson(undo)},
        {QStringLiteral("redo"), groupsToJson(redo)},
        {QStringLiteral("diagnostics"), diagnostics.toJson()},
    };
}

DocumentTransactionHistoryCheckpoint DocumentTransactionHistoryCheckpoint::fromJson(const QJsonObject& object)
{
    DocumentTransactionHistoryCheckpoint checkpoint;
    checkpoint.documentID = documentJSON::uuidMember(object, "documentID");
    checkpoint.revision = documentJSON::unsignedMember(object, "revision");
    checkpoint.text = documentJSON::stringMember(object, "text");
    checkpoint.undo = groupsFromJson(object, "undo");
    checkpoint.redo = groupsFromJson(object, "redo");
    checkpoint.diagnostics =
        DocumentHistoryRetentionDiagnostics::fromJson(documentJSON::objectMember(object, "diagnostics"));
    return checkpoint;
}

} // namespace lumaroo
