/*
 * Lists, opens and removes stored history records for the manager's sheet. Each of these runs in
 * three steps: a main-thread method checks its conditions and raises the busy flag, a static
 * worker on the history queue uses the store, and a posted answer brings the outcome back to a
 * main-thread method that lowers the flag and updates the sheet. The workers get copies of the
 * item and the store location, and a weak handle in place of the component. Exceptions from the
 * store are caught on the queue and come back as a message or an exception pointer, so the flag is
 * lowered after a failure too.
 */
#include "workspace/history/WorkspaceHistory.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/history/HistoryQueueWork.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// Actions of the manager's sheet. Each refuses while another runs, marks the manager busy and hands
// its store work to the history queue, where it cannot overlap a history write.

void WorkspaceHistory::refreshDocumentHistory()
{
    if (isDocumentHistoryBusy())
        return;
    setIsDocumentHistoryBusy(true);
    // The capture list is evaluated here, so the store location is taken on the main thread and
    // the job need not ask the component for it.
    m_historyPersistenceQueue.async(
        [weak = weakHistory(), location = historyStoreLocation()] { loadDocumentHistoryItems(weak, location); });
}

// Errs towards yes: while the manager is busy, the launch restore runs, or some tab is loading or
// closing its history, every record counts as in use, whichever document it belongs to. Only after
// that are identities compared, with the open tabs and then with the retained source input.
bool WorkspaceHistory::isHistoryRecordInUse(const MarkdownHistoryCheckpointStore::RecordSnapshot& record) const
{
    if (isDocumentHistoryBusy() || isRestoringPersistentHistory() || !historyLoadingDocumentIDs().isEmpty() ||
        !historyClosingDocumentIDs().isEmpty())
        return true;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.persistenceKey() == record.persistenceID)
            return true;
    }
    // Iterating a QHash yields its values. The keys here identify the input, not the document, so
    // the comparison has to use the record's own persistence ID.
    for (const auto& retained : sourceRecoveryRecords()) {
        if (retained.persistenceID == record.persistenceID)
            return true;
    }
    return false;
}

void WorkspaceHistory::openDocumentHistoryItem(const DocumentHistoryItem& item)
{
    if (isDocumentHistoryBusy())
        return;
    const std::optional<QUuid> activeID = m_context.tabs().activeSessionID();
    // Stops before the busy flag is raised, so a refusal leaves the manager usable. With no active
    // tab there is nothing to confirm.
    if (activeID && !m_callbacks.confirmEditorContent(*activeID))
        return;
    setIsDocumentHistoryBusy(true);
    m_historyPersistenceQueue.async(
        [weak = weakHistory(), item, location = historyStoreLocation()] { readHistoryCopy(weak, item, location); });
}

void WorkspaceHistory::removeDocumentHistoryItem(const DocumentHistoryItem& item)
{
    if (isHistoryRecordInUse(item.record))
        return;
    Dialogs::Alert alert;
    alert.message = localizedString(QStringLiteral("history.manager.remove"));
    alert.informativeText =
        m_context.localization().localizedFormat(QStringLiteral("history.manager.removeMessage"), {item.title});
    alert.buttons = {localizedString(QStringLiteral("button.cancel")),
                     localizedString(QStringLiteral("history.manager.remove"))};
    // Cancel is at index 0 of the button list and remove at index 1; any answer but 1 leaves the
    // record alone.
    if (m_context.dialogs().runAlert(alert) != 1)
        return;
    // The record may have come into use while the alert was shown.
    if (isHistoryRecordInUse(item.record))
        return;
    // Raised only after the second check, since isHistoryRecordInUse answers true for every record
    // while the flag is set.
    setIsDocumentHistoryBusy(true);
    m_historyPersistenceQueue.async(
        [weak = weakHistory(), item, location = historyStoreLocation()] { removeHistoryRecord(weak, item, location); });
}

// Does no store work, so it neither checks nor raises the busy flag. When the folder cannot be
// determined, nothing is revealed.
void WorkspaceHistory::revealDocumentHistoryFolder()
{
    QUrl folder;
    try {
        folder = documentHistoryDirectoryURL();
    } catch (...) {
        return;
    }
    m_callbacks.revealFolder(folder);
}

// Building the rows.

void WorkspaceHistory::loadDocumentHistoryItems(WeakHistory weak, const HistoryStoreLocation& location)
{
    QList<DocumentHistoryItem> rows;
    std::optional<QString> message;
    try {
        const auto store = openHistoryStore(location);
        const MarkdownHistoryCheckpointStore::Inventory inventory = store->inventory();
        // With three records of which the second cannot be decoded, the result is one row and the
        // failure message; the third is not tried.
        for (const auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(inventory)) {
            const MarkdownEditingCheckpoint::Content& current = record.checkpoint.current;
            // A record whose text cannot be shown ends the list there; the rows before it stay.
            QString text;
            try {
                text = MarkdownDocumentBuffer::makeDocumentBufferFromContent(current.data, current.hasUTF8BOM,
                                                                             current.fallbackLineEnding)
                           .documentBufferText();
            } catch (...) {
                message = localizedString(QStringLiteral("history.persistence.failed"));
                break;
            }
            rows.append(DocumentHistoryItem::make(record, text));
        }
        // A decoding failure keeps its own message; issues of the inventory are reported only when
        // every row could be built.
        if (!message && !inventory.issues.empty())
            message = localizedString(QStringLiteral("history.persistence.recoveryIssue"));
    } catch (...) {
        // Unlike a decoding failure, an error that reaches this point also discards the rows
        // gathered so far.
        rows.clear();
        message = localizedString(QStringLiteral("history.persistence.failed"));
    }
    // The weak handle is resolved inside the posted function, on the main thread, not here on the
    // queue. If the component is gone by then, the answer is dropped.
    postHistoryResultToMainThread([weak, rows = std::move(rows), message] {
        if (WorkspaceHistory* history = weak.get())
            history->applyDocumentHistoryItems(rows, message);
    });
}

void WorkspaceHistory::applyDocumentHistoryItems(const QList<DocumentHistoryItem>& rows,
                                                 const std::optional<QString>& message)
{
    setDocumentHistoryItems(rows);
    setDocumentHistoryMessage(message);
    // Lowered last, so listeners to the two announcements before it still find the manager busy.
    // An empty message has by then cleared the one of an earlier action.
    setIsDocumentHistoryBusy(false);
}

// Opening a copy.

MarkdownEditingCheckpoint WorkspaceHistory::reloadHistoryCheckpoint(const DocumentHistoryItem& item,
                                                                    const HistoryStoreLocation& location)
{
    const auto store = openHistoryStore(location);
    // Reads the record again under the folder lock instead of using the checkpoint inside the
    // item, which dates from when the list was built.
    return store->withLockedDirectory([&](int directory) { return store->reloadRecord(item.record, directory); })
        .checkpoint;
}

void WorkspaceHistory::readHistoryCopy(WeakHistory weak, const DocumentHistoryItem& item,
                                       const HistoryStoreLocation& location)
{
    HistoryCheckpointRead result;
    try {
        result = reloadHistoryCheckpoint(item, location);
    } catch (...) {
        // The error takes the place of the checkpoint in the variant; openHistoryCopy notices it
        // because get_if then returns null.
        result = std::current_exception();
    }
    postHistoryResultToMainThread([weak, item, result] {
        if (WorkspaceHistory* history = weak.get())
            history->openHistoryCopy(item, result);
    });
}

// Without a file snapshot, access URL or bookmark, the tab is rebuilt as a recovery copy under the
// item's title and is not attached to the original file. A failed read and a failed rebuild both
// leave the copy empty and end in the same message, with the tab list untouched.
void WorkspaceHistory::openHistoryCopy(const DocumentHistoryItem& item, const HistoryCheckpointRead& result)
{
    setIsDocumentHistoryBusy(false);
    const auto* checkpoint = std::get_if<MarkdownEditingCheckpoint>(&result);
    std::optional<DocumentSession> copy;
    if (checkpoint) {
        try {
            // A fresh identity keeps the copy's later records apart from the record it was made from.
            copy = makeSessionFromHistoryRecord(*checkpoint, item.record.context, std::nullopt, QUuid::createUuid(),
                                                std::nullopt, std::nullopt, {}, item.title);
        } catch (...) {
        }
    }
    if (!copy) {
        setDocumentHistoryMessage(localizedString(QStringLiteral("history.persistence.recoveryIssue")));
        return;
    }
    QList<DocumentSession> sessions = m_context.tabs().sessions();
    sessions.append(*copy);
    m_callbacks.setSessions(std::move(sessions));
    // Must follow the new tab list, so that the added copy is among the tabs stored.
    m_callbacks.persistSessionState();
    setDocumentHistoryMessage(localizedString(QStringLiteral("history.manager.copyOpened")));
}

// Removing a record.

void WorkspaceHistory::removeHistoryRecordFromStore(const DocumentHistoryItem& item,
                                                    const HistoryStoreLocation& location)
{
    openHistoryStore(location)->removeRecords(item.record);
}

void WorkspaceHistory::removeHistoryRecord(WeakHistory weak, const DocumentHistoryItem& item,
                                           const HistoryStoreLocation& location)
{
    std::exception_ptr error;
    try {
        removeHistoryRecordFromStore(item, location);
    } catch (...) {
        error = std::current_exception();
    }
    postHistoryResultToMainThread([weak, item, error] {
        if (WorkspaceHistory* history = weak.get())
            history->finishHistoryRecordRemoval(item, error);
    });
}

void WorkspaceHistory::finishHistoryRecordRemoval(const DocumentHistoryItem& item, const std::exception_ptr& error)
{
    setIsDocumentHistoryBusy(false);
    // After a failed removal the row stays in the list and no history write is requested.
    if (error) {
        setDocumentHistoryMessage(localizedString(QStringLiteral("history.persistence.recoveryIssue")));
        return;
    }
    QList<DocumentHistoryItem> rows = documentHistoryItems();
    // Matches the record's own ID, not the document's persistence ID. The shown list is trimmed in
    // place, without another read of the store.
    rows.removeIf([&item](const DocumentHistoryItem& row) { return row.record.id == item.record.id; });
    setDocumentHistoryItems(std::move(rows));
    setHistoryPersistenceNotice(std::nullopt);
    setDocumentHistoryMessage(std::nullopt);
    // Restorable and without a completion, so this counts as an ordinary write and merges with one
    // already running.
    persistHistoryCheckpoints(m_context.tabs().sessions(), true);
}

} // namespace lumaroo
