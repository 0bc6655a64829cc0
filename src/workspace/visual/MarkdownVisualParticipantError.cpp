/*
 * Gives each refusal case a fixed message. The texts are string literals, so the returned pointer
 * stays valid even after the exception is gone.
 */
#include "workspace/visual/MarkdownVisualParticipantError.h"

namespace lumaroo {

const char* MarkdownVisualParticipantError::what() const noexcept
{
    switch (m_case) {
    case Case::suspended:
        return "The visual editor is not taking part in editing.";
    case Case::ownerChanged:
        return "The document changed under the visual editor.";
    case Case::unconfirmedInput:
        return "The visual editor holds input that has not been confirmed.";
    case Case::unexpectedAcknowledgement:
        return "The acknowledgement does not match the visual editor's edit.";
    case Case::unsupportedDisplayChange:
        return "The change cannot be made as one edit of the Markdown source.";
    case Case::submissionAlreadyInProgress:
        return "The visual editor is already submitting an edit.";
    }
    // Without a default label a compiler can warn about an unhandled case; only a value outside
    // the enum gets here.
    return "Unknown visual editor error.";
}

} // namespace lumaroo
