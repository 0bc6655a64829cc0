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

// A tab built from a history record: a new untitled tab whose editing session is restored from the
// checkpoint (attached to the file snapshot when one is given, which must hold the checkpoint's
// saved bytes). With a snapshot the tab shows that file through the access URL and bookmark;
// without one it is a recovery copy that needs a save, named by the display name or the source's
// last component. Throws what restoring the checkpoint throws.
DocumentSession rebuildSessionFromHistoryRecord(const MarkdownEditingCheckpoint& checkpoint,
                                                const HistoryRecordContext& context,
                                                const std::optional<MarkdownFileSnapshot>& fileSnapshot,
                                                const std::optional<QUrl>& accessURL,
                                                const std::optional<QByteArray>& bookmark,
                                                const std::optional<QString>& displayName);

} // namespace lumaroo
