// Visual input a detached editor left behind, returned to its document once it is safe in a record, and earlier
// observations forgotten once their record reads back.

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

QCoro::Task<bool> MarkdownWorkspace::restoreDetachedProjectedInput(MarkdownEditorContentBoundary::DetachedInputReview review)
{
    Q_UNUSED(review);
    co_return false;
}

QCoro::Task<> MarkdownWorkspace::discardRetainedProjectedInput(MacRetainedProjectedInput input)
{
    Q_UNUSED(input);
    co_return;
}

} // namespace lumaroo
