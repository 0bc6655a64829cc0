#include "workspace/core/MarkdownWorkspace.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/HistoryLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>

namespace lumaroo {

namespace {

bool needsSave(const DocumentSession& session)
{
    return session.editingState.editingStateRequiresSave() || session.hasPendingEditorInput;
}

} // namespace

bool MarkdownWorkspace::canBeginDocumentOperation(bool report)
{
    auto refuse = [&](const char* key) {
        if (report)
            setStatusMessage(localizedString(QString::fromLatin1(key)));
        return false;
    };
    if (m_isFileMoveInProgress)
        return refuse("file.move.pending");
    if (m_isFileRecoveryBusy)
        return refuse("file.recovery.error.busy");
    for (const DocumentSession& session : m_sessions) {
        if (session.editingState.session.pendingSave)
            return refuse("file.save.pending");
    }
    if (!m_editorContentBoundary.detachedInput().isEmpty())
        return refuse("editor.content.unconfirmed");
    QList<QUuid> ids;
    for (const DocumentSession& session : m_sessions)
        ids.append(session.id);
    for (const QUuid& id : ids) {
        if (!confirmEditorContent(id, report))
            return false;
    }
    return true;
}

void MarkdownWorkspace::handleApplicationShouldTerminate(std::function<void(bool)> reply)
{
    if (terminationSaveCompletion || !canBeginDocumentOperation(true)) {
        reply(false);
        return;
    }
    autoSaveTask.cancel();
    autosavedDraftPersistTask.cancel();
    persistAutosavedSessionDrafts();
    m_draftWriter.waitForWrites();
    m_services.defaults.synchronize();

    terminationExpectedRevisions.clear();
    QList<QUuid> saves;
    for (const DocumentSession& session : m_sessions) {
        terminationExpectedRevisions.insert(session.id, session.editingState.session.history.revision());
        if (session.fileURL && needsSave(session))
            saves.append(session.id);
    }
    terminationSaveDocumentIDs = QSet<QUuid>(saves.cbegin(), saves.cend());
    terminationSaveFailed = false;
    terminationSaveCompletion = std::move(reply);

    if (saves.isEmpty()) {
        persistTerminationHistory();
        return;
    }
    for (const QUuid& id : saves) {
        saveDocumentInBackground(id, true, false);
        const auto it = std::find_if(m_sessions.cbegin(), m_sessions.cend(),
                                     [&](const DocumentSession& session) { return session.id == id; });
        if (it == m_sessions.cend() || !it->editingState.session.pendingSave)
            completeTerminationSave(id, false);
    }
}

void MarkdownWorkspace::completeTerminationSave(QUuid documentID, bool succeeded)
{
    if (!terminationSaveCompletion)
        return;
    if (!terminationSaveDocumentIDs.remove(documentID))
        return;
    if (!succeeded)
        terminationSaveFailed = true;
    persistTerminationHistory();
}

void MarkdownWorkspace::persistTerminationHistory()
{
    if (!terminationSaveDocumentIDs.isEmpty() || !terminationSaveCompletion || isFinishingTerminationHistory)
        return;
    const bool canBegin = canBeginDocumentOperation(true);
    bool changed = m_sessions.size() != terminationExpectedRevisions.size();
    for (const DocumentSession& session : m_sessions) {
        const auto it = terminationExpectedRevisions.constFind(session.id);
        if (it == terminationExpectedRevisions.cend() || *it != session.editingState.session.history.revision())
            changed = true;
    }
    const bool fileTabNeedsSave = std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                                              [](const DocumentSession& s) { return s.fileURL && needsSave(s); });
    const bool ready = !fileTabNeedsSave && canBegin && !terminationSaveFailed && !changed &&
                       m_historyClosingDocumentIDs.isEmpty() && m_historyLoadingDocumentIDs.isEmpty() &&
                       !m_isRestoringPersistentHistory;
    autosavedDraftPersistTask.cancel();
    persistAutosavedSessionDrafts();
    if (!ready) {
        m_draftWriter.waitForWrites();
        m_services.defaults.synchronize();
        finishTermination(false);
        return;
    }
    if (!settingsSavedOrQuitConfirmed()) {
        finishTermination(false);
        return;
    }
    isFinishingTerminationHistory = true;
    const QList<DocumentSession> captured = m_sessions;
    QPointer<MarkdownWorkspace> weak(this);
    persistHistoryCheckpoints(m_sessions, true, [weak, captured](bool succeeded) {
        if (weak)
            weak->handleTerminationHistoryResult(succeeded, captured);
    });
}

bool MarkdownWorkspace::terminationStateStillReady(const QList<DocumentSession>& capturedTabs)
{
    if (!canBeginDocumentOperation(true))
        return false;
    const bool fileTabNeedsSave = std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                                              [](const DocumentSession& s) { return s.fileURL && needsSave(s); });
    return m_sessions == capturedTabs && !terminationSaveFailed && !fileTabNeedsSave &&
           m_historyClosingDocumentIDs.isEmpty() && m_historyLoadingDocumentIDs.isEmpty() &&
           !m_isRestoringPersistentHistory;
}

void MarkdownWorkspace::handleTerminationHistoryResult(bool succeeded, const QList<DocumentSession>& capturedTabs)
{
    const bool still = m_sessions == capturedTabs;
    if (!still || !canBeginDocumentOperation(true) || terminationSaveFailed || !m_historyClosingDocumentIDs.isEmpty() ||
        !m_historyLoadingDocumentIDs.isEmpty() || m_isRestoringPersistentHistory) {
        isFinishingTerminationHistory = false;
        finishTermination(false);
        return;
    }
    isFinishingTerminationHistory = false;
    if (succeeded) {
        finishTermination(true);
        return;
    }
    auto quitAfterDrafts = [this] {
        autosavedDraftPersistTask.cancel();
        persistAutosavedSessionDrafts();
        finishTermination(settingsSavedOrQuitConfirmed());
    };
    while (true) {
        const HistoryFailureChoice choice = askHistoryFailureDecision(true, sessionsAreSafeWithoutHistory({}));
        if (!terminationStateStillReady(capturedTabs)) {
            finishTermination(false);
            return;
        }
        switch (choice) {
        case HistoryFailureChoice::retry:
            persistTerminationHistory();
            return;
        case HistoryFailureChoice::cancel:
            finishTermination(false);
            return;
        case HistoryFailureChoice::proceed:
            break;
        }
        if (sessionsAreSafeWithoutHistory({})) {
            setHistoryPersistenceNotice(
                localizedString(QStringLiteral("history.persistence.continuedWithoutCheckpoint")));
            quitAfterDrafts();
            return;
        }
        const UnsavedDraftExportResult result = exportUnsavedDrafts();
        switch (result.outcome) {
        case UnsavedDraftExportResult::Outcome::cancelled:
            continue;
        case UnsavedDraftExportResult::Outcome::failed:
            setStatusMessage(result.message);
            setHistoryPersistenceNotice(result.message);
            finishTermination(false);
            return;
        case UnsavedDraftExportResult::Outcome::exported: {
            QStringList names;
            for (const QUrl& file : result.files)
                names.append(QFileInfo(file.toLocalFile()).fileName());
            // Paths are private in the log: they name the user's folders.
            qCInfo(historyLog(), "saved %ld unsaved drafts before quit: %s", long(result.files.size()), "<private>");
            setHistoryPersistenceNotice(m_services.localization.localizedFormat(
                QStringLiteral("history.persistence.exportedDrafts"), {names.join(u'\n')}));
            if (m_sessions != capturedTabs) {
                finishTermination(false);
                return;
            }
            quitAfterDrafts();
            return;
        }
        }
    }
}

void MarkdownWorkspace::finishTermination(bool reply)
{
    if (!terminationSaveCompletion)
        return;
    hasConfirmedTerminationHistory = reply;
    std::function<void(bool)> completion = std::move(terminationSaveCompletion);
    terminationSaveCompletion = nullptr;
    terminationExpectedRevisions.clear();
    terminationSaveFailed = false;
    completion(reply);
}

void MarkdownWorkspace::handleApplicationWillTerminate()
{
    if (m_activeSessionID && !confirmEditorContent(*m_activeSessionID, true))
        return;
    autoSaveTask.cancel();
    autosavedDraftPersistTask.cancel();
    m_find->searchRefreshTask().cancel();
    editorInputIdleTask.cancel();
    setIsEditorInputActive(false);
    for (const DocumentSession& session : m_sessions) {
        if (!needsSave(session) && !session.editingState.session.pendingSave)
            trashUnusedImages(session.id);
    }
    autosavedDraftPersistTask.cancel();
    persistAutosavedSessionDrafts();
    // The quit was confirmed after the last successful write; a failure now is logged by the store and
    // has nobody left to ask. The drafts' writer may still be encoding what was typed last.
    m_draftWriter.waitForWrites();
    m_services.defaults.synchronize();
}

bool MarkdownWorkspace::persistForForcedTermination(int maximumWaitMilliseconds)
{
    // Nothing was persisted before this, unlike after a confirmed quit, so input the active editor
    // has not confirmed yet does not stop the drafts and history from being written: what the tab
    // holds is still better kept than lost.
    autoSaveTask.cancel();
    autoSaveRetryTask.cancel();
    autosavedDraftPersistTask.cancel();
    m_find->searchRefreshTask().cancel();
    editorInputIdleTask.cancel();
    setIsEditorInputActive(false);
    if (m_activeSessionID)
        confirmEditorContent(*m_activeSessionID, false);

    // Every tab, restorable at the next launch; written even when an ordinary write is running, and
    // not merged with one.
    persistHistoryCheckpoints(m_sessions, true, [](bool) {});
    writeAutosavedSessionDrafts();

    auto fileOperationsRunning = [this] {
        return documentFileIO.scheduler().pendingJobCount() > 0 ||
               std::any_of(m_sessions.cbegin(), m_sessions.cend(), [](const DocumentSession& session) {
                   return session.editingState.session.pendingSave.has_value();
               });
    };
    const QDeadlineTimer deadline(maximumWaitMilliseconds);
    while ((m_historyWritesRunning > 0 || ordinaryHistoryWriteInProgress || fileOperationsRunning()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    m_draftWriter.waitForWrites();
    return m_services.defaults.synchronize();
}

} // namespace lumaroo
