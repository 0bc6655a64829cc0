// Autosave 1.2 s after the last change and the background save that autosave, its retries and quitting share,
// with the record of a failing autosave.

#include "workspace/files/WorkspaceDocumentSaves.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// Background saves go from a timer to a written file in stages: scheduleAutoSave starts the
// bounded timer, startBackgroundSave stores the tab's pending save and hands on the write, and
// completeBackgroundSave takes the outcome. A failure goes into the single record held by
// WorkspaceSaving, whose attempt count sets the retry delay; a success clears the record if it is
// that document's. Tabs are passed by id and looked up again after calls that can replace the
// session list, so a pointer from findSession, null for a closed tab, must not be kept across
// them.
const DocumentSession* findSession(const QList<DocumentSession>& sessions, const QUuid& id)
{
    const auto found = std::find_if(sessions.cbegin(), sessions.cend(),
                                    [&id](const DocumentSession& session) { return session.id == id; });
    return found == sessions.cend() ? nullptr : &*found;
}

bool needsSave(const DocumentSession& session)
{
    return session.isDirty();
}

} // namespace

void WorkspaceDocumentSaves::scheduleAutoSave()
{
    if (!m_context.tabs().activeSessionID())
        return;
    // The tab that changed is saved, even when another one is active by then.
    const QUuid documentID = *m_context.tabs().activeSessionID();
    // With a change every second the pause of 1.2 s is never reached; the maximum wait of 5 s is
    // what lets a save start during steady typing.
    m_components.saving.autoSaveTask().startBounded(
        autoSaveDelay, autoSaveMaximumWait, [this, documentID] { saveDocumentInBackground(documentID, true, true); });
}

void WorkspaceDocumentSaves::saveDocumentInBackground(QUuid documentID, bool announce, bool retryIfDeferred)
{
    startBackgroundSave(documentID, announce, retryIfDeferred, [] {});
}

// onWriteStarted runs only when the request is stored and the write is about to be handed over;
// the early returns skip it. retryIfDeferred covers only a save put off because the editor content
// could not be confirmed or another save is pending. A refusal by storePendingSave goes through
// recordAutoSaveFailure, which decides on a retry itself.
void WorkspaceDocumentSaves::startBackgroundSave(QUuid documentID, bool announce, bool retryIfDeferred,
                                                 const std::function<void()>& onWriteStarted)
{
    if (!findSession(m_context.tabs().sessions(), documentID))
        return;
    // Unconfirmed editor content means the tab's text may lag behind what is on screen, so nothing
    // is written. The false keeps this quiet, as the user did not ask for the save.
    if (!m_callbacks.confirmEditorContent(documentID, false)) {
        if (retryIfDeferred)
            scheduleAutoSaveRetry(documentID);
        return;
    }
    // Confirming can replace the session list, so the tab is looked up afresh.
    const DocumentSession* tab = findSession(m_context.tabs().sessions(), documentID);
    if (!tab)
        return;
    // An untitled draft is kept by the draft persistence, never written to a file here.
    if (!needsSave(*tab) || !tab->fileURL) {
        // A tab without unsaved changes ends here too, so a late timer does not write its file
        // again.
        m_callbacks.scheduleAutosavedDraftPersist();
        return;
    }
    const QUrl destination = standardizedFileURL(*tab->fileURL);
    // A tab has one save in flight at a time. Its pending save stays until the outcome is applied,
    // and newer text waits for a later run.
    if (tab->editingState.session.pendingSave) {
        if (retryIfDeferred)
            scheduleAutoSaveRetry(documentID);
        return;
    }
    // Saving over a file whose state is unknown waits for the user's review: no save, no retry.
    if (tab->editingState.session.needsDiskReconciliation)
        return;

    MarkdownSaveRequest request;
    try {
        // No baseline is passed because the destination is the tab's own file, and no recorder
        // because the write's job journals the attempt. A throw leaves the tab list unchanged.
        request = storePendingSave(documentID, destination, std::nullopt, {});
    } catch (...) {
        recordAutoSaveFailure(documentID, std::current_exception(), announce);
        return;
    }
    // storePendingSave has replaced the session list, so the earlier pointer no longer counts.
    tab = findSession(m_context.tabs().sessions(), documentID);
    if (!tab)
        return;
    QList<QUrl> accessURLs = tab->fileAccessURLs();
    if (const std::optional<QUrl> project = m_callbacks.selectedProjectURL())
        accessURLs.append(*project);
    accessURLs.append(QUrl::fromLocalFile(QFileInfo(destination.toLocalFile()).path()));
    // Copied now because the user can type on during the write, and the history snapshot must hold
    // the text that was sent to the file.
    const QString savedText = tab->text();

    onWriteStarted();
    startJournaledWrite(request, accessURLs,
                        [this, request, destination, accessURLs, documentID, savedText,
                         announce](MarkdownFileOutcome<MarkdownFileSaveReceipt> outcome) {
                            completeBackgroundSave(outcome, request, destination, accessURLs, documentID, savedText,
                                                   announce);
                        });
}

void WorkspaceDocumentSaves::completeBackgroundSave(const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                                                    const MarkdownSaveRequest& request, const QUrl& destination,
                                                    const QList<QUrl>& accessURLs, QUuid documentID,
                                                    const QString& savedText, bool announce)
{
    MarkdownFileSaveReceipt receipt;
    try {
        // Throws for a failed write as well as for a receipt that does not fit the tab's pending
        // save.
        receipt = applySaveReceiptToSession(request, outcome, destination, accessURLs);
    } catch (...) {
        // Recorded before a waiting quit is told, since telling it makes it look again at its
        // saves.
        recordAutoSaveFailure(documentID, std::current_exception(), announce);
        completeTerminationSave(documentID, false);
        return;
    }

    const QUrl written = receipt.result.snapshot.url;
    // Must come before the retry for newer text below, because clearing a failure also cancels the
    // retry task. A failure of another document stays.
    clearAutoSaveFailure(documentID);
    unsavable::noteSaveSuccess(m_components.saving, documentID);
    if (m_components.saving.documentSnapshotStore())
        m_components.saving.documentSnapshotStore()->saveSnapshot(savedText, written,
                                                                  DocumentSnapshotStore::Reason::autosave);
    m_callbacks.persistOpenSessionsTimed();
    // The drafts and the history still say the text is unsaved as it was before this save; left to the
    // next pause in typing, a crash meanwhile would bring that older text back beside the newer file.
    // The pending run keeps its deadline, so steady typing still has its drafts kept in time.
    m_callbacks.persistAutosavedSessionDrafts();
    m_callbacks.scheduleAutosavedDraftPersist();
    reloadProjectTreeIfAffected(written);
    if (announce)
        m_context.status().setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.autoSavedFileAt"),
                                                     {QFileInfo(written.toLocalFile()).fileName(),
                                                      m_context.localization().formatTime(m_context.clock().now())}),
            StatusMessageKind::routine);
    // Typed into while the write ran: that text still has to reach the file.
    if (const DocumentSession* tab = findSession(m_context.tabs().sessions(), documentID); tab && needsSave(*tab))
        scheduleAutoSaveRetry(documentID);
    // Told last, when the snapshot, the open tabs and the drafts have been dealt with, since a
    // waiting quit may go ahead from here.
    completeTerminationSave(documentID, true);
}

void WorkspaceDocumentSaves::recordAutoSaveFailure(QUuid documentID, const std::exception_ptr& error, bool announce)
{
    // Scheduled before any return, because the text did not reach its file and the draft has to
    // keep it.
    m_callbacks.scheduleAutosavedDraftPersist();
    if (!findSession(m_context.tabs().sessions(), documentID))
        return;
    if (const DocumentSession* tab = findSession(m_context.tabs().sessions(), documentID); tab && tab->fileURL)
        unsavable::noteSaveFailure(m_components.saving, documentID, *tab->fileURL, error);
    const QString message = saveFailureMessage(error);
    WorkspaceSaving::AutoSaveFailure failure;
    failure.documentID = documentID;
    failure.message = message;
    // Repeated failures of one document keep the first time and raise the count: failing at
    // 10:00:00 and 10:00:05 gives 10:00:00 and 2. A failure of another document replaces the
    // record and starts at 1.
    if (m_components.saving.autoSaveFailure() && m_components.saving.autoSaveFailure()->documentID == documentID) {
        failure.firstFailedAt = m_components.saving.autoSaveFailure()->firstFailedAt;
        failure.attemptCount = m_components.saving.autoSaveFailure()->attemptCount + 1;
    } else {
        failure.firstFailedAt = m_context.clock().now();
        failure.attemptCount = 1;
    }
    m_components.saving.setAutoSaveFailure(failure);
    if (announce)
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.autoSaveFailed"), {message}));
    const DocumentSession* tab = findSession(m_context.tabs().sessions(), documentID);
    // A file waiting for review gets no retry, as startBackgroundSave would return without
    // writing. The record is stored first because the retry delay reads its attempt count.
    if (tab && !tab->editingState.session.needsDiskReconciliation)
        scheduleAutoSaveRetry(documentID);
}

void WorkspaceDocumentSaves::scheduleAutoSaveRetry(QUuid documentID)
{
    // While a quit waits, completeTerminationSave takes a document off its list at the first
    // outcome, so a later retry would no longer count.
    if (m_components.saving.terminationSaveCompletion())
        return;
    const int attempts =
        m_components.saving.autoSaveFailure() ? m_components.saving.autoSaveFailure()->attemptCount : 1;
    // Attempts 1 to 4 wait 5, 10, 20 and 40 s. From the fifth on, the exponent stays at 4, which
    // gives 80 s, cut to 60.
    const double delay = std::min(5.0 * std::pow(2.0, std::min(attempts - 1, 4)), 60.0);
    // Not announced, so repeated retries do not keep replacing the status line with the autosave
    // messages.
    m_components.saving.autoSaveRetryTask().start(
        delay, [this, documentID] { saveDocumentInBackground(documentID, false, true); });
}

bool WorkspaceDocumentSaves::autoSaveFailureNeedsReview() const
{
    if (!m_components.saving.autoSaveFailure())
        return false;
    const DocumentSession* tab =
        findSession(m_context.tabs().sessions(), m_components.saving.autoSaveFailure()->documentID);
    // False as well when the failed document's tab is closed.
    return tab && tab->editingState.session.needsDiskReconciliation;
}

QString WorkspaceDocumentSaves::autoSaveFailureHelpText() const
{
    if (!m_components.saving.autoSaveFailure())
        return QString();
    QString key = QStringLiteral("help.autoSaveFailedRetry");
    if (autoSaveFailureNeedsReview()) {
        // canReauthorizeFileAccess takes no document, so its answer is used only when the failed
        // document is the active tab.
        key = m_context.tabs().activeSessionID() == m_components.saving.autoSaveFailure()->documentID &&
                      m_components.fileOperations.canReauthorizeFileAccess()
                  ? QStringLiteral("help.autoSaveNeedsReviewReauthorize")
                  : QStringLiteral("help.autoSaveNeedsReview");
    }
    return m_context.localization().localizedFormat(key, {m_components.saving.autoSaveFailure()->message});
}

void WorkspaceDocumentSaves::resolveAutoSaveFailure()
{
    if (!m_components.saving.autoSaveFailure())
        return;
    // A copy, because the calls below can replace or clear the stored record.
    const WorkspaceSaving::AutoSaveFailure failure = *m_components.saving.autoSaveFailure();
    if (autoSaveFailureNeedsReview()) {
        // A retry would stop at the same review, so the user is only told what is needed.
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("help.autoSaveNeedsReview"), {failure.message}));
        return;
    }
    // The button retries the document that failed, wherever it is in the tab bar; the pending retry
    // gives way only once this attempt has really started.
    if (!findSession(m_context.tabs().sessions(), failure.documentID)) {
        clearAutoSaveFailure(failure.documentID);
        return;
    }
    // The cancel runs before the write is handed over, so it cannot hit a retry that the write's
    // own completion schedules.
    startBackgroundSave(failure.documentID, true, true, [this] { m_components.saving.autoSaveRetryTask().cancel(); });
}

void WorkspaceDocumentSaves::clearAutoSaveFailure(std::optional<QUuid> documentID)
{
    WorkspaceSaving& saving = m_components.saving;
    // A named document clears only its own record. Without a name, whatever failure is recorded
    // goes, and the retry is cancelled even if there is none.
    if (documentID && (!saving.autoSaveFailure() || saving.autoSaveFailure()->documentID != *documentID))
        return;
    saving.autoSaveRetryTask().cancel();
    saving.setAutoSaveFailure(std::nullopt);
}

void WorkspaceDocumentSaves::completeTerminationSave(QUuid documentID, bool succeeded)
{
    WorkspaceSaving& saving = m_components.saving;
    if (!saving.terminationSaveCompletion())
        return;
    // remove is false for a document the quit does not wait for or has already counted, so
    // ordinary autosaves pass by and each document counts once.
    if (!saving.terminationSaveDocumentIDs().remove(documentID))
        return;
    if (!succeeded) {
        // Noted before persistTerminationHistory, so that the quit finds the failure when it looks
        // again.
        saving.terminationFailedSaveIDs().insert(documentID);
        saving.setTerminationSaveFailed(true);
    }
    m_callbacks.persistTerminationHistory();
}

} // namespace lumaroo
