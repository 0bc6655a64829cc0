/*
 * Asks before tabs with unsaved edits are closed, then carries out the closing. The confirm
 * methods only answer yes or no: they note the text of the tabs, run an alert, and agree only if
 * the editor's state and that text are unchanged afterwards. The finish methods take tabs out of
 * the session list, drop what other parts of the workspace keep under their ids, and choose a new
 * active tab if the old one was closed. Saving and refreshing come after that, through
 * persistClosedTabs, so that they work from the new list.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

namespace {

bool isDirty(const DocumentSession& session)
{
    return session.isDirty();
}

} // namespace

// The text is noted before the alert and compared after it, since the user agrees to lose only
// what was there when asked. If the editor has no text for the id beforehand, the session's own
// text stands in; afterwards a missing text counts as a no.
bool MarkdownWorkspace::TabSteps::confirmClosingDirtySession(const DocumentSession& session)
{
    const ContentActionOrigin origin = m_workspace.m_formattedEdits->captureContentActionOrigin();
    const QString text = m_workspace.m_editorContent->documentText(session.id).value_or(session.text());
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("alert.closeDirty.title"));
    alert.informativeText = m_workspace.m_services.localization.localizedFormat(
        QStringLiteral("alert.closeDirty.message"), {m_workspace.m_tabs->tabTitle(session)});
    alert.buttons = {localizedString(QStringLiteral("alert.closeDirty.close")),
                     localizedString(QStringLiteral("alert.closeDirty.cancel"))};
    // Button 0 is the close button, so the order of the list above decides what this test means.
    // Any other result keeps the tab.
    if (m_workspace.m_services.dialogs.runAlert(alert) != 0)
        return false;
    // The editor's content is confirmed before the text is read again, so the comparison below
    // sees the text as it stands after that step.
    if (!m_workspace.m_formattedEdits->verifyContentActionOrigin(origin) ||
        !m_workspace.m_editorContent->confirmEditorContent(session.id, true))
        return false;
    const std::optional<QString> now = m_workspace.m_editorContent->documentText(session.id);
    return now && *now == text;
}

// Takes the tabs about to close, clean ones included. With no dirty tab it agrees without an
// alert, with one it leaves the question to confirmClosingDirtySession, and with more it asks once
// for the group: three dirty tabs among five give a single alert with the number 3.
bool MarkdownWorkspace::TabSteps::confirmClosingDirtySessions(const QList<DocumentSession>& sessions)
{
    if (!m_workspace.canBeginDocumentOperation(true))
        return false;
    const ContentActionOrigin origin = m_workspace.m_formattedEdits->captureContentActionOrigin();
    QList<std::pair<QUuid, QString>> captured;
    QList<DocumentSession> dirty;
    for (const DocumentSession& session : sessions) {
        // Clean tabs are noted too. One that is edited while the alert is up was not part of the
        // question, and the comparison at the end then refuses the close.
        captured.append({session.id, m_workspace.m_editorContent->documentText(session.id).value_or(session.text())});
        if (isDirty(session))
            dirty.append(session);
    }
    if (dirty.isEmpty())
        return true;
    if (dirty.size() == 1) {
        if (!confirmClosingDirtySession(dirty.first()))
            return false;
    } else {
        Dialogs::Alert alert;
        alert.style = Dialogs::AlertStyle::warning;
        alert.message = localizedString(QStringLiteral("alert.closeDirtyMultiple.title"));
        alert.informativeText = m_workspace.m_services.localization.localizedFormat(
            QStringLiteral("alert.closeDirtyMultiple.message"), {int(dirty.size())});
        alert.buttons = {localizedString(QStringLiteral("alert.closeDirtyMultiple.close")),
                         localizedString(QStringLiteral("alert.closeDirty.cancel"))};
        if (m_workspace.m_services.dialogs.runAlert(alert) != 0)
            return false;
    }
    // Both conditions may have changed while an alert was up, so they are tested again before the
    // answer counts.
    if (!m_workspace.m_formattedEdits->verifyContentActionOrigin(origin) ||
        !m_workspace.canBeginDocumentOperation(true))
        return false;
    // One changed or missing text refuses the whole group; the answer covers all the tabs or none.
    for (const auto& [id, text] : captured) {
        const std::optional<QString> now = m_workspace.m_editorContent->documentText(id);
        if (!now || *now != text)
            return false;
    }
    return true;
}

void MarkdownWorkspace::TabSteps::finishClosingTab(bool discardedChanges, QUuid id, const DocumentSession& closed)
{
    if (!discardedChanges)
        trashUnusedImages(id);
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_workspace.m_tabs->sessions().size(); ++i) {
        if (m_workspace.m_tabs->sessions()[i].id == id) {
            index = i;
            break;
        }
    }
    // An id that is no longer open ends the method before the list, the active tab or the status
    // is touched.
    if (index < 0)
        return;
    // Read before the list is replaced, so the answer does not depend on what setSessions does
    // with the active id.
    const bool wasActive = m_workspace.m_tabs->activeSessionID() == id;
    QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
    sessions.removeAt(index);
    m_workspace.m_tabs->setSessions(std::move(sessions));
    m_workspace.saving().historicalAssetDirectoryNames().remove(id);
    m_workspace.m_assets->forgetAssetBaseline(id);
    // Closing a background tab leaves the active one alone. When the last tab goes, the active id
    // is cleared so that it does not name a closed tab.
    if (!m_workspace.m_tabs->sessions().isEmpty() && wasActive) {
        // The tab that moves into the closed one's place becomes active, or the new last tab if
        // there is none. With tabs A, B, C, closing B gives min(1, 1), which is C; closing C gives
        // min(1, 2), which is B.
        m_workspace.m_tabs->setActiveSessionID(
            m_workspace.m_tabs->sessions()[std::min(m_workspace.m_tabs->sessions().size() - 1, index)].id);
        m_workspace.selectProjectForActiveDocument();
    } else if (m_workspace.m_tabs->sessions().isEmpty()) {
        m_workspace.m_tabs->setActiveSessionID(std::nullopt);
    }
    persistClosedTabs();
    m_workspace.m_status->setStatusMessage(m_workspace.m_services.localization.localizedFormat(
        QStringLiteral("status.closedTab"), {m_workspace.m_tabs->tabTitle(closed)}));
}

void MarkdownWorkspace::TabSteps::finishClosingOtherTabs(const QList<DocumentSession>& closed, QUuid keptID)
{
    QSet<QUuid> ids;
    for (const DocumentSession& session : closed) {
        if (!isDirty(session))
            trashUnusedImages(session.id);
        ids.insert(session.id);
    }
    QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
    // Removal goes by id, so a tab that is not in the closed list stays open even if it is not the
    // kept one.
    sessions.removeIf([&](const DocumentSession& session) { return ids.contains(session.id); });
    m_workspace.m_tabs->setSessions(std::move(sessions));
    for (const QUuid& id : ids) {
        m_workspace.saving().historicalAssetDirectoryNames().remove(id);
        m_workspace.m_assets->forgetAssetBaseline(id);
    }
    // The kept tab takes over only if the active one was closed; an active tab that survived stays
    // active.
    if (m_workspace.m_tabs->activeSessionID() && ids.contains(*m_workspace.m_tabs->activeSessionID()))
        m_workspace.m_tabs->setActiveSessionID(keptID);
    m_workspace.selectProjectForActiveDocument();
    persistClosedTabs();
    m_workspace.m_status->setStatusMessage(m_workspace.m_services.localization.localizedFormat(
        QStringLiteral("status.closedOtherTabs"), {int(closed.size())}));
}

void MarkdownWorkspace::TabSteps::finishClosingAllTabs(const QSet<QUuid>& ids)
{
    for (const DocumentSession& session : m_workspace.m_tabs->sessions()) {
        if (!isDirty(session))
            trashUnusedImages(session.id);
    }
    QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
    sessions.removeIf([&](const DocumentSession& session) { return ids.contains(session.id); });
    m_workspace.m_tabs->setSessions(std::move(sessions));
    // restoreOpenSessions fills these two at launch. They are emptied here so that files still
    // waiting from the last run do not outlive a request to close everything.
    m_workspace.launchRestore().pendingStartupBookmarks().clear();
    m_workspace.launchRestore().startupPreferredActivePath().reset();
    for (const QUuid& id : ids) {
        m_workspace.saving().historicalAssetDirectoryNames().remove(id);
        m_workspace.m_assets->forgetAssetBaseline(id);
    }
    // Tabs whose ids are not in the set survive, so the list may not be empty here. The first
    // survivor then becomes active, and only an empty list clears the active id.
    if (m_workspace.m_tabs->activeSessionID() && ids.contains(*m_workspace.m_tabs->activeSessionID())) {
        if (m_workspace.m_tabs->sessions().isEmpty())
            m_workspace.m_tabs->setActiveSessionID(std::nullopt);
        else
            m_workspace.m_tabs->setActiveSessionID(m_workspace.m_tabs->sessions().first().id);
    }
    persistClosedTabs();
    m_workspace.m_status->setStatusMessage(
        m_workspace.m_services.localization.localizedFormat(QStringLiteral("status.closedAllTabs"), {int(ids.size())}));
}

// Shared last step of the three finish methods. It takes no arguments and works from the workspace
// as it stands, so the session list and the active id must be final before it is called.
void MarkdownWorkspace::TabSteps::persistClosedTabs()
{
    m_workspace.m_sessionPersistence->persistOpenSessionsTimed();
    m_workspace.drafts().scheduleAutosavedDraftPersist();
    m_workspace.m_find->refreshSearchMatches(false);
    m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
}

void MarkdownWorkspace::TabSteps::trashUnusedImages(QUuid)
{
    // History records may still name a closed document's images, and restoring one of them must find
    // its pictures where they were; so nothing is ever moved while history can retain assets, which
    // is always.
    if (m_workspace.history().historyMayRetainAssets())
        return;
}

} // namespace lumaroo
