#pragma once

#include "workspace/history/WorkspaceHistory.h"

#include <functional>
#include <memory>

namespace lumaroo {

// What every piece of history-queue work does first: opens the store at the location the main thread
// found, with no write hook, and checks its folder. Throws the location's error or the store's.
std::unique_ptr<MarkdownHistoryCheckpointStore>
openHistoryStore(const WorkspaceHistory::HistoryStoreLocation& location);

// Hands work from the history queue back to the main thread.
void postHistoryResultToMainThread(std::function<void()> work);

} // namespace lumaroo
