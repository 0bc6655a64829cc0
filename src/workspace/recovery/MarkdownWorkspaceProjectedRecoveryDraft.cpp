// A saved projected-input record opened as a new, untitled draft tab holding its checkpoint's text and history.

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

QCoro::Task<> MarkdownWorkspace::openProjectedRecoveryDraft(ProjectedRecoveryRecord record)
{
    Q_UNUSED(record);
    co_return;
}

} // namespace lumaroo
