#pragma once

#include "persistence/history/MarkdownHistoryCheckpointStore.h"

#include <QString>

#include <optional>

namespace lumaroo {

// One row of the document history manager: the newest record of one document in the history store,
// with what the row shows of it.
struct DocumentHistoryItem {
    // Rows show at most this many user-perceived characters of a record's text.
    static constexpr qsizetype previewCharacterLimit = 8000;

    MarkdownHistoryCheckpointStore::RecordSnapshot record;
    QString title;
    std::optional<QString> sourcePath;
    QString preview;

    // Rows are the records they show.
    const QUuid& id() const { return record.id; }
    bool operator==(const DocumentHistoryItem&) const = default;

    // The row of a record whose current text (with LF line endings) is given: the title falls back from
    // the record's display name to the name of its file, of the file it recovers, then of the record.
    static DocumentHistoryItem make(const MarkdownHistoryCheckpointStore::RecordSnapshot& record, const QString& text);
};

// The first `limit` grapheme clusters of the text, so that no character is cut apart.
QString leadingGraphemes(const QString& text, qsizetype limit);

} // namespace lumaroo
