#pragma once

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "persistence/history/BasicHistoryCheckpointStore.h"

#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

// How the history stores keep an editing checkpoint: its JSON form inside the record, proved by
// restoring a throwaway session from it before it is written and after it is read.
template <> struct HistoryCheckpointTraits<MarkdownEditingCheckpoint> {
    // Throws the checkpoint's DocumentJSONError for a revision too large to write exactly.
    static JsonValue encode(const MarkdownEditingCheckpoint& checkpoint);
    // Appends encodeSortedKeysJSON(encode(checkpoint)) to `out`, with the large members written
    // straight from the checkpoint, and room reserved for `trailingBytes` more; throws alike.
    static void appendEncoded(QByteArray& out, const MarkdownEditingCheckpoint& checkpoint, qsizetype trailingBytes,
                              const historyRecord::FinalBytes& finalUpTo = {});
    // Whether the two encode to the same bytes, judged from their values without encoding them.
    static bool encodesAlike(const MarkdownEditingCheckpoint& a, const MarkdownEditingCheckpoint& b);
    // Throws JsonError when the member is no object, else the checkpoint's own decoding errors.
    static MarkdownEditingCheckpoint decode(const JsonValue& value);
    // restoreSession without a file, under a new document identity; throws its error. `proven` is
    // told once the restore has passed, before the restored session is taken apart.
    static void verifyRestores(const MarkdownEditingCheckpoint& checkpoint, const std::function<void()>& proven = {});
    // The current and saved images, the baseline, the history's text, every raw patch's bytes and
    // the texts of every committed edit's patch and inverse patch.
    static void addToBudget(const MarkdownEditingCheckpoint& checkpoint, historyRecord::Budget& budget);
    static QUuid persistenceID(const MarkdownEditingCheckpoint& checkpoint) { return checkpoint.persistenceID; }
    static quint64 revision(const MarkdownEditingCheckpoint& checkpoint) { return checkpoint.revision; }
    static std::optional<QUrl> sourceURL(const MarkdownEditingCheckpoint& checkpoint) { return checkpoint.sourceURL; }
    static bool isClean(const MarkdownEditingCheckpoint& checkpoint);
};

// The store of persisted editing history: "DocumentHistory" for the documents of open tabs, and
// "ProjectedInputRecovery" under the projected-input recovery store.
using MarkdownHistoryCheckpointStore = BasicHistoryCheckpointStore<MarkdownEditingCheckpoint>;

extern template class BasicHistoryCheckpointStore<MarkdownEditingCheckpoint>;

namespace historyRecord {
// "$XDG_DATA_HOME/LumarooMarkdown/DocumentHistory", or an empty URL without a data folder.
QUrl defaultDocumentHistoryDirectory();
} // namespace historyRecord

} // namespace lumaroo
