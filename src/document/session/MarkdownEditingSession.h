#pragma once

#include "document/history/DocumentEditGroupingPolicy.h"
#include "document/history/DocumentEditTransaction.h"
#include "document/buffer/DocumentPersistentIDMap.h"
#include "document/buffer/DocumentTextPatch.h"
#include "document/history/DocumentTransactionHistory.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileMoveReceipt.h"
#include "document/session/MarkdownFileSaveReceipt.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownSaveRequest.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

// The whole editing state of one open document: its bytes (the buffer), the undo history over the
// LF view of the same text, the raw byte patch of every transaction the history retains, the
// selection, and what the session knows of its file (the snapshot last read or written, the revision
// saved, the save in flight).
//
// The two views of the text must always agree. Every edit goes to both, and undo and redo replay the
// recorded raw patches rather than re-deriving bytes from LF text, so the bytes that come back are
// exactly those that were there, byte-order mark and line breaks included.
//
// A value whose members are persistent structures: a copy is cheap and may go to another thread.
// Every operation works on a copy and stores it back only when every step succeeded, so an
// operation that throws leaves the session exactly as it was.
struct MarkdownEditingSession {
    // The buffer a prepared replacement results in, and the raw patch that produced it (absent when
    // no byte changed).
    struct PreparedReplacement {
        MarkdownDocumentBuffer buffer;
        std::optional<MarkdownDocumentBuffer::RawPatch> rawPatch;
    };

    // A batch of source patches folded into one: the resulting buffer, one patch of the LF view that
    // covers the batch, and the raw patch of the whole batch (absent when no byte changed).
    struct CombinedSourcePatches {
        MarkdownDocumentBuffer buffer;
        DocumentTextPatch patch;
        std::optional<MarkdownDocumentBuffer::RawPatch> rawPatch;

        PreparedReplacement preparedReplacement() const { return {buffer, rawPatch}; }
    };

    static constexpr int maximumCombinedPatchCount = 1024;
    static constexpr qint64 maximumCombinedSpan = 65'536;

    MarkdownDocumentBuffer buffer;
    DocumentTransactionHistory history;
    DocumentEditGroupingPolicy groupingPolicy;
    DocumentPersistentIDMap<MarkdownDocumentBuffer::RawPatch> rawEdits;
    std::optional<QUuid> checkpointPersistenceID;
    DocumentTextRange selection;
    std::optional<MarkdownFileSnapshot> fileSnapshot;
    std::optional<quint64> savedRevision;
    std::optional<MarkdownSaveRequest> pendingSave;
    bool needsDiskReconciliation = false;

    // A fresh session over the buffer: its baseline becomes its own snapshot, a new history over its
    // LF text with the given limits, a grouping policy within those limits, nothing recorded, the
    // selection at the start. With a file snapshot the text counts as saved (savedRevision 0).
    MarkdownEditingSession(MarkdownDocumentBuffer buffer, const QUuid& documentID,
                           std::optional<MarkdownFileSnapshot> fileSnapshot = std::nullopt,
                           DocumentTransactionHistory::Limits limits = {});

    // A fresh session over a file's bytes. Throws the buffer's invalidUTF8.
    static MarkdownEditingSession fromFile(const MarkdownFileSnapshot& snapshot, const QUuid& documentID,
                                           DocumentTransactionHistory::Limits limits = {});
    // A fresh session without a file, holding the text (its line breaks as LF).
    static MarkdownEditingSession untitled(const QUuid& documentID, const QString& text = {});

    const QUuid& documentID() const { return history.documentID(); }
    quint64 revision() const { return history.revision(); }

    // The buffer's LF view equals the history's text, compared in full.
    bool sessionTextIsConsistent() const;
    // Always true without a file; otherwise whether the bytes differ from the baseline.
    bool sessionHasUnsavedChanges() const;

    // Applies the transaction to the bytes and the history as one step and records its raw patch.
    // The replacement's CR LF and CR become LF; inserted line breaks are written in the preferred
    // ending or as the buffer decides. With a timestamp (seconds) the grouping policy chooses the
    // undo group; without one the current group ends. A prepared replacement (from
    // combineSourcePatches) supplies the resulting bytes. Returns nothing when the text does not change.
    std::optional<DocumentCommittedEdit>
    applySessionEdit(const DocumentEditTransaction& transaction,
                     std::optional<MarkdownDocumentBuffer::LineEnding> preferredLineEnding = std::nullopt,
                     std::optional<double> timestamp = std::nullopt,
                     const std::optional<PreparedReplacement>& prepared = std::nullopt);

    // A different selection ends the current typing group; the same one changes nothing.
    void setSessionSelection(qint64 location, qint64 length);

    // Undoes (true) or redoes (false) one group on the history and replays its recorded raw patches
    // on the bytes.
    DocumentTransactionHistory::ReplayResult undoRedoSession(bool isUndo);

    // Folds an ascending, non-overlapping batch of 1 to 1024 patches, spanning at most 65,536 UTF-16
    // units, into one covering patch and one raw patch, so that the batch becomes a single undo step.
    static CombinedSourcePatches combineSourcePatches(const MarkdownDocumentBuffer& buffer,
                                                      const QList<DocumentTextPatch>& patches);

    // Describes the write of the current text to the destination (or the session's own file) and
    // keeps it as the pending save. The destination snapshot is what the caller read at the
    // destination; without one, a save elsewhere must create a new file.
    MarkdownSaveRequest makeSaveRequest(const std::optional<QUrl>& destination, MarkdownSavePurpose purpose,
                                        const std::optional<MarkdownFileSnapshot>& destinationSnapshot);
    // Adopts the written file when the receipt answers the pending request in every respect. False
    // when the request is not (or no longer) pending; throws invalidSaveReceipt when they differ.
    bool applySaveReceipt(const MarkdownSaveRequest& request, const MarkdownFileSaveReceipt& receipt);
    // The file moved: its new snapshot replaces the old one; the text and the saved revision stay.
    void applyMoveReceipt(const MarkdownFileMoveReceipt& receipt);
    // Drops the pending request after a failed or unstarted save. A failed save to the own file
    // leaves its content unknown, so the session must read it again before saving there.
    bool abandonPendingSave(const MarkdownSaveRequest& request) noexcept;
    // Adopts a fresh read of the session's own file as its baseline, keeping the text being edited.
    void reconcileSessionWithDisk(const MarkdownFileSnapshot& snapshot);

private:
    bool adoptSavedSnapshot(const MarkdownSaveRequest& request, const MarkdownFileSnapshot& written);
    void requireOpen() const;
};

} // namespace lumaroo
