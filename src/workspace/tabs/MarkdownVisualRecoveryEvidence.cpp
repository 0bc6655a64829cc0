/*
 * Turns evidence of untaken input into a snapshot whose text and acknowledged text are both the
 * confirmed source, so the difference lives only in the projected input, tied to its owner
 * revision.
 */
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"

namespace lumaroo {

MarkdownEditorContentSnapshot MarkdownVisualRecoveryEvidence::detachedInputSnapshot() const
{
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = documentID;
    snapshot.acknowledgedText = confirmedSource;
    snapshot.text = confirmedSource;
    snapshot.selection = DocumentTextRange{0, 0};
    snapshot.line = 1;
    snapshot.column = 1;
    snapshot.hasPendingChanges = true;
    snapshot.isFocused = false;
    snapshot.projectedInput =
        MarkdownProjectedInputEvidence{candidateDisplay, candidateSelection, ownerRevision, confirmedRawSnapshot};
    return snapshot;
}

} // namespace lumaroo
