/*
 * Gives each reason for a refusal a fixed English sentence and makes the reason usable as a key in
 * Qt's hash containers.
 */
#include "document/editing/MarkdownWorkspaceEditorEditError.h"

#include <QHashFunctions>

namespace lumaroo {

const char* MarkdownWorkspaceEditorEditError::what() const noexcept
{
    switch (m_case) {
    case Case::wrongOwner:
        return "The edit comes from an editor that does not own the document.";
    case Case::staleContext:
        return "The edit was made against an older picture of the document.";
    case Case::selectionChanged:
        return "The selection changed since the edit was made.";
    }
    return "Unknown editor edit error.";
}

size_t qHash(MarkdownWorkspaceEditorEditError::Case errorCase, size_t seed) noexcept
{
    // The conversion to int selects Qt's integer overload, so the function does not call itself.
    return ::qHash(int(errorCase), seed);
}

} // namespace lumaroo
