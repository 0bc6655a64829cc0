// The delayed persistence of drafts and history.

#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/files/WorkspaceSaving.h"

namespace lumaroo {

void MarkdownWorkspace::scheduleAutosavedDraftPersist()
{
    saving().autosavedDraftPersistTask().startBounded(autosavedDraftPersistDelay, autosavedDraftPersistMaximumWait,
                                                      [this] { persistAutosavedSessionDrafts(); });
}

} // namespace lumaroo
