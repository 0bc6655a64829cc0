#pragma once

#include "document/history/DocumentEditOrigin.h"
#include "document/history/DocumentEditTransaction.h"
#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/session/MarkdownEditingSession.h"
#include "document/editing/MarkdownWorkspaceEditorEditError.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// The gate through which every change reaches one tab's editing session. Each party that changes a
// document (the editors, workspace commands) works from a picture of it stamped with an
// EditorRevision; a change is accepted only while its stamp is current, the selection it started
// from is still the session's and the text it replaces is still there. Every accepted change renews
// the context identifier, so every picture taken before it is refused.
//
// A value, main thread only. Operations that throw leave the state exactly as it was.
struct MarkdownWorkspaceEditingState {
    // The stamp of one picture of the document.
    struct EditorRevision {
        QUuid documentID;
        quint64 revision = 0;
        QUuid ownerID;
        QUuid contextID;

        bool operator==(const EditorRevision&) const = default;
    };

    struct PreparedEditorEdit {
        DocumentEditTransaction transaction;
        EditorRevision expected; // the revision the change was made against
        // Present when the change was planned as several source patches; folded, they must give
        // exactly the transaction's patch.
        std::optional<QList<DocumentTextPatch>> sourcePatches;
    };

    MarkdownEditingSession session;
    QString materializedText; // the session's LF text as one string, renewed after every change here
    QUuid ownerID;
    QUuid editorContextID;
    // When true, a document without a file needs saving even with its bytes unchanged.
    bool initiallyRequiresSave = false;

    MarkdownWorkspaceEditingState(MarkdownEditingSession session, const QUuid& ownerID,
                                  bool initiallyRequiresSave = false,
                                  const QUuid& editorContextID = QUuid::createUuid());

    // The stamp to hand an editor with the text and selection it reads now.
    EditorRevision currentRevision() const;

    // Throws wrongOwner, DocumentTransactionError::staleRevision, staleContext, selectionChanged,
    // DocumentTransactionError::unexpectedText or invalidSelection, in that order, or the buffer's
    // error for a patch range that does not fit.
    void validateEditorRevision(const EditorRevision& revision, const DocumentEditTransaction& transaction) const;

    // Validates and commits an editor's change (timestamp in seconds, for grouping). Nothing, and no
    // change at all, when the change leaves the text as it is.
    std::optional<DocumentCommittedEdit> commitPreparedEditorEdit(const PreparedEditorEdit& edit, double timestamp);

    // A workspace command's new version of the whole text, committed as the smallest patch and one
    // undo step, ending the typing group on both sides. The same text (line breaks normalised) only
    // moves the selection. No revision check: the caller decides that its text is current. Returns
    // whether the text changed.
    bool replaceMaterializedText(const QString& text, DocumentTextRange selection, DocumentEditOrigin origin);

    // A file's bytes read again from disk, taken as they are (text, line endings, byte-order mark)
    // through one resynchronising transaction over the bytes that differ: one undo step brings back
    // the text and the bytes held before, form included, even when only the form changed. The same
    // bytes in the same form only move the selection. Returns the committed edit; nothing when the
    // bytes did not change. Throws the buffer's invalidUTF8 and the session's errors, changing nothing.
    std::optional<DocumentCommittedEdit> replaceFileImage(const QByteArray& data, DocumentTextRange selection);

    bool editingStateRequiresSave() const;

    // Owner, context, document, revision, bytes, selection, save state and baseline; not the history
    // beyond its revision, the raw edits or the materialised text.
    static bool editingStatesEqual(const MarkdownWorkspaceEditingState& a, const MarkdownWorkspaceEditingState& b);
    bool operator==(const MarkdownWorkspaceEditingState& other) const { return editingStatesEqual(*this, other); }

    // The patch from the old to the new text that keeps their common prefix and suffix, measured in
    // Unicode scalars so that no surrogate pair is split.
    static DocumentTextPatch minimalTextPatch(const QString& oldText, const QString& newText);
};

} // namespace lumaroo
