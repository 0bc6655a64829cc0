#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"

#include <QUuid>

#include <optional>

namespace lumaroo {

// The evidence identity given to the input a visual editor left behind when it detached, kept per review.
struct MacDetachedProjectedRecoveryWrite {
    MarkdownEditorContentBoundary::DetachedInputReview review;
    QUuid evidenceID;
    std::optional<MarkdownProjectedInputRecoveryStore::Record> record;
};

} // namespace lumaroo
