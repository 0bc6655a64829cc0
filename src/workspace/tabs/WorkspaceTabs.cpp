/*
 * Holds the tab list and the active tab's id and derives the titles and the check for an untouched
 * sample from them. A write through the setters stores first and calls its upkeep callback
 * afterwards, so the callback already finds the new state. Whatever needs the active document goes
 * through activeSessionIndex, which falls back to the first tab when the id names none.
 */
#include "workspace/tabs/WorkspaceTabs.h"

#include "platform/app/BuildSettings.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"

#include <QFileInfo>

#include <algorithm>

namespace lumaroo {

// The active id stays as it is even when its tab is missing from the new list; activeSessionIndex
// then answers with the first tab.
void WorkspaceTabs::setSessions(QList<DocumentSession> sessions)
{
    storeSessions(std::move(sessions));
    if (m_upkeep.sessionsStored)
        m_upkeep.sessionsStored();
}

void WorkspaceTabs::setActiveSessionID(std::optional<QUuid> id)
{
    const bool changed = storeActiveSessionID(id);
    // Called after an unchanged id too; the flag lets the callback tell the two apart.
    if (m_upkeep.activeSessionStored)
        m_upkeep.activeSessionStored(changed);
}

bool WorkspaceTabs::storeActiveSessionID(std::optional<QUuid> id)
{
    // Compares the stored ids, not the tabs they lead to: going from no id to the first tab's id
    // counts as a change, although activeSessionIndex is 0 both times.
    const bool changed = id != m_activeSessionID;
    m_activeSessionID = id;
    return changed;
}

std::optional<qsizetype> WorkspaceTabs::activeSessionIndex() const
{
    if (m_activeSessionID) {
        for (qsizetype i = 0; i < m_sessions.size(); ++i) {
            if (m_sessions[i].id == *m_activeSessionID)
                return i;
        }
    }
    if (!m_sessions.isEmpty())
        return 0;
    return std::nullopt;
}

DocumentSession WorkspaceTabs::activeSession() const
{
    if (const std::optional<qsizetype> index = activeSessionIndex())
        return m_sessions[*index];
    return DocumentSession(QString());
}

bool WorkspaceTabs::isOpenDocumentIdentifier(QUuid documentID) const
{
    return std::any_of(m_sessions.cbegin(), m_sessions.cend(),
                       [&documentID](const DocumentSession& session) { return session.id == documentID; });
}

QList<QUrl> WorkspaceTabs::fileAccessURLs(QUuid documentID) const
{
    for (const DocumentSession& session : m_sessions) {
        if (session.id == documentID)
            return session.fileAccessURLs();
    }
    return {};
}

QString WorkspaceTabs::tabTitle(const DocumentSession& session) const
{
    if (session.fileURL) {
        // The name without its extension; a name that is all extension (".md", ".notes") stays whole, or
        // the tab would have no title at all.
        const QString name = QFileInfo(session.fileURL->path()).fileName();
        // Only the last extension goes: "notes.tar.md" becomes "notes.tar". A name without a dot
        // gives -1 and stays whole.
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.left(dot) : name;
    }
    if (session.recoveryDisplayName)
        return m_localization.localizedFormat(QStringLiteral("file.recovery.title"), {*session.recoveryDisplayName});
    return localizedString(QStringLiteral("document.untitled"));
}

QString WorkspaceTabs::activeDocumentTitle() const
{
    if (m_sessions.isEmpty())
        return localizedString(QStringLiteral("document.noOpen.title"));
    return tabTitle(activeSession());
}

QString WorkspaceTabs::windowTitle() const
{
    if (m_sessions.isEmpty() || !activeSessionIndex())
        return BuildSettings::applicationName;
    const DocumentSession session = activeSession();
    const bool unsaved = session.isDirty();
    return activeDocumentTitle() + (unsaved ? QStringLiteral(" *") : QString());
}

bool WorkspaceTabs::isUntouchedInitialSampleDocument(const DocumentSession& session, const QString& text) const
{
    // With no sample id stored, the comparison fails for every tab.
    if (initialSampleDocumentID() != session.id)
        return false;
    const MarkdownEditingSession& editing = session.editingState.session;
    if (session.fileURL || editing.fileSnapshot)
        return false;
    if (session.isDirty())
        return false;
    const DocumentTransactionHistory& history = editing.history;
    // Undo and redo groups are counted only while the history is open; a closed one is judged by
    // its revision alone.
    if (history.revision() != 0 ||
        (!history.isClosed() && (history.undoGroups().count() > 0 || history.redoGroups().count() > 0)))
        return false;
    if (editing.pendingSave || editing.needsDiskReconciliation)
        return false;
    if (text != initialSampleDocument())
        return false;
    // A byte-order mark is something the user's file brought in; such a tab is not the sample.
    return editing.buffer.snapshot().snapshotRawData() == text.toUtf8();
}

} // namespace lumaroo
