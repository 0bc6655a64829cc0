#pragma once

#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/files/MarkdownFileIO.h"
#include "workspace/files/WorkspaceSaving.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class MarkdownWorkspace;

// The tab's save request, stored as its pending save. With `record`, only once `record` has put it on the
// pending-save journal (a throw leaves the tab as it was); without, the save's own job records it before
// writing (startJournaledWrite). Throws saveInProgress while file recovery or a move holds the files, and
// the session's refusals.
MarkdownSaveRequest storePendingSave(MarkdownWorkspace& workspace, QUuid documentID, const QUrl& destination,
                                     const std::optional<MarkdownFileSnapshot>& destinationBaseline,
                                     const std::function<void(const MarkdownSaveRequest&)>& record);

// Hands the pending save to the file layer, whose job records the attempt in the pending-save journal and
// then writes: neither the record of a large document nor its check holds up the main thread. A journal
// that refuses the record leaves the file untouched; the completion then receives UnrecordedSaveAttempt.
void startJournaledWrite(MarkdownWorkspace& workspace, const MarkdownSaveRequest& request,
                         const QList<QUrl>& accessURLs,
                         std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion);

// After a completed save's receipt was applied: its attempt's records, and those of earlier attempts on the
// written file that it made history (`superseded`), are removed on the file layer's queue, after every earlier
// job on that file and document, so that a large record is read back and checked off the main thread. The
// attempts that could not be removed are kept again, and the user is told that records remain.
void removeSaveAttemptsInBackground(MarkdownWorkspace& workspace, const MarkdownSaveRequest& request,
                                    const QUrl& written, const QList<WorkspaceSaving::KeptSaveAttempt>& superseded);

} // namespace lumaroo
