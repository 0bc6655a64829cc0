/*
 * Closes one tab, the other tabs or all of them in three stages. Each entry point first settles
 * editor input and unsaved changes with the user, then closeSessionsPersistingHistory marks the
 * tabs as closing and has their history written, and finishClosingSessions runs the entry point's
 * completion once that is done. Tabs stay in the list until the completion, so they are compared
 * with the copies taken before the write, and any difference abandons the close. The set of
 * closing identifiers is shared with the history object, and each way out of the last stage must
 * take the tabs out of it.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {

namespace {

// Returns a copy, so the result keeps showing the tab as it was even when the list changes
// afterwards.
std::optional<DocumentSession> findSession(const QList<DocumentSession>& sessions, const QUuid& id)
{
    for (const DocumentSession& session : sessions) {
        if (session.id == id)
            return session;
    }
    return std::nullopt;
}

} // namespace

void MarkdownWorkspace::closeTab(QUuid id)
{
    if (fileOperations().isFileMoveInProgress()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("file.move.pending")));
        return;
    }
    // Both editors must hand over their input before the tab is read below; a copy taken earlier
    // could lack the last typing and pass for unchanged.
    if (m_tabs->activeSessionID() && !m_editorContent->confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    if (!m_editorContent->confirmEditorContent(id, true))
        return;
    const std::optional<DocumentSession> closing = findSession(m_tabs->sessions(), id);
    if (!closing)
        return;
    if (closing->editingState.session.pendingSave) {
        m_status->setStatusMessage(localizedString(QStringLiteral("file.save.pending")));
        return;
    }
    bool discardedChanges = false;
    if (closing->isDirty()) {
        // Changes that cannot be written where the document lies are saved elsewhere, or discarded
        // after the usual question; the tab closes once its Save As has written it.
        if (unsavable::reason(saving(), *closing)) {
            switch (unsavable::askAboutUnsavableDocuments(*this, {*closing}, false)) {
            case unsavable::Choice::cancel:
                return;
            case unsavable::Choice::saveAs:
                // Registered before the Save As starts, so the mark is in place however soon the
                // write ends, and taken back when it cannot start. The close ends here in both
                // cases.
                saving().closeAfterSaveIDs().insert(id);
                if (!unsavable::startSaveAs(*this, id))
                    saving().closeAfterSaveIDs().remove(id);
                return;
            // Goes on to the usual question below, so choosing discard here does not yet throw
            // anything away.
            case unsavable::Choice::discard:
                break;
            }
        }
        if (!m_tabSteps->confirmClosingDirtySession(*closing))
            return;
        discardedChanges = true;
    }
    // Looked up again because the tab may have gone, or a move or save begun, while the questions
    // were open.
    const std::optional<DocumentSession> current = findSession(m_tabs->sessions(), id);
    if (!current)
        return;
    if (fileOperations().isFileMoveInProgress() || current->editingState.session.pendingSave) {
        m_status->setStatusMessage(localizedString(QStringLiteral("file.save.pending")));
        return;
    }
    const DocumentSession copy = *closing;
    // The completion may run after this function has returned, so it holds its own copies. It is
    // reached only through the QPointer check made when the history write reports back.
    closeSessionsPersistingHistory(
        {id}, [this, discardedChanges, id, copy] { m_tabSteps->finishClosingTab(discardedChanges, id, copy); });
}

void MarkdownWorkspace::closeOtherTabs(std::optional<QUuid> keptID)
{
    if (!canBeginDocumentOperation(true))
        return;
    const std::optional<QUuid> kept = keptID ? keptID : m_tabs->activeSessionID();
    // Without this check an identifier that matches no tab would make every tab one of the others
    // and close them all.
    if (!kept || !findSession(m_tabs->sessions(), *kept))
        return;
    QList<DocumentSession> others;
    QList<QUuid> ids;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id != *kept) {
            others.append(session);
            ids.append(session.id);
        }
    }
    if (others.isEmpty()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("status.noOtherTabs")));
        return;
    }
    // One confirmation covers the whole group, and a refusal closes none of them. With tabs A, B
    // and C and B kept, the group is A and C.
    if (!m_tabSteps->confirmClosingDirtySessions(others))
        return;
    const QUuid keptTab = *kept;
    closeSessionsPersistingHistory(ids,
                                   [this, others, keptTab] { m_tabSteps->finishClosingOtherTabs(others, keptTab); });
}

void MarkdownWorkspace::closeAllTabs()
{
    if (!canBeginDocumentOperation(true))
        return;
    if (m_tabs->sessions().isEmpty()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("status.noOpenDocument")));
        return;
    }
    const QList<DocumentSession> all = m_tabs->sessions();
    if (!m_tabSteps->confirmClosingDirtySessions(all))
        return;
    QList<QUuid> ids;
    QSet<QUuid> idSet;
    for (const DocumentSession& session : all) {
        ids.append(session.id);
        // The completion gets the identifiers agreed to here rather than reading the tab list
        // again later.
        idSet.insert(session.id);
    }
    closeSessionsPersistingHistory(ids, [this, idSet] { m_tabSteps->finishClosingAllTabs(idSet); });
}

// All refusals come before the closing marks are set, so an early return changes nothing but the
// status message and the completion is not called. The identifiers must be distinct: they are
// matched as a set, and a repeated one would make the count below fall short.
void MarkdownWorkspace::closeSessionsPersistingHistory(const QList<QUuid>& ids, std::function<void()> completion)
{
    if (history().isRestoringPersistentHistory()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.loading")));
        return;
    }
    for (const QUuid& id : ids) {
        // Stops a second close of a tab whose first close still waits for its history, which could
        // otherwise finish the same tab twice.
        if (history().historyClosingDocumentIDs().contains(id)) {
            m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.closeInProgress")));
            return;
        }
    }
    for (const QUuid& id : ids) {
        if (history().historyLoadingDocumentIDs().contains(id)) {
            m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.loading")));
            return;
        }
    }
    const QSet<QUuid> idSet(ids.cbegin(), ids.cend());
    QList<DocumentSession> collected;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (idSet.contains(session.id))
            collected.append(session);
    }
    if (fileOperations().isFileMoveInProgress()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("file.move.pending")));
        return;
    }
    for (const DocumentSession& session : collected) {
        if (session.editingState.session.pendingSave) {
            m_status->setStatusMessage(localizedString(QStringLiteral("file.save.pending")));
            return;
        }
    }
    // A tab that has left the list stops the whole close: for three identifiers and two tabs
    // found, neither of the two is closed.
    if (collected.size() < ids.size()) {
        m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.changedWhileClosing")));
        return;
    }
    // Added to the marks of other closes that may be under way, not put in their place, and set
    // before the write starts so that its callback finds them.
    QSet<QUuid> closing = history().historyClosingDocumentIDs();
    closing.unite(idSet);
    history().setHistoryClosingDocumentIDs(std::move(closing));
    if (collected.size() < 2)
        m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.closing")));
    else
        m_status->setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("history.persistence.closingMany"),
                                                                 {int(collected.size())}));
    QPointer<MarkdownWorkspace> weak(this);
    // The copies written are the same ones later compared with the live tabs, so the records
    // describe exactly what was closed. The flag is false for closing tabs; the calls that record
    // tabs staying open pass true.
    history().persistHistoryCheckpoints(collected, false,
                                        [weak, ids, collected, completion = std::move(completion)](bool succeeded) {
                                            if (weak)
                                                weak->m_tabSteps->finishClosingSessions(succeeded, ids, collected,
                                                                                        completion);
                                        });
}

bool MarkdownWorkspace::TabSteps::closingSessionsUnchanged(const QList<QUuid>& ids,
                                                           const QList<DocumentSession>& collected)
{
    for (const QUuid& id : ids) {
        if (!m_workspace.m_editorContent->confirmEditorContent(id, false))
            return false;
    }
    for (const DocumentSession& copy : collected) {
        const std::optional<DocumentSession> now = findSession(m_workspace.m_tabs->sessions(), copy.id);
        if (!now || !(*now == copy))
            return false;
    }
    return !m_workspace.fileOperations().isFileMoveInProgress() &&
           !m_workspace.history().isRestoringPersistentHistory();
}

// Takes the marks off and writes all open tabs again, since the closing tabs' records may already
// have been written as closed. Removing a mark that is already gone does nothing, so this may
// follow leaveClosing.
void MarkdownWorkspace::TabSteps::abandonClosingSessions(const QList<QUuid>& ids)
{
    QSet<QUuid> closing = m_workspace.history().historyClosingDocumentIDs();
    for (const QUuid& id : ids)
        closing.remove(id);
    m_workspace.history().setHistoryClosingDocumentIDs(std::move(closing));
    m_workspace.history().persistHistoryCheckpoints(m_workspace.m_tabs->sessions(), true);
    m_workspace.m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.changedWhileClosing")));
}

void MarkdownWorkspace::TabSteps::finishClosingSessions(bool succeeded, const QList<QUuid>& ids,
                                                        const QList<DocumentSession>& collected,
                                                        std::function<void()> completion)
{
    auto leaveClosing = [this, &ids] {
        QSet<QUuid> closing = m_workspace.history().historyClosingDocumentIDs();
        for (const QUuid& id : ids)
            closing.remove(id);
        m_workspace.history().setHistoryClosingDocumentIDs(std::move(closing));
    };
    // Comes before the write's result is looked at: even a successful write is of no use when the
    // tabs have moved on from what it recorded.
    if (!closingSessionsUnchanged(ids, collected)) {
        abandonClosingSessions(ids);
        return;
    }
    if (succeeded) {
        // The marks go before the completion runs, so they are cleared whether or not the editor
        // routes agree to the close.
        leaveClosing();
        if (m_workspace.m_editorRoutes->prepareExperimentalRoutesForDocument(ids))
            completion();
        else
            // The tabs stay open: their records, just written as closed, must bring them back again.
            m_workspace.history().persistHistoryCheckpoints(m_workspace.m_tabs->sessions(), true);
        return;
    }

    // The marks are still set while the alert is open, which keeps another close of these tabs
    // out. The tabs are checked again afterwards, because an answer applies only to the state it
    // was given for.
    const HistoryFailureChoice choice = m_workspace.askHistoryFailureDecision(false, true);
    const bool unchanged = closingSessionsUnchanged(ids, collected);
    leaveClosing();
    if (!unchanged) {
        abandonClosingSessions(ids);
        return;
    }
    switch (choice) {
    case HistoryFailureChoice::proceed:
        if (m_workspace.m_editorRoutes->prepareExperimentalRoutesForDocument(ids)) {
            completion();
            // Set after the completion, so that a status message the completion may set does not
            // replace the notice.
            const QString notice = localizedString(QStringLiteral("history.persistence.continuedWithoutCheckpoint"));
            m_workspace.history().setHistoryPersistenceNotice(notice);
            m_workspace.m_status->setStatusMessage(notice);
        } else {
            m_workspace.history().persistHistoryCheckpoints(m_workspace.m_tabs->sessions(), true);
        }
        break;
    case HistoryFailureChoice::retry:
        // Starts over with fresh copies of the tabs. It depends on leaveClosing having run, as the
        // check for a close in progress would otherwise refuse the retry.
        m_workspace.closeSessionsPersistingHistory(ids, std::move(completion));
        break;
    case HistoryFailureChoice::cancel:
        // The failed write may have left some records as closed, so the tabs that stay open are
        // recorded again.
        m_workspace.history().persistHistoryCheckpoints(m_workspace.m_tabs->sessions(), true);
        m_workspace.m_status->setStatusMessage(localizedString(QStringLiteral("history.persistence.failed")));
        break;
    }
}

} // namespace lumaroo
