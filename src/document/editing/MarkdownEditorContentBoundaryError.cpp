/*
 * Gives each refusal case a fixed English description and a hash, both taken from the case alone.
 */
#include "document/editing/MarkdownEditorContentBoundaryError.h"

#include <QHashFunctions>

namespace lumaroo {

const char* MarkdownEditorContentBoundaryError::what() const noexcept
{
    // The results are string literals, so the pointer outlives the error object. Without a default
    // label, compilers can warn when a new case has no text.
    switch (m_case) {
    case Case::inputInProgress:
        return "An editor is in the middle of input.";
    case Case::editorUnavailable:
        return "An editor of the document is no longer available.";
    case Case::unconfirmedNativeText:
        return "An editor holds text that has not been confirmed.";
    case Case::wrongDocument:
        return "The editor content belongs to another document.";
    case Case::divergentEditors:
        return "The editors of the document show different text.";
    case Case::workspaceChanged:
        return "The document changed in the workspace.";
    case Case::invalidSelection:
        return "The selection is not a valid range of the text.";
    case Case::reentrantRequest:
        return "Another request for the document is already running.";
    case Case::detachedUnconfirmedInput:
        return "The document has editor input that has not been recovered.";
    }
    // Reached only by a value outside the enumerators.
    return "Unknown editor content error.";
}

size_t qHash(MarkdownEditorContentBoundaryError::Case errorCase, size_t seed) noexcept
{
    // The leading :: is needed: inside this namespace the overload being defined hides Qt's, and
    // an int does not convert to Case.
    return ::qHash(int(errorCase), seed);
}

} // namespace lumaroo
