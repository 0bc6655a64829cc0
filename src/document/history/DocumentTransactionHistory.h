#pragma once

#include "document/history/DocumentEditTransaction.h"
#include "document/buffer/DocumentPersistentIDMap.h"
#include "document/buffer/DocumentPersistentMap.h"
#include "document/buffer/DocumentTextStorage.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace lumaroo {

struct DocumentTransactionHistoryCheckpoint;

// The limits, holdings and eviction counters of a history, as a checkpoint carries them.
struct DocumentHistoryRetentionDiagnostics {
    qint64 maximumTransactions = 0;
    qint64 maximumBytes = 0;
    qint64 maximumRemapEntries = 0;
    qint64 retainedTransactions = 0;
    qint64 retainedBytes = 0;
    quint64 evictedUndoGroups = 0;
    quint64 evictedUndoTransactions = 0;
    quint64 discardedOversizedGroupTransactions = 0;
    quint64 invalidatedRedoTransactions = 0;
    quint64 evictedRemapEntries = 0;

    bool operator==(const DocumentHistoryRetentionDiagnostics&) const = default;

    // The ten field names as keys, each a JSON number, all required; fromJson throws DocumentJSONError.
    QJsonObject toJson() const;
    static DocumentHistoryRetentionDiagnostics fromJson(const QJsonObject& object);
};

// The editors' text of one document with its revision counter and its undo and redo stacks.
// commit() is the single gate through which the text changes; undo() and redo() apply whole groups
// as new revision steps, so revisions only ever grow and a transaction made before an undo is stale.
//
// A value: every member is a value or a persistent map, so a copy is cheap and independent, and can
// be handed to another thread. Every operation works on a copy and stores it back only when all its
// steps succeeded: a thrown DocumentTransactionError leaves the history exactly as it was.
class DocumentTransactionHistory {
public:
    struct Limits {
        qint64 maximumHistoryEntries = 512;  // most transactions in the undo stack
        qint64 maximumRemapEntries = 4096;   // most revision entries kept
        qint64 maximumUndoBytes = 8'388'608; // most retention cost in the undo stack

        bool operator==(const Limits&) const = default;
    };

    // The edits that one undo takes back, keyed in the stacks by the revision their first edit made.
    struct UndoGroup {
        std::optional<QUuid> id; // the undoGroupID of the first edit
        DocumentEditOrigin origin = DocumentEditOrigin::source;
        DocumentPersistentMap<quint64, DocumentCommittedEdit> edits; // keyed by the revision each made
        quint64 byteCount = 0;                                       // sum of the edits' retention costs

        bool operator==(const UndoGroup&) const = default;
    };

    // One revision step, keyed by the revision it started from.
    struct RevisionEntry {
        quint64 baseRevision = 0;
        qint64 beforeUTF16Length = 0;
        DocumentTextRange range;
        qint64 replacementUTF16Length = 0;
        bool isUndoOrRedo = false;
        std::optional<QUuid> transactionID; // absent for undo and redo steps

        bool operator==(const RevisionEntry&) const = default;
    };

    // The group whose edits are counted and dropped because the retention limits emptied the undo
    // stack while it was open.
    struct DiscardedUndoGroup {
        QUuid id;
        DocumentEditOrigin origin = DocumentEditOrigin::source;

        bool operator==(const DiscardedUndoGroup&) const = default;
    };

    // What undo() and redo() applied, so that the owner can apply the same change to its bytes.
    struct ReplayResult {
        QList<DocumentTextPatch> patches; // in the order applied
        QList<QUuid> transactionIDs;      // the transaction of each patch, same order
        DocumentTextRange selection;      // the selection to show afterwards
        quint64 revision = 0;             // the history's revision afterwards

        bool operator==(const ReplayResult&) const = default;
    };

    using GroupMap = DocumentPersistentMap<quint64, UndoGroup>;
    using RevisionEntryMap = DocumentPersistentMap<quint64, RevisionEntry>;
    using TransactionIDSet = DocumentPersistentIDMap<bool>;
    using Checkpoint = DocumentTransactionHistoryCheckpoint;

    // A fresh history at revision 0 over the given text (LF line endings), with the default limits
    // unless others are given.
    DocumentTransactionHistory(const QUuid& documentID, const QString& text);
    DocumentTransactionHistory(const QUuid& documentID, const QString& text, Limits limits);

    // Rebuilds a history from a checkpoint for the given document (which may differ from the one the
    // checkpoint was made for), proving every stored edit first. Throws
    // MarkdownEditingCheckpoint::CheckpointError::invalidHistory for a checkpoint that contradicts
    // itself, and the DocumentTransactionError of a failed cost or replay check.
    DocumentTransactionHistory(const Checkpoint& checkpoint, const QUuid& documentID);

    // The storable form of this history. Throws documentClosed for a closed history.
    Checkpoint makeCheckpoint() const;

    // Applies the transaction's patch and records its inverse for undo. Returns nothing, and changes
    // nothing, when the replacement equals the expected text, unless the transaction keeps a step
    // without a text change (keepsStepWithoutTextChange). Refuses a closed history, another
    // document, a known transaction, a stale base revision, a range or selection that does not fit,
    // text that is not what the patch expects, and a replacement holding an unpaired surrogate.
    std::optional<DocumentCommittedEdit> commit(const DocumentEditTransaction& transaction);

    // Undoes the newest undo group (its inverse patches, newest first) or redoes the group undone
    // last (its patches, oldest first), each patch one new revision.
    ReplayResult undo();
    ReplayResult redo();

    // A load of the disk version may change only the file's form (its line endings, its byte-order
    // mark) and not the text; the owner's bytes change all the same, and undo must bring them back, so
    // such a transaction is a step of its own. Only resynchronisations with the disk are.
    static bool keepsStepWithoutTextChange(const DocumentEditTransaction& transaction);

    // Retained payload + 2 x UTF-8 bytes of the expected and the replacement text. Throws
    // invalidRetentionCost for a negative payload and retentionCostOverflow when it does not fit.
    static qint64 retentionCost(const DocumentEditTransaction& transaction);

    // Throws retentionCostOverflow if the byte totals do not fit a signed 64-bit value.
    DocumentHistoryRetentionDiagnostics retentionDiagnostics() const;

    // Grouping state that the owner resets when its grouping policy starts or closes a group.
    void setMayJoinPreviousGroup(bool mayJoin) { m_mayJoinPreviousGroup = mayJoin; }
    void setDiscardedUndoGroup(std::optional<DiscardedUndoGroup> group) { m_discardedUndoGroup = std::move(group); }
    // Retires the history: every later commit, undo and redo is refused with documentClosed.
    void close() { m_isClosed = true; }

    const QUuid& documentID() const { return m_documentID; }
    qint64 maximumHistoryEntries() const { return m_limits.maximumHistoryEntries; }
    qint64 maximumRemapEntries() const { return m_limits.maximumRemapEntries; }
    qint64 maximumUndoBytes() const { return m_limits.maximumUndoBytes; }
    const Limits& limits() const { return m_limits; }
    const DocumentTextStorage& textStorage() const { return m_textStorage; }
    quint64 revision() const { return m_revision; }
    bool isClosed() const { return m_isClosed; }
    const GroupMap& undoGroups() const { return m_undoGroups; }
    const GroupMap& redoGroups() const { return m_redoGroups; }
    const RevisionEntryMap& revisionEntries() const { return m_revisionEntries; }
    const TransactionIDSet& recentTransactionIDs() const { return m_recentTransactionIDs; }
    const TransactionIDSet& retainedTransactionIDs() const { return m_retainedTransactionIDs; }
    qint64 undoTransactionCount() const { return m_undoTransactionCount; }
    qint64 redoTransactionCount() const { return m_redoTransactionCount; }
    quint64 undoByteCount() const { return m_undoByteCount; }
    quint64 redoByteCount() const { return m_redoByteCount; }
    // The transactions that the last commit dropped (invalidated redo, then evicted undo groups), in
    // the order dropped; the owner forgets what it kept for them. Emptied by undo, redo and every
    // commit that changes the text.
    const QList<QUuid>& lastRemovedTransactionIDs() const { return m_lastRemovedTransactionIDs; }
    bool mayJoinPreviousGroup() const { return m_mayJoinPreviousGroup; }
    const std::optional<DiscardedUndoGroup>& discardedUndoGroup() const { return m_discardedUndoGroup; }
    quint64 evictedUndoGroups() const { return m_evictedUndoGroups; }
    quint64 evictedUndoTransactions() const { return m_evictedUndoTransactions; }
    quint64 discardedOversizedGroupTransactions() const { return m_discardedOversizedGroupTransactions; }
    quint64 invalidatedRedoTransactions() const { return m_invalidatedRedoTransactions; }
    quint64 evictedRemapEntries() const { return m_evictedRemapEntries; }

    bool operator==(const DocumentTransactionHistory&) const = default;

private:
    ReplayResult replay(const QList<DocumentTextPatch>& patches, const QList<QUuid>& transactionIDs,
                        DocumentTextRange selection);
    void applyCommit(const DocumentCommittedEdit& edit, DocumentTextStorage newText);
    void recordForUndo(const DocumentCommittedEdit& edit);
    void insertRevisionEntry(const RevisionEntry& entry);
    void invalidateRedoStack();
    void enforceRetentionLimits();
    void releaseTransactionID(const QUuid& id);

    QUuid m_documentID;
    Limits m_limits;
    DocumentTextStorage m_textStorage;
    quint64 m_revision = 0;
    bool m_isClosed = false;
    GroupMap m_undoGroups;
    GroupMap m_redoGroups;
    RevisionEntryMap m_revisionEntries;
    TransactionIDSet m_recentTransactionIDs;
    TransactionIDSet m_retainedTransactionIDs;
    qint64 m_undoTransactionCount = 0;
    qint64 m_redoTransactionCount = 0;
    quint64 m_undoByteCount = 0;
    quint64 m_redoByteCount = 0;
    QList<QUuid> m_lastRemovedTransactionIDs;
    bool m_mayJoinPreviousGroup = false;
    std::optional<DiscardedUndoGroup> m_discardedUndoGroup;
    quint64 m_evictedUndoGroups = 0;
    quint64 m_evictedUndoTransactions = 0;
    quint64 m_discardedOversizedGroupTransactions = 0;
    quint64 m_invalidatedRedoTransactions = 0;
    quint64 m_evictedRemapEntries = 0;
};

} // namespace lumaroo
