#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"

#include <QString>

#include <optional>

namespace lumaroo {

// One piece of evidence that an editor went away holding input nobody could read back, as the recovery
// sheet lists it. Nothing of the input survives; acknowledging the row only lets the registry forget it.
// The tab's revision is kept so that a document edited after the row was drawn is not acknowledged blind.
struct MissingInputRecoveryItem {
    MarkdownEditorContentBoundary::MissingInputReview review;
    QString title;
    // Absent when no tab showed the document.
    std::optional<MarkdownWorkspaceEditingState::EditorRevision> ownerRevision;

    const QUuid& id() const { return review.evidenceID; }
    bool operator==(const MissingInputRecoveryItem&) const = default;
};

} // namespace lumaroo
