/*
 * Turns each refusal of an editing session into a fixed English sentence; the literals outlive the
 * exception and need no allocation, which keeps what() noexcept.
 */
#include "document/session/MarkdownEditingSessionError.h"

namespace lumaroo {

const char* MarkdownEditingSessionError::what() const noexcept
{
    switch (m_case) {
    case Case::inconsistentText:
        return "The document's bytes and its editing history no longer agree.";
    case Case::missingRawHistory:
        return "The byte history needed to undo or redo this edit is missing.";
    case Case::missingDestination:
        return "The document has no file to save to.";
    case Case::saveInProgress:
        return "The document is being saved.";
    case Case::needsDiskReconciliation:
        return "The document's file must be read again before it can be saved or moved.";
    case Case::copyWouldReplaceSource:
        return "A copy cannot replace the document's own file.";
    case Case::invalidSaveReceipt:
        return "The save result does not match the save that was requested.";
    case Case::baselineBelongsToAnotherFile:
        return "The file snapshot belongs to another file.";
    }
    // Reached only when m_case holds no listed enumerator. With no default label in the switch,
    // compilers can warn when a new case lacks its sentence.
    return "The editing session refused the operation.";
}

} // namespace lumaroo
