#pragma once

#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "persistence/history/HistoryRecord.h"

namespace lumaroo {

// One tab's part of a history write: a copy of its editing state, from which the checkpoint is made
// on the history queue, and the record's context, filled on the main thread from the tab.
struct HistoryCapture {
    MarkdownWorkspaceEditingState owner;
    HistoryRecordContext context;
};

} // namespace lumaroo
