/*
 * Decides which tabs hold text that exists nowhere but in the workspace. An untitled tab counts as
 * a draft when its text is more than blank or sample text, and a file tab is judged against the
 * snapshot of its file. canQuitBySavingDrafts joins the two tests: the drafts are set aside, and
 * the remaining tabs must need nothing further.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// The sample text of earlier versions; a tab still holding exactly it has nothing worth keeping.
bool MarkdownWorkspace::sessionHasDraftContent(const DocumentSession& session, const QString& text) const
{
    // The bare heading needs a test of its own, because trimming "# \n\n" leaves "#", which is not
    // empty.
    return !text.trimmed().isEmpty() && text != demoDocumentText() &&
           !isUntouchedInitialSampleDocument(session, text) && text != QStringLiteral("# \n\n");
}

QList<DocumentSession> MarkdownWorkspace::unsavedDraftSessions() const
{
    QList<DocumentSession> drafts;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (!session.fileURL && !session.editingState.session.pendingSave &&
            sessionHasDraftContent(session, session.text()))
            drafts.append(session);
    }
    return drafts;
}

bool MarkdownWorkspace::sessionsAreSafeWithoutHistory(const QSet<QUuid>& excluding) const
{
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (excluding.contains(session.id))
            continue;
        const MarkdownEditingSession& editing = session.editingState.session;
        if (session.isDirty())
            return false;
        if (editing.pendingSave || editing.needsDiskReconciliation)
            return false;
        if (!session.fileURL) {
            if (sessionHasDraftContent(session, session.text()))
                return false;
            continue;
        }
        // The buffer is compared with the snapshot held in memory; the disk is not read here. A
        // missing snapshot, or one taken from another URL, counts as a no.
        if (!editing.fileSnapshot ||
            standardizedFileURL(editing.fileSnapshot->url) != standardizedFileURL(*session.fileURL) ||
            !editing.buffer.snapshot().bufferEqualsData(editing.fileSnapshot->data))
            return false;
    }
    return true;
}

bool MarkdownWorkspace::canQuitBySavingDrafts() const
{
    const QList<DocumentSession> drafts = unsavedDraftSessions();
    // With no drafts there is nothing to save, so saving drafts cannot be what makes quitting
    // possible.
    if (drafts.isEmpty())
        return false;
    QSet<QUuid> ids;
    for (const DocumentSession& draft : drafts)
        ids.insert(draft.id);
    return sessionsAreSafeWithoutHistory(ids);
}

} // namespace lumaroo
