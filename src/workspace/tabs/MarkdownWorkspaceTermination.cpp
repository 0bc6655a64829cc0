#include "workspace/core/MarkdownWorkspace.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/HistoryLog.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>

namespace lumaroo {

namespace {

bool needsSave(const DocumentSession& session)
{
    return session.isDirty();
}

} // namespace

bool MarkdownWorkspace::canBeginDocumentOperation(bool report)
{
    auto refuse = [&](const char* key) {
        if (report)
            setStatusMessage(localizedString(QString::fromLatin1(key)));
        return false;
    };
    if (fileOperations().isFileMoveInProgress())
        return refuse("file.move.pending");
    if (fileOperations().isFileRecoveryBusy())
        return refuse("file.recovery.error.busy");
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.editingState.session.pendingSave)
            return refuse("file.save.pending");
    }
    if (!m_editorContentBoundary.detachedInput().isEmpty())
        return refuse("editor.content.unconfirmed");
    QList<QUuid> ids;
    for (const DocumentSession& session : m_tabs->sessions())
        ids.append(session.id);
    for (const QUuid& id : ids) {
        if (!confirmEditorContent(id, report))
            return false;
    }
    return true;
}

void MarkdownWorkspace::handleApplicationShouldTerminate(std::function<void(bool)> reply)
{
    if (saving().terminationSaveCompletion() || !canBeginDocumentOperation(true)) {
        reply(false);
        return;
    }
    saving().autoSaveTask().cancel();
    saving().autosavedDraftPersistTask().cancel();
    persistAutosavedSessionDrafts();
    m_draftWriter.waitForWrites();
    m_services.defaults.synchronize();

    saving().terminationExpectedRevisions().clear();
    QList<QUuid> saves;
    for (const DocumentSession& session : m_tabs->sessions()) {
        saving().terminationExpectedRevisions().insert(session.id, session.editingState.session.history.revision());
        if (session.fileURL && needsSave(session))
            saves.append(session.id);
    }
    saving().terminationSaveDocumentIDs() = QSet<QUuid>(saves.cbegin(), saves.cend());
    saving().setTerminationSaveFailed(false);
    saving().setTerminationSaveCompletion(std::move(reply));

    if (saves.isEmpty()) {
        persistTerminationHistory();
        return;
    }
    for (const QUuid& id : saves) {
        saveDocumentInBackground(id, true, false);
        const auto it = std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                                     [&](const DocumentSession& session) { return session.id == id; });
        if (it == m_tabs->sessions().cend() || !it->editingState.session.pendingSave)
            completeTerminationSave(id, false);
    }
}

void MarkdownWorkspace::completeTerminationSave(QUuid documentID, bool succeeded)
{
    if (!saving().terminationSaveCompletion())
        return;
    if (!saving().terminationSaveDocumentIDs().remove(documentID))
        return;
    if (!succeeded)
        saving().setTerminationSaveFailed(true);
    persistTerminationHistory();
}

void MarkdownWorkspace::persistTerminationHistory()
{
    if (!saving().terminationSaveDocumentIDs().isEmpty() || !saving().terminationSaveCompletion() ||
        history().isFinishingTerminationHistory())
        return;
    const bool canBegin = canBeginDocumentOperation(true);
    bool changed = m_tabs->sessions().size() != saving().terminationExpectedRevisions().size();
    for (const DocumentSession& session : m_tabs->sessions()) {
        const auto it = saving().terminationExpectedRevisions().constFind(session.id);
        if (it == saving().terminationExpectedRevisions().cend() ||
            *it != session.editingState.session.history.revision())
            changed = true;
    }
    const bool fileTabNeedsSave = std::any_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                                              [](const DocumentSession& s) { return s.fileURL && needsSave(s); });
    const bool ready = !fileTabNeedsSave && canBegin && !saving().terminationSaveFailed() && !changed &&
                       history().historyClosingDocumentIDs().isEmpty() && history().historyLoadingDocumentIDs().isEmpty() &&
                       !history().isRestoringPersistentHistory();
    saving().autosavedDraftPersistTask().cancel();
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
    history().setIsFinishingTerminationHistory(true);
    const QList<DocumentSession> captured = m_tabs->sessions();
    QPointer<MarkdownWorkspace> weak(this);
    persistHistoryCheckpoints(m_tabs->sessions(), true, [weak, captured](bool succeeded) {
        if (weak)
            weak->handleTerminationHistoryResult(succeeded, captured);
    });
}

bool MarkdownWorkspace::terminationStateStillReady(const QList<DocumentSession>& capturedTabs)
{
    if (!canBeginDocumentOperation(true))
        return false;
    const bool fileTabNeedsSave = std::any_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                                              [](const DocumentSession& s) { return s.fileURL && needsSave(s); });
    return m_tabs->sessions() == capturedTabs && !saving().terminationSaveFailed() && !fileTabNeedsSave &&
           history().historyClosingDocumentIDs().isEmpty() && history().historyLoadingDocumentIDs().isEmpty() &&
           !history().isRestoringPersistentHistory();
}

void MarkdownWorkspace::handleTerminationHistoryResult(bool succeeded, const QList<DocumentSession>& capturedTabs)
{
    const bool still = m_tabs->sessions() == capturedTabs;
    if (!still || !canBeginDocumentOperation(true) || saving().terminationSaveFailed() ||
        !history().historyClosingDocumentIDs().isEmpty() || !history().historyLoadingDocumentIDs().isEmpty() ||
        history().isRestoringPersistentHistory()) {
        history().setIsFinishingTerminationHistory(false);
        finishTermination(false);
        return;
    }
    history().setIsFinishingTerminationHistory(false);
    if (succeeded) {
        finishTermination(true);
        return;
    }
    auto quitAfterDrafts = [this] {
        saving().autosavedDraftPersistTask().cancel();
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
            history().setHistoryPersistenceNotice(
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
            history().setHistoryPersistenceNotice(result.message);
            finishTermination(false);
            return;
        case UnsavedDraftExportResult::Outcome::exported: {
            QStringList names;
            for (const QUrl& file : result.files)
                names.append(QFileInfo(file.toLocalFile()).fileName());
            // Paths are private in the log: they name the user's folders.
            qCInfo(historyLog(), "saved %ld unsaved drafts before quit: %s", long(result.files.size()), "<private>");
            history().setHistoryPersistenceNotice(m_services.localization.localizedFormat(
                QStringLiteral("history.persistence.exportedDrafts"), {names.join(u'\n')}));
            if (m_tabs->sessions() != capturedTabs) {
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
    if (!saving().terminationSaveCompletion())
        return;
    history().setHasConfirmedTerminationHistory(reply);
    std::function<void(bool)> completion = saving().takeTerminationSaveCompletion();
    saving().terminationExpectedRevisions().clear();
    saving().setTerminationSaveFailed(false);
    completion(reply);
}

void MarkdownWorkspace::handleApplicationWillTerminate()
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    saving().autoSaveTask().cancel();
    saving().autosavedDraftPersistTask().cancel();
    m_find->searchRefreshTask().cancel();
    editorInputIdleTask.cancel();
    setIsEditorInputActive(false);
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (!needsSave(session) && !session.editingState.session.pendingSave)
            trashUnusedImages(session.id);
    }
    saving().autosavedDraftPersistTask().cancel();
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
    saving().autoSaveTask().cancel();
    saving().autoSaveRetryTask().cancel();
    saving().autosavedDraftPersistTask().cancel();
    m_find->searchRefreshTask().cancel();
    editorInputIdleTask.cancel();
    setIsEditorInputActive(false);
    if (m_tabs->activeSessionID())
        confirmEditorContent(*m_tabs->activeSessionID(), false);

    // Every tab, restorable at the next launch; written even when an ordinary write is running, and
    // not merged with one.
    persistHistoryCheckpoints(m_tabs->sessions(), true, [](bool) {});
    writeAutosavedSessionDrafts();

    auto fileOperationsRunning = [this] {
        return documentFileIO.scheduler().pendingJobCount() > 0 ||
               std::any_of(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(), [](const DocumentSession& session) {
                   return session.editingState.session.pendingSave.has_value();
               });
    };
    const QDeadlineTimer deadline(maximumWaitMilliseconds);
    while ((history().historyWritesRunning() > 0 || history().ordinaryHistoryWriteInProgress() ||
            fileOperationsRunning()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    m_draftWriter.waitForWrites();
    return m_services.defaults.synchronize();
}

} // namespace lumaroo
