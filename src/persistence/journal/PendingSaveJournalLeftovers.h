#pragma once

#include "persistence/journal/MarkdownPendingSaveJournal.h"

#include <QDateTime>

namespace lumaroo {

// What a process killed while it wrote leaves behind, tidied at the launch of the one process that writes
// the stores, before it saves anything, and only where a copy of the bytes provably stays.

// Removes the journal's temporary record files (".pending-" and a UUID) that hold no whole, verified
// record: every writer holds the folder's lock while its temporary file exists, so under the lock none is
// being written. A complete one is kept, since it may hold the only copy of a save's text. Returns how
// many were removed.
int removeCutShortRecordTemporaries(const MarkdownPendingSaveJournal& journal);

// Removes the complete temporary files of document saves (".lumaroo-….tmp") beside the destination of a
// recorded save attempt, where that document still exists, the temporary file has stood for at least
// `minimumAgeSeconds`, and its bytes are the document's own or the attempt's. Anything else is left alone.
// Returns how many were removed.
int removeCompletedDocumentTemporaries(const journal::PendingOperations& operations, const QDateTime& now,
                                       qint64 minimumAgeSeconds);

} // namespace lumaroo
