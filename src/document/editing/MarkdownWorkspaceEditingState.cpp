/*
 * Each change is built on a copy of the session and moved into place once the copy has taken it.
 * Editor changes are first checked against their stamp, the current selection and the text they
 * replace; whole-text and file-image replacements skip the stamp and work out their own patch.
 * Once text or bytes change, the materialised string is brought level with the new buffer and a
 * fresh context identifier is drawn, so stamps handed out earlier fail. The string and the
 * session's buffer have to agree between calls, because later patches are measured on the string
 * and applied to the buffer.
 */
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/buffer/LineBreaks.h"

#include "document/history/DocumentTransactionError.h"

#include <algorithm>

namespace lumaroo {

namespace {

using Buffer = MarkdownDocumentBuffer;
using EditError = MarkdownWorkspaceEditorEditError;
using TransactionError = DocumentTransactionError;

bool isSurrogatePair(QChar high, QChar low)
{
    return high.isHighSurrogate() && low.isLowSurrogate();
}

// Probes with an empty range and takes the buffer's refusal as the answer. Only BufferError means
// no; another exception still reaches the caller.
bool isBufferBoundary(const Buffer& buffer, qint64 offset)
{
    try {
        buffer.bufferText(offset, 0);
        return true;
    } catch (const Buffer::BufferError&) {
        return false;
    }
}

// Where an end of the selection after the edit falls: before the patch it must be a boundary of the
// current text, inside the replacement it must not split a pair, after it the matching offset of the
// current text must be a boundary.
bool fitsAfterEdit(const Buffer& buffer, const DocumentTextPatch& patch, qint64 offset)
{
    const qint64 location = patch.range.location;
    const QString& replacement = patch.replacementText;
    if (offset < location) {
        return isBufferBoundary(buffer, offset);
    }
    if (offset <= location + replacement.size()) {
        const qint64 inside = offset - location;
        // The two edges are tested first, which also keeps both indices inside the string: inside
        // - 1 would be -1 at the start, and inside would equal size() at the end. An empty
        // replacement has only the edge 0.
        return inside == 0 || inside == replacement.size() ||
               !isSurrogatePair(replacement[inside - 1], replacement[inside]);
    }
    // Past the replacement the offset is turned back into one of the current text. With 4 units at
    // 10 replaced by 1, offset 12 after the edit is 12 + 4 - 1 = 15 before it.
    return isBufferBoundary(buffer, offset + patch.range.length - replacement.size());
}

// What lets an edit join the one before is kept both in the history and in the grouping policy, so
// both are cleared. Commands call this before their edit, to stay out of the typing run, and after
// it, so that the next keystroke does not join the command.
void endTypingGroup(MarkdownEditingSession& session)
{
    session.history.setMayJoinPreviousGroup(false);
    session.history.setDiscardedUndoGroup(std::nullopt);
    session.groupingPolicy.activeGroup.reset();
}

// Brings the materialised text to the committed edit. The committed patch is in LF form and the
// session has checked that the new text holds its replacement where it says, so splicing it into the
// string gives the new LF view without decoding the whole document again: for a 10 MB document a
// keystroke then moves the tail of one string in place instead of building a second 20 MB string
// beside it (the string is copied only while someone else still holds the earlier text). A string
// that does not have the length of the text before the edit was not the session's text; it is
// decoded afresh.
void renewMaterializedText(QString& text, qint64 countBefore, const DocumentTextPatch& committed, const Buffer& after)
{
    const DocumentTextRange range = committed.range;
    if (text.size() != countBefore || range.location < 0 || range.length < 0 ||
        range.location + range.length > text.size()) {
        text = after.documentBufferText();
        return;
    }
    text.replace(range.location, range.length, committed.replacementText);
    // Only the length is compared: 100 units with 5 replaced by 2 must come out at 97. With any
    // other count than the buffer's, the splice is dropped and the text decoded in full.
    if (text.size() != after.utf16Count()) {
        text = after.documentBufferText();
    }
}

} // namespace

// Members are initialised in the order the struct declares them, so session has already taken over
// the argument when its buffer is decoded. Moving materializedText above session in the struct
// would read a session that does not exist yet.
MarkdownWorkspaceEditingState::MarkdownWorkspaceEditingState(MarkdownEditingSession editingSession, const QUuid& owner,
                                                             bool requiresSave, const QUuid& contextID)
    : session(std::move(editingSession)), materializedText(session.buffer.documentBufferText()), ownerID(owner),
      editorContextID(contextID), initiallyRequiresSave(requiresSave)
{
}

MarkdownWorkspaceEditingState::EditorRevision MarkdownWorkspaceEditingState::currentRevision() const
{
    // The context identifier also covers what commits no edit: the replace methods renew it when
    // they merely move the selection.
    return {session.documentID(), session.revision(), ownerID, editorContextID};
}

void MarkdownWorkspaceEditingState::validateEditorRevision(const EditorRevision& revision,
                                                           const DocumentEditTransaction& transaction) const
{
    const QUuid& documentID = session.documentID();
    if (revision.ownerID != ownerID || revision.documentID != documentID || transaction.documentID != documentID) {
        throw EditError(EditError::Case::wrongOwner);
    }
    // The stamp has to match both the session and the transaction. A stamp of 7 around a
    // transaction based on 6 is refused even while the session is at 7, and the error then carries
    // 7 twice.
    if (revision.revision != session.revision() || revision.revision != transaction.baseRevision) {
        throw TransactionError::staleRevision(revision.revision, session.revision());
    }
    if (revision.contextID != editorContextID) {
        throw EditError(EditError::Case::staleContext);
    }
    if (transaction.selectionBefore != session.selection) {
        throw EditError(EditError::Case::selectionChanged);
    }
    const DocumentTextPatch& patch = transaction.patch;
    // Reading the range also makes the buffer reject one that does not fit, so this has to come
    // before the length arithmetic and fitsAfterEdit, which both take the patch range as valid.
    if (session.buffer.bufferText(patch.range.location, patch.range.length) != patch.expectedText) {
        throw TransactionError(TransactionError::Case::unexpectedText);
    }

    const qint64 newLength = session.buffer.utf16Count() - patch.range.length + patch.replacementText.size();
    const DocumentTextRange after = transaction.selectionAfter;
    // The length is compared with what is left after the location, so no sum is formed before both
    // parts are known to be in range. If 10 of 50 units become 4, the new length is 44: a caret at
    // 44 passes, while {40, 5} is refused because only 4 units are left.
    if (after.location < 0 || after.length < 0 || after.location > newLength ||
        after.length > newLength - after.location || !fitsAfterEdit(session.buffer, patch, after.location) ||
        !fitsAfterEdit(session.buffer, patch, after.location + after.length)) {
        throw TransactionError(TransactionError::Case::invalidSelection);
    }
}

std::optional<DocumentCommittedEdit>
MarkdownWorkspaceEditingState::commitPreparedEditorEdit(const PreparedEditorEdit& edit, double timestamp)
{
    validateEditorRevision(edit.expected, edit.transaction);
    MarkdownEditingSession next = session;
    std::optional<DocumentCommittedEdit> committed;
    if (edit.sourcePatches) {
        // The fold has to come before applySessionEdit, while next.buffer still holds the text the
        // source patches were measured in.
        const MarkdownEditingSession::CombinedSourcePatches combined =
            MarkdownEditingSession::combineSourcePatches(next.buffer, *edit.sourcePatches);
        if (combined.patch != edit.transaction.patch) {
            throw TransactionError(TransactionError::Case::unexpectedText);
        }
        committed = next.applySessionEdit(edit.transaction, std::nullopt, timestamp, combined.preparedReplacement());
    } else {
        committed = next.applySessionEdit(edit.transaction, std::nullopt, timestamp);
    }
    // The copy is dropped and the context identifier stays, so stamps given out before this call
    // remain valid.
    if (!committed) {
        return std::nullopt;
    }
    // This must precede the move: it needs the old length from session.buffer and the new one from
    // next.buffer. It splices the patch of the committed transaction, not the one the editor
    // passed in.
    renewMaterializedText(materializedText, session.buffer.utf16Count(), committed->transaction.patch, next.buffer);
    session = std::move(next);
    editorContextID = QUuid::createUuid();
    return committed;
}

bool MarkdownWorkspaceEditingState::replaceMaterializedText(const QString& text, DocumentTextRange selection,
                                                            DocumentEditOrigin origin)
{
    const QString normalized = normalizedLineBreaks(text);
    // Both sides are in LF form, so a text that differs only in its line breaks counts as the same
    // and the document's own line endings are kept.
    if (normalized == materializedText) {
        const DocumentTextRange before = session.selection;
        session.setSessionSelection(selection.location, selection.length);
        // The selection is read back from the session, and the identifier is renewed only if it
        // really differs. Setting the same caret again therefore leaves an editor's picture valid.
        if (session.selection != before) {
            editorContextID = QUuid::createUuid();
        }
        return false;
    }

    MarkdownEditingSession next = session;
    endTypingGroup(next);
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = next.documentID();
    transaction.baseRevision = next.revision();
    // The offsets are measured in materializedText and applied to the buffer, which works only
    // while the two hold the same LF text.
    transaction.patch = minimalTextPatch(materializedText, normalized);
    transaction.selectionBefore = next.selection;
    transaction.selectionAfter = selection;
    transaction.origin = origin;
    next.applySessionEdit(transaction);
    endTypingGroup(next);

    session = std::move(next);
    materializedText = normalized;
    editorContextID = QUuid::createUuid();
    return true;
}

std::optional<DocumentCommittedEdit> MarkdownWorkspaceEditingState::replaceFileImage(const QByteArray& data,
                                                                                     DocumentTextRange selection)
{
    MarkdownEditingSession next = session;
    // Two buffers are needed side by side: this copy takes the new bytes, while next.buffer keeps
    // the old ones so that offsets and the expected text can still be read from it.
    Buffer after = next.buffer;
    const std::optional<Buffer::RawPatch> rawPatch = after.applyFileImage(data);
    if (!rawPatch) {
        const DocumentTextRange before = session.selection;
        session.setSessionSelection(selection.location, selection.length);
        if (session.selection != before) {
            editorContextID = QUuid::createUuid();
        }
        return std::nullopt;
    }

    // The raw bounds fall on boundaries of both images, so each is one offset of the LF view before and after.
    const Buffer& before = next.buffer;
    const qint64 location = before.utf16OffsetForRawOffset(rawPatch->rawByteRange.lowerBound);
    const qint64 end = before.utf16OffsetForRawOffset(rawPatch->rawByteRange.upperBound);
    // The text behind the changed bytes is the same in both images, so its length locates the end
    // of the new piece. If 40 to 45 of 100 units differ, the tail is 55; with 103 units afterwards
    // the new piece is 103 - 55 - 40 = 8 long.
    const qint64 tail = before.utf16Count() - end;
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = next.documentID();
    transaction.baseRevision = next.revision();
    transaction.patch = {{location, end - location},
                         before.bufferText(location, end - location),
                         after.bufferText(location, after.utf16Count() - tail - location)};
    transaction.selectionBefore = next.selection;
    transaction.selectionAfter = selection;
    transaction.origin = DocumentEditOrigin::resynchronization;
    endTypingGroup(next);
    // The finished buffer and its raw patch go along because a text patch cannot express line
    // endings or a byte-order mark: expected and replacement text may be equal while the bytes
    // differ. Moving the buffer is possible only now that its text has been read.
    std::optional<DocumentCommittedEdit> committed =
        next.applySessionEdit(transaction, std::nullopt, std::nullopt,
                              MarkdownEditingSession::PreparedReplacement{std::move(after), rawPatch});
    endTypingGroup(next);

    materializedText = next.buffer.documentBufferText();
    session = std::move(next);
    editorContextID = QUuid::createUuid();
    return committed;
}

bool MarkdownWorkspaceEditingState::editingStateRequiresSave() const
{
    // With a file the session alone decides and initiallyRequiresSave no longer counts. Without
    // one the flag wins, so a document created with it still needs saving after its edits are
    // undone.
    if (session.fileSnapshot) {
        return session.sessionHasUnsavedChanges();
    }
    return initiallyRequiresSave || !(session.buffer.snapshot() == session.buffer.baselineSnapshot());
}

bool MarkdownWorkspaceEditingState::editingStatesEqual(const MarkdownWorkspaceEditingState& a,
                                                       const MarkdownWorkspaceEditingState& b)
{
    // Pending saves are compared by identifier alone, and two states without one count as equal.
    const auto pendingID = [](const MarkdownEditingSession& s) {
        return s.pendingSave ? std::optional(s.pendingSave->id) : std::nullopt;
    };
    return a.ownerID == b.ownerID && a.editorContextID == b.editorContextID &&
           a.session.documentID() == b.session.documentID() && a.session.revision() == b.session.revision() &&
           a.session.buffer.snapshot() == b.session.buffer.snapshot() && a.session.selection == b.session.selection &&
           a.editingStateRequiresSave() == b.editingStateRequiresSave() &&
           a.initiallyRequiresSave == b.initiallyRequiresSave && a.session.fileSnapshot == b.session.fileSnapshot &&
           a.session.buffer.baselineSnapshot() == b.session.buffer.baselineSnapshot() &&
           pendingID(a.session) == pendingID(b.session) &&
           a.session.needsDiskReconciliation == b.session.needsDiskReconciliation;
}

DocumentTextPatch MarkdownWorkspaceEditingState::minimalTextPatch(const QString& oldText, const QString& newText)
{
    // Scalars are equal exactly when their UTF-16 units are, so the prefix and suffix are found unit by
    // unit and then moved off the middle of any pair they would split.
    const qint64 oldCount = oldText.size();
    const qint64 newCount = newText.size();
    const qint64 shorter = std::min(oldCount, newCount);
    qint64 prefix = 0;
    while (prefix < shorter && oldText[prefix] == newText[prefix]) {
        ++prefix;
    }
    // Two pairs with the same high half match for one unit. Changing D83D DE00 to D83D DE01 gives
    // a prefix of 1, stepped back to 0 so that the patch replaces both units.
    if (prefix > 0 && oldText[prefix - 1].isHighSurrogate()) {
        --prefix;
    }
    qint64 suffix = 0;
    if (prefix < oldCount && prefix < newCount) {
        // The limit keeps the suffix from reaching into the prefix. From "xaay" to "xay" the
        // prefix is 2 and the suffix may be at most 1, giving the removal {2, 1}; without the
        // limit the "a" of the new text would be counted twice.
        while (suffix < shorter - prefix && oldText[oldCount - 1 - suffix] == newText[newCount - 1 - suffix]) {
            ++suffix;
        }
        const auto splitsPair = [&](const QString& text) {
            const qint64 start = text.size() - suffix;
            return start > prefix && text[start - 1].isHighSurrogate();
        };
        // The suffix units are equal in both texts, so looking at the old one is enough to see
        // that it starts with a low half. The unit before it can differ, so each text is asked.
        // From D83D DE00 to D83E DE00 the suffix drops from 1 to 0.
        if (suffix > 0 && oldText[oldCount - suffix].isLowSurrogate() && (splitsPair(oldText) || splitsPair(newText))) {
            --suffix;
        }
    }
    const QString expected = oldText.mid(prefix, oldCount - suffix - prefix);
    return {{prefix, expected.size()}, expected, newText.mid(prefix, newCount - suffix - prefix)};
}

} // namespace lumaroo
