// The delayed background work of MarkdownWorkspace: autosave 1.2 s after the last change, the
// persistence of drafts and history, the refresh of find matches, and the background save that
// autosave, its retries and quitting share, with the record of a failing autosave.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/JournaledSaves.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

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

void MarkdownWorkspace::scheduleAutoSave()
{
    if (!m_tabs->activeSessionID())
        return;
    // The tab that changed is saved, even when another one is active by then.
    const QUuid documentID = *m_tabs->activeSessionID();
    saving().autoSaveTask().startBounded(autoSaveDelay, autoSaveMaximumWait,
                                         [this, documentID] { saveDocumentInBackground(documentID, true, true); });
}

void MarkdownWorkspace::saveDocumentInBackground(QUuid documentID, bool announce, bool retryIfDeferred)
{
    startBackgroundSave(documentID, announce, retryIfDeferred, [] {});
}

void MarkdownWorkspace::startBackgroundSave(QUuid documentID, bool announce, bool retryIfDeferred,
                                            const std::function<void()>& onWriteStarted)
{
    if (!findSession(m_tabs->sessions(), documentID))
        return;
    if (!confirmEditorContent(documentID, false)) {
        if (retryIfDeferred)
            scheduleAutoSaveRetry(documentID);
        return;
    }
    const DocumentSession* tab = findSession(m_tabs->sessions(), documentID);
    if (!tab)
        return;
    // An untitled draft is kept by the draft persistence, never written to a file here.
    if (!needsSave(*tab) || !tab->fileURL) {
        drafts().scheduleAutosavedDraftPersist();
        return;
    }
    const QUrl destination = standardizedFileURL(*tab->fileURL);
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
        request = storePendingSave(*this, documentID, destination, std::nullopt, {});
    } catch (...) {
        recordAutoSaveFailure(documentID, std::current_exception(), announce);
        return;
    }
    tab = findSession(m_tabs->sessions(), documentID);
    if (!tab)
        return;
    QList<QUrl> accessURLs = tab->fileAccessURLs();
    if (m_projects->selectedProject())
        accessURLs.append(m_projects->selectedProject()->url);
    accessURLs.append(QUrl::fromLocalFile(QFileInfo(destination.toLocalFile()).path()));
    const QString savedText = tab->text();

    onWriteStarted();
    QPointer<MarkdownWorkspace> workspace(this);
    startJournaledWrite(*this, request, accessURLs,
                        [workspace, request, destination, accessURLs, documentID, savedText,
                         announce](MarkdownFileOutcome<MarkdownFileSaveReceipt> outcome) {
                            if (workspace)
                                workspace->completeBackgroundSave(outcome, request, destination, accessURLs, documentID,
                                                                  savedText, announce);
                        });
}

void MarkdownWorkspace::completeBackgroundSave(const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                                               const MarkdownSaveRequest& request, const QUrl& destination,
                                               const QList<QUrl>& accessURLs, QUuid documentID,
                                               const QString& savedText, bool announce)
{
    MarkdownFileSaveReceipt receipt;
    try {
        receipt = applySaveReceiptToSession(request, outcome, destination, accessURLs);
    } catch (...) {
        recordAutoSaveFailure(documentID, std::current_exception(), announce);
        completeTerminationSave(documentID, false);
        return;
    }

    const QUrl written = receipt.result.snapshot.url;
    clearAutoSaveFailure(documentID);
    unsavable::noteSaveSuccess(saving(), documentID);
    if (saving().documentSnapshotStore())
        saving().documentSnapshotStore()->saveSnapshot(savedText, written, DocumentSnapshotStore::Reason::autosave);
    persistOpenSessionsTimed();
    // The drafts and the history still say the text is unsaved as it was before this save; left to the
    // next pause in typing, a crash meanwhile would bring that older text back beside the newer file.
    // The pending run keeps its deadline, so steady typing still has its drafts kept in time.
    drafts().persistAutosavedSessionDrafts();
    drafts().scheduleAutosavedDraftPersist();
    reloadProjectTreeIfAffected(written);
    if (announce)
        status().setStatusMessage(
            m_services.localization.localizedFormat(QStringLiteral("status.autoSavedFileAt"),
                                                    {QFileInfo(written.toLocalFile()).fileName(),
                                                     m_services.localization.formatTime(m_services.clock.now())}),
            StatusMessageKind::routine);
    // Typed into while the write ran: that text still has to reach the file.
    if (const DocumentSession* tab = findSession(m_tabs->sessions(), documentID); tab && needsSave(*tab))
        scheduleAutoSaveRetry(documentID);
    completeTerminationSave(documentID, true);
}

void MarkdownWorkspace::recordAutoSaveFailure(QUuid documentID, const std::exception_ptr& error, bool announce)
{
    drafts().scheduleAutosavedDraftPersist();
    if (!findSession(m_tabs->sessions(), documentID))
        return;
    if (const DocumentSession* tab = findSession(m_tabs->sessions(), documentID); tab && tab->fileURL)
        unsavable::noteSaveFailure(saving(), documentID, *tab->fileURL, error);
    const QString message = saveFailureMessage(error);
    WorkspaceSaving::AutoSaveFailure failure;
    failure.documentID = documentID;
    failure.message = message;
    if (saving().autoSaveFailure() && saving().autoSaveFailure()->documentID == documentID) {
        failure.firstFailedAt = saving().autoSaveFailure()->firstFailedAt;
        failure.attemptCount = saving().autoSaveFailure()->attemptCount + 1;
    } else {
        failure.firstFailedAt = m_services.clock.now();
        failure.attemptCount = 1;
    }
    saving().setAutoSaveFailure(failure);
    if (announce)
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.autoSaveFailed"), {message}));
    const DocumentSession* tab = findSession(m_tabs->sessions(), documentID);
    if (tab && !tab->editingState.session.needsDiskReconciliation)
        scheduleAutoSaveRetry(documentID);
}

void MarkdownWorkspace::scheduleAutoSaveRetry(QUuid documentID)
{
    if (saving().terminationSaveCompletion())
        return;
    const int attempts = saving().autoSaveFailure() ? saving().autoSaveFailure()->attemptCount : 1;
    const double delay = std::min(5.0 * std::pow(2.0, std::min(attempts - 1, 4)), 60.0);
    saving().autoSaveRetryTask().start(delay,
                                       [this, documentID] { saveDocumentInBackground(documentID, false, true); });
}

bool MarkdownWorkspace::autoSaveFailureNeedsReview() const
{
    if (!saving().autoSaveFailure())
        return false;
    const DocumentSession* tab = findSession(m_tabs->sessions(), saving().autoSaveFailure()->documentID);
    return tab && tab->editingState.session.needsDiskReconciliation;
}

QString MarkdownWorkspace::autoSaveFailureHelpText() const
{
    if (!saving().autoSaveFailure())
        return QString();
    QString key = QStringLiteral("help.autoSaveFailedRetry");
    if (autoSaveFailureNeedsReview()) {
        key = m_tabs->activeSessionID() == saving().autoSaveFailure()->documentID &&
                      fileOperations().canReauthorizeFileAccess()
                  ? QStringLiteral("help.autoSaveNeedsReviewReauthorize")
                  : QStringLiteral("help.autoSaveNeedsReview");
    }
    return m_services.localization.localizedFormat(key, {saving().autoSaveFailure()->message});
}

void MarkdownWorkspace::resolveAutoSaveFailure()
{
    if (!saving().autoSaveFailure())
        return;
    const WorkspaceSaving::AutoSaveFailure failure = *saving().autoSaveFailure();
    if (autoSaveFailureNeedsReview()) {
        setStatusMessage(
            m_services.localization.localizedFormat(QStringLiteral("help.autoSaveNeedsReview"), {failure.message}));
        return;
    }
    // The button retries the document that failed, wherever it is in the tab bar; the pending retry
    // gives way only once this attempt has really started.
    if (!findSession(m_tabs->sessions(), failure.documentID)) {
        clearAutoSaveFailure(failure.documentID);
        return;
    }
    startBackgroundSave(failure.documentID, true, true, [this] { saving().autoSaveRetryTask().cancel(); });
}

} // namespace lumaroo
