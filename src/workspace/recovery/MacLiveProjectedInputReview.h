#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "workspace/tabs/MacProjectedRecoveryObservation.h"
#include "workspace/tabs/MarkdownVisualDiscardReview.h"

#include <QList>
#include <QUuid>

namespace lumaroo {

// What the user confirms when a live visual editor goes back to its confirmed source: the input as it was looked
// at, the editor's own discard review of it, the source editor that takes the tab back, and the retained copies of
// the same input that the return makes redundant.
struct MacLiveProjectedInputReview {
    QUuid providerID;
    MacProjectedRecoveryObservation observation;
    MarkdownVisualDiscardReview core;
    MarkdownEditorContentBoundary::Registration source;
    QList<QUuid> retainedIDs;
};

} // namespace lumaroo
