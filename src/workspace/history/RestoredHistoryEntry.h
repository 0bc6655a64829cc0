#pragma once

#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "workspace/tabs/DocumentSession.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace lumaroo {

// One persisted document brought back by the launch read: its record as the inventory listed it,
// the tab rebuilt from the record (checkpoint verified under the folder lock), and the file's bytes
// when the record's bookmark led to a readable file.
struct RestoredHistoryEntry {
    MarkdownHistoryCheckpointStore::RecordSnapshot record;
    DocumentSession session;
    std::optional<QByteArray> fileBytes;
};

// What the launch read hands to the main thread, in this order: the rebuilt tabs in record order,
// the records whose restore flag only needs clearing, the tabs open when the read began, and
// whether anything of the store could not be read.
struct HistoryLaunchReadResult {
    std::vector<RestoredHistoryEntry> entries;
    std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> cleanRecords;
    QHash<QUuid, DocumentSession> launchSnapshot;
    bool hadIssue = false;
};

} // namespace lumaroo
