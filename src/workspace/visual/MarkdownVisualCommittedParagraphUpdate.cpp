/*
 * Refuses to install a paragraph update when the view has moved on since the update was computed,
 * or when the new selection does not fit the new display text.
 */
#include "workspace/visual/MarkdownVisualCommittedParagraphUpdate.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

namespace lumaroo {

void MarkdownVisualCommittedParagraphUpdate::validateInstall(const MarkdownVisualNativeObservation& native,
                                                             DocumentTextRange selection) const
{
    if (native.generation != expectedNative.generation || native.selection != expectedNative.selection ||
        !native.isSettled() || native.displayText != expectedNative.displayText)
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unconfirmedInput);
    const qint64 length = projection.displayUTF16Count;
    // Subtracting avoids the overflow that location + length could cause. With 10 units of text,
    // location 8 leaves 2, so a length of 3 is refused; location 10 with length 0 is a valid caret
    // at the end.
    if (selection.location < 0 || selection.length < 0 || selection.location > length ||
        selection.length > length - selection.location)
        throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::invalidSelection);
}

} // namespace lumaroo
