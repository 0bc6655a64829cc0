/*
 * Lists, copies and removes stored history records for a sheet, and reveals their folder. The
 * first three run in three steps: a main-thread method sets the busy flag and queues a job, the
 * job uses the store and turns any exception into a value, and a step posted back clears the flag
 * and publishes rows or a message. Since the flag blocks the next action, a job has to post its
 * last step on failure as well as on success. The workspace travels along as a weak pointer that
 * is tested only in that last step.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/FileManagerReveal.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/history/HistoryQueueWork.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// Actions of the manager's sheet. Each refuses while another runs, marks the manager busy and hands
// its store work to the history queue, where it cannot overlap a history write.

void MarkdownWorkspace::refreshDocumentHistory()
{
    if (history().isDocumentHistoryBusy())
        return;
    history().setIsDocumentHistoryBusy(true);
    QPointer<MarkdownWorkspace> weak(this);
    // The capture looks the folder up here, before the job is queued; the job receives the URL or
    // the stored error and does not ask the workspace for it.
    history().historyPersistenceQueue().async(
        [weak, location = historyStoreLocation()] { loadDocumentHistoryItems(weak, location); });
}

bool MarkdownWorkspace::isHistoryRecordInUse(const MarkdownHistoryCheckpointStore::RecordSnapshot& record) const
{
    // In these states every record counts as in use, whichever one was asked about, because the
    // loops below see only the tabs and retained records of this moment.
    if (history().isDocumentHistoryBusy() || history().isRestoringPersistentHistory() ||
        !history().historyLoadingDocumentIDs().isEmpty() || !history().historyClosingDocumentIDs().isEmpty())
        return true;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.persistenceKey() == record.persistenceID)
            return true;
    }
    // Retained source recovery records hold on to a stored record even when no open tab has its
    // identity.
    for (const auto& retained : history().sourceRecoveryRecords()) {
        if (retained.persistenceID == record.persistenceID)
            return true;
    }
    return false;
}

void MarkdownWorkspace::openDocumentHistoryItem(const DocumentHistoryItem& item)
{
    if (history().isDocumentHistoryBusy())
        return;
    // Comes before the busy flag is set, so returning when the editor content is not confirmed
    // leaves nothing to reset.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    history().setIsDocumentHistoryBusy(true);
    QPointer<MarkdownWorkspace> weak(this);
    history().historyPersistenceQueue().async(
        [weak, item, location = historyStoreLocation()] { readHistoryCopy(weak, item, location); });
}

void MarkdownWorkspace::removeDocumentHistoryItem(const DocumentHistoryItem& item)
{
    // This also covers the busy check the other actions make, since a busy manager reports every
    // record as in use.
    if (isHistoryRecordInUse(item.record))
        return;
    Dialogs::Alert alert;
    alert.message = localizedString(QStringLiteral("history.manager.remove"));
    alert.informativeText =
        m_services.localization.localizedFormat(QStringLiteral("history.manager.removeMessage"), {item.title});
    alert.buttons = {localizedString(QStringLiteral("button.cancel")),
                     localizedString(QStringLiteral("history.manager.remove"))};
    // Buttons count from 0, so cancel is 0 and remove is 1; any result other than 1 deletes
    // nothing. Reordering the buttons means changing this number too.
    if (m_services.dialogs.runAlert(alert) != 1)
        return;
    // The record may have come into use while the alert was shown.
    if (isHistoryRecordInUse(item.record))
        return;
    history().setIsDocumentHistoryBusy(true);
    QPointer<MarkdownWorkspace> weak(this);
    history().historyPersistenceQueue().async(
        [weak, item, location = historyStoreLocation()] { removeHistoryRecord(weak, item, location); });
}

void MarkdownWorkspace::revealDocumentHistoryFolder()
{
    QUrl folder;
    try {
        // Without a folder there is nothing to reveal, so a failed lookup ends the action with no
        // message.
        folder = documentHistoryDirectoryURL();
    } catch (...) {
        return;
    }
    // A revealer set on the workspace takes the place of the platform's file manager.
    if (fileManagerRevealer)
        fileManagerRevealer(folder);
    else
        revealInFileManager(folder);
}

// Building the rows.

void MarkdownWorkspace::loadDocumentHistoryItems(QPointer<MarkdownWorkspace> workspace,
                                                 const HistoryStoreLocation& location)
{
    QList<DocumentHistoryItem> rows;
    std::optional<QString> message;
    try {
        const auto store = openHistoryStore(location);
        const MarkdownHistoryCheckpointStore::Inventory inventory = store->inventory();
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
        // The failure message from the loop wins over the milder issue notice. If the third
        // record's text cannot be shown, the sheet gets two rows and the failure message, even
        // when the inventory reported issues as well.
        if (!message && !inventory.issues.empty())
            message = localizedString(QStringLiteral("history.persistence.recoveryIssue"));
    } catch (...) {
        // Unlike the inner catch, this one drops rows already built: an error from the store, its
        // folder or the making of a row gives an empty list with the failure message.
        rows.clear();
        message = localizedString(QStringLiteral("history.persistence.failed"));
    }
    postHistoryResultToMainThread(
        [workspace, rows = std::move(rows), message] { applyDocumentHistoryItems(workspace, rows, message); });
}

void MarkdownWorkspace::applyDocumentHistoryItems(QPointer<MarkdownWorkspace> workspace,
                                                  const QList<DocumentHistoryItem>& rows,
                                                  const std::optional<QString>& message)
{
    // The workspace may have been destroyed while the job ran, in which case the pointer is null
    // and the result is dropped.
    if (!workspace)
        return;
    workspace->history().setDocumentHistoryItems(rows);
    workspace->history().setDocumentHistoryMessage(message);
    workspace->history().setIsDocumentHistoryBusy(false);
}

// Opening a copy.

MarkdownEditingCheckpoint MarkdownWorkspace::reloadHistoryCheckpoint(const DocumentHistoryItem& item,
                                                                     const HistoryStoreLocation& location)
{
    const auto store = openHistoryStore(location);
    // Reads the record again under the directory lock instead of using the row's checkpoint, which
    // is only as recent as the last time the list was loaded.
    return store->withLockedDirectory([&](int directory) { return store->reloadRecord(item.record, directory); })
        .checkpoint;
}

void MarkdownWorkspace::readHistoryCopy(QPointer<MarkdownWorkspace> workspace, const DocumentHistoryItem& item,
                                        const HistoryStoreLocation& location)
{
    HistoryCheckpointRead result;
    try {
        result = reloadHistoryCheckpoint(item, location);
    } catch (...) {
        // The result holds either the checkpoint or the exception, so the main-thread step is
        // posted in both cases.
        result = std::current_exception();
    }
    postHistoryResultToMainThread([workspace, item, result] { openHistoryCopy(workspace, item, result); });
}

void MarkdownWorkspace::openHistoryCopy(QPointer<MarkdownWorkspace> workspace, const DocumentHistoryItem& item,
                                        const HistoryCheckpointRead& result)
{
    if (!workspace)
        return;
    MarkdownWorkspace& self = *workspace;
    // Cleared ahead of the early return below, so a failed open does not leave the manager
    // blocked.
    self.history().setIsDocumentHistoryBusy(false);
    // Null when the read threw. A throw while the session is built leaves the copy empty too, so
    // both failures end in the same message.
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
        self.history().setDocumentHistoryMessage(localizedString(QStringLiteral("history.persistence.recoveryIssue")));
        return;
    }
    QList<DocumentSession> sessions = self.m_tabs->sessions();
    // The copy is added after the existing tabs and replaces none of them, not even a tab that has
    // the source record open.
    sessions.append(*copy);
    self.setSessions(std::move(sessions));
    self.persistSessionState(true);
    self.history().setDocumentHistoryMessage(localizedString(QStringLiteral("history.manager.copyOpened")));
}

// Removing a record.

void MarkdownWorkspace::removeHistoryRecordFromStore(const DocumentHistoryItem& item,
                                                     const HistoryStoreLocation& location)
{
    openHistoryStore(location)->removeRecords(item.record);
}

void MarkdownWorkspace::removeHistoryRecord(QPointer<MarkdownWorkspace> workspace, const DocumentHistoryItem& item,
                                            const HistoryStoreLocation& location)
{
    // Stays null when the removal succeeds, which is how the main-thread step tells the two
    // outcomes apart.
    std::exception_ptr error;
    try {
        removeHistoryRecordFromStore(item, location);
    } catch (...) {
        error = std::current_exception();
    }
    postHistoryResultToMainThread([workspace, item, error] { finishHistoryRecordRemoval(workspace, item, error); });
}

void MarkdownWorkspace::finishHistoryRecordRemoval(QPointer<MarkdownWorkspace> workspace,
                                                   const DocumentHistoryItem& item, const std::exception_ptr& error)
{
    if (!workspace)
        return;
    MarkdownWorkspace& self = *workspace;
    self.history().setIsDocumentHistoryBusy(false);
    if (error) {
        self.history().setDocumentHistoryMessage(localizedString(QStringLiteral("history.persistence.recoveryIssue")));
        return;
    }
    QList<DocumentHistoryItem> rows = self.history().documentHistoryItems();
    // Filters the list as it stands now, by record id, so the row disappears without another read
    // of the store.
    rows.removeIf([&item](const DocumentHistoryItem& row) { return row.record.id == item.record.id; });
    self.history().setDocumentHistoryItems(std::move(rows));
    // The old notice and message are cleared before the open tabs' checkpoints are written again;
    // in the other order these lines could wipe a notice raised by that write.
    self.history().setHistoryPersistenceNotice(std::nullopt);
    self.history().setDocumentHistoryMessage(std::nullopt);
    self.persistHistoryCheckpoints(self.m_tabs->sessions(), true);
}

} // namespace lumaroo
