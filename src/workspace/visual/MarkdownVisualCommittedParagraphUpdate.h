#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/tabs/MarkdownVisualNativeObservation.h"

namespace lumaroo {

// One paragraph of the visual display replaced by one paragraph: installed by replacing only its characters, and
// only into a view that still shows what the update was computed against.
struct MarkdownVisualCommittedParagraphUpdate {
    MarkdownVisualProjection projection; // the whole projection after the change
    DocumentTextPatch displayPatch;      // the old paragraph's display range, its old and its new display text
    DocumentTextRange newDisplayRange;
    MarkdownVisualNativeObservation expectedNative;

    bool operator==(const MarkdownVisualCommittedParagraphUpdate&) const = default;

    // Throws MarkdownVisualParticipantError(unconfirmedInput) for an observation that is not settled or not the one
    // the update was made against (generation, selection and display text; focus is not compared), and
    // MarkdownEditorContentBoundaryError(invalidSelection) for a selection outside the new display text.
    void validateInstall(const MarkdownVisualNativeObservation& native, DocumentTextRange selection) const;
};

} // namespace lumaroo
