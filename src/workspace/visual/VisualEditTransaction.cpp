/*
 * Packs a planned patch and the selections around it into a transaction tied to the document and
 * revision the editor last acknowledged.
 */
#include "workspace/visual/VisualEditTransaction.h"

#include "document/buffer/LineBreaks.h"

#include <QUuid>

namespace lumaroo {

DocumentEditTransaction makeVisualEditTransaction(const MarkdownWorkspaceEditingState::EditorRevision& expected,
                                                  const DocumentTextPatch& patch, DocumentTextRange selectionBefore,
                                                  DocumentTextRange selectionAfter, DocumentEditOrigin origin)
{
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = expected.documentID;
    transaction.baseRevision = expected.revision;
    // Range and expectedText pass through unchanged; only the replacement is rewritten, so
    // "a\r\nb" becomes "a\nb", and selectionAfter has to be counted in that shorter text.
    transaction.patch = {patch.range, patch.expectedText, normalizedLineBreaks(patch.replacementText)};
    transaction.selectionBefore = selectionBefore;
    transaction.selectionAfter = selectionAfter;
    transaction.origin = origin;
    return transaction;
}

} // namespace lumaroo
