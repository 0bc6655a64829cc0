#include "document/editing/MarkdownEditingCheckpoint.h"

#include "document/history/DocumentJSON.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"

#include <QSet>

#include <future>
#include <limits>
#include <optional>

namespace lumaroo {

namespace {

using Buffer = MarkdownDocumentBuffer;
using CheckpointError = MarkdownEditingCheckpoint::CheckpointError;

[[noreturn]] void refuse()
{
    throw CheckpointError(CheckpointError::Case::invalidHistory);
}

void require(bool condition)
{
    if (!condition) {
        refuse();
    }
}

void requireAttachable(bool condition)
{
    if (!condition) {
        throw CheckpointError(CheckpointError::Case::baselineMismatch);
    }
}

MarkdownEditingCheckpoint::Content contentOf(const Buffer::Snapshot& snapshot)
{
    return {snapshot.snapshotRawData(), snapshot.hasUTF8BOM, snapshot.fallbackLineEnding};
}

Buffer bufferFrom(const MarkdownEditingCheckpoint::Content& content)
{
    return Buffer::makeDocumentBufferFromContent(content.data, content.hasUTF8BOM, content.fallbackLineEnding);
}

// The transactions of every retained edit in the order checkpoints list their raw patches: undo
// groups oldest first, then redo groups newest first, each group's edits oldest first.
QList<QUuid> retainedTransactionOrder(const DocumentTransactionHistory& history)
{
    QList<QUuid> ids;
    const auto appendEdits = [&](quint64, const DocumentTransactionHistory::UndoGroup& group) {
        group.edits.forEach([&](quint64, const DocumentCommittedEdit& edit) { ids.append(edit.transaction.id); });
    };
    history.undoGroups().forEach(appendEdits);
    history.redoGroups().reversedForEach(appendEdits);
    return ids;
}

// Whether the buffer holds the text at the range; a range that does not fit is a mismatch.
bool bufferHolds(const Buffer& buffer, qint64 location, const QString& text)
{
    if (location < 0 || text.size() > buffer.utf16Count() - location) {
        return false;
    }
    try {
        return buffer.bufferText(location, text.size()) == text;
    } catch (const Buffer::BufferError&) {
        return false;
    }
}

std::optional<qint64> rawOffset(const Buffer& buffer, qint64 utf16Offset)
{
    try {
        return buffer.rawOffsetForUTF16Offset(utf16Offset);
    } catch (const Buffer::BufferError&) {
        return std::nullopt;
    }
}

// Proves the raw patches of a restored history on a scratch buffer: every edit's raw patch must sit
// where its text patch maps in the bytes, find its bytes there and give the text the history says.
class RawPatchReplay {
public:
    RawPatchReplay(Buffer scratch, const DocumentPersistentIDMap<Buffer::RawPatch>& rawEdits)
        : m_scratch(std::move(scratch)), m_rawEdits(rawEdits)
    {
    }

    const Buffer& scratch() const { return m_scratch; }

    void replay(const DocumentCommittedEdit& edit, bool forward)
    {
        const Buffer::RawPatch* recorded = m_rawEdits.find(edit.transaction.id);
        require(recorded != nullptr);
        require(qint64(recorded->expectedBytes.size()) + qint64(recorded->replacementBytes.size()) ==
                edit.transaction.retainedPayloadByteCount);
        const DocumentTextPatch& patch = forward ? edit.transaction.patch : edit.inversePatch;
        const Buffer::RawPatch rawPatch = forward ? *recorded : Buffer::invertedRawPatch(*recorded);
        // A step that leaves the text as it is must change the bytes or their form, or it is no step.
        require(patch.expectedText != patch.replacementText || rawPatch.resultingFormat ||
                rawPatch.expectedBytes != rawPatch.replacementBytes);

        require(bufferHolds(m_scratch, patch.range.location, patch.expectedText));
        require(rawOffset(m_scratch, patch.range.location) == rawPatch.rawByteRange.lowerBound);
        require(rawOffset(m_scratch, patch.range.location + patch.range.length) == rawPatch.rawByteRange.upperBound);
        m_scratch.applyRawPatch(rawPatch);
        require(bufferHolds(m_scratch, patch.range.location, patch.replacementText));
    }

private:
    Buffer m_scratch;
    const DocumentPersistentIDMap<Buffer::RawPatch>& m_rawEdits;
};

// Returns the document as it was before the oldest retained edit, which the undo pass reaches.
Buffer::Snapshot proveRawPatches(const MarkdownEditingCheckpoint& checkpoint, const Buffer& current,
                                 const DocumentPersistentIDMap<Buffer::RawPatch>& rawEdits)
{
    RawPatchReplay replay(current, rawEdits);
    const QList<DocumentTransactionHistoryCheckpoint::Group>& undo = checkpoint.history.undo;
    for (qsizetype g = undo.size() - 1; g >= 0; --g) {
        for (qsizetype e = undo[g].edits.size() - 1; e >= 0; --e) {
            replay.replay(undo[g].edits[e], false);
        }
    }
    const Buffer::Snapshot beforeOldestEdit = replay.scratch().snapshot();
    for (const auto& group : undo) {
        for (const DocumentCommittedEdit& edit : group.edits) {
            replay.replay(edit, true);
        }
    }
    require(replay.scratch().snapshot() == current.snapshot());
    for (const auto& group : checkpoint.history.redo) {
        for (const DocumentCommittedEdit& edit : group.edits) {
            replay.replay(edit, true);
        }
    }
    return beforeOldestEdit;
}

// What proving the raw patches gives: the patches by transaction and the document before the
// oldest retained edit.
struct RawProof {
    DocumentPersistentIDMap<Buffer::RawPatch> rawEdits;
    Buffer::Snapshot beforeOldestEdit;
};

// The saved file image as a snapshot. A document whose every edit since it was opened or saved is
// still retained was saved exactly as the undo pass left it; that buffer is taken instead of
// building a second one from the same bytes.
Buffer::Snapshot savedSnapshot(const MarkdownEditingCheckpoint::Content& saved, const Buffer::Snapshot& replayed)
{
    if (replayed.hasUTF8BOM == saved.hasUTF8BOM && replayed.fallbackLineEnding == saved.fallbackLineEnding &&
        replayed.bufferEqualsData(saved.data)) {
        return replayed;
    }
    return bufferFrom(saved).snapshot();
}

// The transactions of every edit the checkpoint's history holds: the retained transactions of the
// history restored from it, once that history has passed its own checks.
QSet<QUuid> transactionsOfGroups(const DocumentTransactionHistoryCheckpoint& history)
{
    QSet<QUuid> ids;
    for (const QList<DocumentTransactionHistoryCheckpoint::Group>* groups : {&history.undo, &history.redo}) {
        for (const DocumentTransactionHistoryCheckpoint::Group& group : *groups) {
            for (const DocumentCommittedEdit& edit : group.edits) {
                ids.insert(edit.transaction.id);
            }
        }
    }
    return ids;
}

DocumentPersistentIDMap<Buffer::RawPatch> rawEditMap(const MarkdownEditingCheckpoint& checkpoint,
                                                     const QSet<QUuid>& retainedTransactionIDs)
{
    DocumentPersistentIDMap<Buffer::RawPatch> map;
    for (const MarkdownEditingCheckpoint::RawEdit& rawEdit : checkpoint.rawEdits) {
        const Buffer::RawPatch::ByteRange& range = rawEdit.patch.rawByteRange;
        require(!map.contains(rawEdit.transactionID));
        require(retainedTransactionIDs.contains(rawEdit.transactionID));
        require(range.lowerBound >= 0 && range.upperBound >= range.lowerBound);
        require(range.upperBound - range.lowerBound == rawEdit.patch.expectedBytes.size());
        require(rawEdit.patch.replacementBytes.size() <= std::numeric_limits<qint64>::max() - range.lowerBound);
        map.setValue(rawEdit.patch, rawEdit.transactionID);
    }
    return map;
}

void checkAttachment(const MarkdownEditingCheckpoint& checkpoint, const Buffer::Snapshot& saved,
                     const MarkdownFileSnapshot& file)
{
    requireAttachable(!checkpoint.hadPendingSave);
    requireAttachable(!checkpoint.needsDiskReconciliation);
    requireAttachable(checkpoint.sourceURL && standardizedFileURL(*checkpoint.sourceURL) == file.url);
    requireAttachable(checkpoint.sourceBaselineData == file.data);
    requireAttachable(saved.bufferEqualsData(file.data));
}

// A raw patch's own decoding error, as the checkpoint's.
Buffer::RawPatch rawPatchFromJson(const QJsonObject& object)
{
    try {
        return Buffer::RawPatch::fromJson(object);
    } catch (const Buffer::DecodingError& error) {
        throw DocumentJSONError(error.what());
    }
}

} // namespace

const char* MarkdownEditingCheckpoint::CheckpointError::what() const noexcept
{
    switch (m_case) {
    case Case::invalidHistory:
        return "The editing checkpoint contradicts itself.";
    case Case::baselineMismatch:
        return "The editing checkpoint does not belong to the file it was offered with.";
    }
    return "Unknown editing checkpoint error.";
}

MarkdownEditingCheckpoint makeEditingCheckpoint(const MarkdownEditingSession& session)
{
    if (!session.sessionTextIsConsistent()) {
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::inconsistentText);
    }
    MarkdownEditingCheckpoint checkpoint;
    checkpoint.history = session.history.makeCheckpoint();
    for (const QUuid& id : retainedTransactionOrder(session.history)) {
        const Buffer::RawPatch* patch = session.rawEdits.find(id);
        if (!patch) {
            throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::missingRawHistory);
        }
        checkpoint.rawEdits.append({id, *patch});
    }
    checkpoint.persistenceID = session.checkpointPersistenceID.value_or(session.history.documentID());
    checkpoint.documentID = session.history.documentID();
    checkpoint.revision = session.history.revision();
    checkpoint.current = contentOf(session.buffer.snapshot());
    checkpoint.saved = contentOf(session.buffer.baselineSnapshot());
    checkpoint.savedRevision = session.savedRevision;
    checkpoint.selection = session.selection;
    if (session.fileSnapshot) {
        checkpoint.sourceURL = session.fileSnapshot->url;
        checkpoint.sourceBaselineData = session.fileSnapshot->data;
    }
    checkpoint.hadPendingSave = session.pendingSave.has_value();
    checkpoint.needsDiskReconciliation = session.needsDiskReconciliation;
    return checkpoint;
}

MarkdownEditingSession restoreSession(MarkdownEditingCheckpoint checkpoint,
                                      const std::optional<MarkdownFileSnapshot>& fileSnapshot, const QUuid& documentID,
                                      const std::optional<QUuid>& persistenceID)
{
    require(checkpoint.documentID == checkpoint.history.documentID &&
            checkpoint.revision == checkpoint.history.revision);
    require(!checkpoint.savedRevision || *checkpoint.savedRevision <= checkpoint.revision);
    require(checkpoint.sourceURL.has_value() == checkpoint.sourceBaselineData.has_value());
    require(!checkpoint.sourceURL || isFileURL(*checkpoint.sourceURL));

    // Three proofs share nothing but the checkpoint: the history's replay of its text, the current
    // bytes' buffer and the raw patches' replay over it. They run side by side, and their results,
    // or errors, are taken in the order of a proof in sequence: the buffers', the history's, the
    // checks of the current text, then the raw patches'. The raw patches need only the list of
    // retained edits from the history, which its own checks make exactly the edits of its groups.
    // A value of the buffer or of the checkpoint is safe to read on several threads.
    std::future<DocumentTransactionHistory> restoredHistory =
        std::async(std::launch::async,
                   [&checkpoint, &documentID] { return DocumentTransactionHistory(checkpoint.history, documentID); });
    // The raw patches' map is made while the current buffer is built; their replay then waits for it.
    // The buffer is declared first, so that it outlives the replay's wait on every way out.
    std::optional<Buffer> built;
    std::promise<const Buffer*> currentBuilt;
    std::future<RawProof> rawProof =
        std::async(std::launch::async, [&checkpoint, built = currentBuilt.get_future()]() mutable {
            RawProof proof;
            proof.rawEdits = rawEditMap(checkpoint, transactionsOfGroups(checkpoint.history));
            proof.beforeOldestEdit = proveRawPatches(checkpoint, *built.get(), proof.rawEdits);
            return proof;
        });
    try {
        built.emplace(bufferFrom(checkpoint.current));
        currentBuilt.set_value(&*built);
    } catch (...) {
        currentBuilt.set_exception(std::current_exception());
        throw;
    }
    const Buffer& current = *built;
    // The saved image is checked here; its buffer is only built once the replay shows whether it
    // already holds those bytes.
    Buffer::checkContent(checkpoint.saved.data, checkpoint.saved.hasUTF8BOM);
    DocumentTransactionHistory history = restoredHistory.get();

    require(current.documentBufferTextEquals(checkpoint.history.text));
    require(checkpoint.rawEdits.size() == checkpoint.history.diagnostics.retainedTransactions);
    current.bufferText(checkpoint.selection.location, checkpoint.selection.length);

    RawProof proven = rawProof.get();
    DocumentPersistentIDMap<Buffer::RawPatch> rawEdits = std::move(proven.rawEdits);
    const Buffer::Snapshot saved = savedSnapshot(checkpoint.saved, proven.beforeOldestEdit);

    if (fileSnapshot) {
        checkAttachment(checkpoint, saved, *fileSnapshot);
    }

    // Made over an empty buffer, then given the proven parts: building it over the current buffer
    // would build a second history over the whole text only to throw it away.
    MarkdownEditingSession session(Buffer(), documentID, fileSnapshot, history.limits());
    session.buffer = std::move(*built);
    session.buffer.setBaselineSnapshot(saved);
    history.setMayJoinPreviousGroup(false);
    history.setDiscardedUndoGroup(std::nullopt);
    session.history = std::move(history);
    session.rawEdits = std::move(rawEdits);
    session.checkpointPersistenceID = persistenceID.value_or(checkpoint.persistenceID);
    session.selection = checkpoint.selection;
    session.savedRevision = checkpoint.savedRevision;
    session.pendingSave.reset();
    session.needsDiskReconciliation = false;
    return session;
}

QJsonObject MarkdownEditingCheckpoint::RawEdit::toJson() const
{
    return {
        {QStringLiteral("transactionID"), documentJSON::uuid(transactionID)},
        {QStringLiteral("patch"), patch.toJson()},
    };
}

MarkdownEditingCheckpoint::RawEdit MarkdownEditingCheckpoint::RawEdit::fromJson(const QJsonObject& object)
{
    return {documentJSON::uuidMember(object, "transactionID"),
            rawPatchFromJson(documentJSON::objectMember(object, "patch"))};
}

} // namespace lumaroo
