#pragma once

namespace lumaroo {

class DocumentTransactionHistory;
class WorkspaceHistory;

// Tells the user, through the history's persistence notice, when an edit made a tab's undo history give
// up older steps: its eviction counters grew from `before` to `after`. Otherwise leaves the notice as it is.
void noteHistoryEviction(WorkspaceHistory& history, const DocumentTransactionHistory& before,
                         const DocumentTransactionHistory& after);

} // namespace lumaroo
