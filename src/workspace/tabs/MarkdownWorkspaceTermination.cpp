#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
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
#include <QThread>

#include <atomic>
#include <memory>

namespace lumaroo {

namespace {

bool needsSave(const DocumentSession& session)
{
    return session.isDirty();
}

// A file tab the waiting quit still has to see saved: the ones the writer chose to discard for it are not.
bool fileTabNeedsSave(const QList<DocumentSession>& tabs, const QSet<QUuid>& discarded)
{
    return std::any_of(tabs.cbegin(), tabs.cend(), [&](const DocumentSession& s) {
        return s.fileURL && needsSave(s) && !discarded.contains(s.id);
    });
}

} // namespace

bool MarkdownWorkspace::canBeginDocumentOperation(bool report)
{
    auto refuse = [&](const char* key) {
        if (report)
            m_status->setStatusMessage(localizedString(QString::fromLatin1(key)));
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
        if (!m_editorContent->confirmEditorContent(id, report))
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
    drafts().persistAutosavedSessionDrafts();
    drafts().autosavedDraftWriter().waitForWrites();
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
    saving().terminationFailedSaveIDs().clear();
    saving().terminationDiscardedIDs().clear();
    saving().setTerminationSaveCompletion(std::move(reply));

    if (saves.isEmpty()) {
        m_tabSteps->persistTerminationHistory();
        return;
    }
    for (const QUuid& id : saves) {
        m_documentSaves->saveDocumentInBackground(id, true, false);
        const auto it = std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                                     [&](const DocumentSession& session) { return session.id == id; });
        if (it == m_tabs->sessions().cend() || !it->editingState.session.pendingSave)
            m_documentSaves->completeTerminationSave(id, false);
    }
}

void MarkdownWorkspace::TabSteps::persistTerminationHistory()
{
    if (!m_workspace.saving().terminationSaveDocumentIDs().isEmpty() ||
        !m_workspace.saving().terminationSaveCompletion() || m_workspace.history().isFinishingTerminationHistory())
        return;
    // A document that cannot be saved where it is would fail the quit at every attempt, with nothing
    // said about it: the writer is asked what becomes of it.
    if (m_workspace.saving().terminationSaveFailed() && unsavable::resolveAtQuit(m_workspace))
        return;
    const bool canBegin = m_workspace.canBeginDocumentOperation(true);
    bool changed = m_workspace.m_tabs->sessions().size() != m_workspace.saving().terminationExpectedRevisions().size();
    for (const DocumentSession& session : m_workspace.m_tabs->sessions()) {
        const auto it = m_workspace.saving().terminationExpectedRevisions().constFind(session.id);
        if (it == m_workspace.saving().terminationExpectedRevisions().cend() ||
            *it != session.editingState.session.history.revision())
            changed = true;
    }
    const bool ready =
        !fileTabNeedsSave(m_workspace.m_tabs->sessions(), m_workspace.saving().terminationDiscardedIDs()) && canBegin &&
        !m_workspace.saving().terminationSaveFailed() && !changed &&
        m_workspace.history().historyClosingDocumentIDs().isEmpty() &&
        m_workspace.history().historyLoadingDocumentIDs().isEmpty() &&
        !m_workspace.history().isRestoringPersistentHistory();
    m_workspace.saving().autosavedDraftPersistTask().cancel();
    m_workspace.drafts().persistAutosavedSessionDrafts();
    if (!ready) {
        m_workspace.drafts().autosavedDraftWriter().waitForWrites();
        m_workspace.m_services.defaults.synchronize();
        m_workspace.finishTermination(false);
        return;
    }
    if (!settingsSavedOrQuitConfirmed()) {
        m_workspace.finishTermination(false);
        return;
    }
    m_workspace.history().setIsFinishingTerminationHistory(true);
    const QList<DocumentSession> captured = m_workspace.m_tabs->sessions();
    QPointer<MarkdownWorkspace> weak(&m_workspace);
    m_workspace.history().persistHistoryCheckpoints(
        m_workspace.m_tabs->sessions(), true, [weak, captured](bool succeeded) {
            if (weak)
                weak->m_tabSteps->handleTerminationHistoryResult(succeeded, captured);
        });
}

bool MarkdownWorkspace::TabSteps::terminationStateStillReady(const QList<DocumentSession>& capturedTabs)
{
    if (!m_workspace.canBeginDocumentOperation(true))
        return false;
    return m_workspace.m_tabs->sessions() == capturedTabs && !m_workspace.saving().terminationSaveFailed() &&
           !fileTabNeedsSave(m_workspace.m_tabs->sessions(), m_workspace.saving().terminationDiscardedIDs()) &&
           m_workspace.history().historyClosingDocumentIDs().isEmpty() &&
           m_workspace.history().historyLoadingDocumentIDs().isEmpty() &&
           !m_workspace.history().isRestoringPersistentHistory();
}

void MarkdownWorkspace::TabSteps::handleTerminationHistoryResult(bool succeeded,
                                                                 const QList<DocumentSession>& capturedTabs)
{
    const bool still = m_workspace.m_tabs->sessions() == capturedTabs;
    if (!still || !m_workspace.canBeginDocumentOperation(true) || m_workspace.saving().terminationSaveFailed() ||
        !m_workspace.history().historyClosingDocumentIDs().isEmpty() ||
        !m_workspace.history().historyLoadingDocumentIDs().isEmpty() ||
        m_workspace.history().isRestoringPersistentHistory()) {
        m_workspace.history().setIsFinishingTerminationHistory(false);
        m_workspace.finishTermination(false);
        return;
    }
    m_workspace.history().setIsFinishingTerminationHistory(false);
    if (succeeded) {
        m_workspace.finishTermination(true);
        return;
    }
    auto quitAfterDrafts = [this] {
        m_workspace.saving().autosavedDraftPersistTask().cancel();
        m_workspace.drafts().persistAutosavedSessionDrafts();
        m_workspace.finishTermination(settingsSavedOrQuitConfirmed());
    };
    while (true) {
        const HistoryFailureChoice choice =
            m_workspace.askHistoryFailureDecision(true, m_workspace.drafts().sessionsAreSafeWithoutHistory({}));
        if (!terminationStateStillReady(capturedTabs)) {
            m_workspace.finishTermination(false);
            return;
        }
        switch (choice) {
        case HistoryFailureChoice::retry:
            persistTerminationHistory();
            return;
        case HistoryFailureChoice::cancel:
            m_workspace.finishTermination(false);
            return;
        case HistoryFailureChoice::proceed:
            break;
        }
        if (m_workspace.drafts().sessionsAreSafeWithoutHistory({})) {
            m_workspace.history().setHistoryPersistenceNotice(
                localizedString(QStringLiteral("history.persistence.continuedWithoutCheckpoint")));
            quitAfterDrafts();
            return;
        }
        const UnsavedDraftExportResult result = m_workspace.drafts().exportUnsavedDrafts();
        switch (result.outcome) {
        case UnsavedDraftExportResult::Outcome::cancelled:
            continue;
        case UnsavedDraftExportResult::Outcome::failed:
            m_workspace.m_status->setStatusMessage(result.message);
            m_workspace.history().setHistoryPersistenceNotice(result.message);
            m_workspace.finishTermination(false);
            return;
        case UnsavedDraftExportResult::Outcome::exported: {
            QStringList names;
            for (const QUrl& file : result.files)
                names.append(QFileInfo(file.toLocalFile()).fileName());
            // Paths are private in the log: they name the user's folders.
            qCInfo(historyLog(), "saved %ld unsaved drafts before quit: %s", long(result.files.size()), "<private>");
            m_workspace.history().setHistoryPersistenceNotice(m_workspace.m_services.localization.localizedFormat(
                QStringLiteral("history.persistence.exportedDrafts"), {names.join(u'\n')}));
            if (m_workspace.m_tabs->sessions() != capturedTabs) {
                m_workspace.finishTermination(false);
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
    saving().terminationFailedSaveIDs().clear();
    saving().terminationDiscardedIDs().clear();
    completion(reply);
}

void MarkdownWorkspace::handleApplicationWillTerminate()
{
    if (m_tabs->activeSessionID() && !m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    saving().autoSaveTask().cancel();
    saving().autosavedDraftPersistTask().cancel();
    m_find->searchRefreshTask().cancel();
    m_editing->editorInputIdleTask().cancel();
    m_editing->setIsEditorInputActive(false);
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (!needsSave(session) && !session.editingState.session.pendingSave)
            m_tabSteps->trashUnusedImages(session.id);
    }
    // The journal's records of the last saves are checked off on the file layer's queue; cut short by the
    // exit, they would come back at the next launch as saves that never finished.
    m_documentSaves->documentFileIO().scheduler().waitForIdle();
    saving().autosavedDraftPersistTask().cancel();
    drafts().persistAutosavedSessionDrafts();
    // The quit was confirmed after the last successful write; a failure now is logged by the store and
    // has nobody left to ask. The drafts' writer may still be encoding what was typed last.
    drafts().autosavedDraftWriter().waitForWrites();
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
    m_editing->editorInputIdleTask().cancel();
    m_editing->setIsEditorInputActive(false);
    if (m_tabs->activeSessionID())
        m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), false);

    // The drafts first: they alone keep the text of every unsaved tab, and are in the store before anything
    // else is waited for.
    drafts().writeAutosavedSessionDrafts();
    // Every tab, restorable at the next launch; written even when an ordinary write is running, and
    // not merged with one.
    history().persistHistoryCheckpoints(m_tabs->sessions(), true, [](bool) {});
    drafts().autosavedDraftWriter().waitForWrites();
    const bool stored = m_services.defaults.synchronize();

    // The history queue is waited for by a mark placed behind its writes, without turning the event loop: its
    // results would bring the derived state of a large document, the outline and the editors' layout along,
    // each far longer than the wait may last. A save still running needs no wait: the drafts hold its tab's
    // text, and a write cut short is safe as after a crash.
    const auto historyWritten = std::make_shared<std::atomic<bool>>(false);
    history().historyPersistenceQueue().async([historyWritten] { *historyWritten = true; });
    const QDeadlineTimer deadline(maximumWaitMilliseconds);
    while (!*historyWritten && !deadline.hasExpired())
        QThread::msleep(5);
    return stored;
}

} // namespace lumaroo
