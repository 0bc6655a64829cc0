/*
 * Compares a document's file on disk with the baseline snapshot its tab holds, then ends the
 * prompt, loads the disk version or raises a prompt. A check starts by handing a background read
 * to the file scheduler under a new generation number, and the outcome is dropped unless that
 * number is still the newest and the tab is still active. The conditions for checking are tested
 * before the read and again on its return, because the workspace can change in between. A prompt
 * consists of a document ID in the status, a snapshot and a token, which are set and cleared
 * together.
 */
#include "workspace/files/WorkspaceExternalChanges.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

namespace {

bool sameFile(const QUrl& a, const QUrl& b)
{
    return standardizedFileURL(a) == standardizedFileURL(b);
}

} // namespace

void WorkspaceExternalChanges::scheduleExternalChangeCheck(QUuid documentID)
{
    // The active tab is confirmed here, even when documentID names another one. The index and the
    // references below are taken only afterwards, since the callback may replace the tab list.
    if (const std::optional<QUuid> active = m_context.tabs().activeSessionID();
        active && !m_callbacks.confirmEditorContent(*active))
        return;
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return;
    const DocumentSession& tab = m_context.tabs().sessions()[*index];
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    // A tab without a baseline has nothing to compare with. A deferred check is dropped here, not
    // queued, so a later call has to ask again.
    if (!baseline || shouldDeferExternalChangeCheck(tab))
        return;

    // With check 4 still reading, this one becomes 5 and the answer of 4 no longer matches when it
    // arrives.
    const quint64 generation = raiseCheckGeneration(documentID);
    // Copied because baseline refers into the tab list, which may have been replaced by the time
    // the job runs.
    const QUrl url = baseline->url;
    const QList<QUrl> accessURLs = tab.fileAccessURLs() + QList<QUrl>{url};
    // Counted before the job is handed over: a finish that came first would find no entry, be
    // ignored and leave the count at one.
    noteReadStarted(documentID);

    // Keyed by the file and the document, so the read never overlaps a save or a move of either; the
    // outcome comes back through the event loop and is applied only while it is still the newest check.
    const MarkdownFileIO io = m_fileIO;
    // m_answers is destroyed together with this object, which nulls the pointer; the answer tests
    // it before it touches `this`.
    const QPointer<QObject> answers(&m_answers);
    io.scheduler().scheduleFileJob({url}, documentID, [this, io, accessURLs, url, answers, documentID, generation] {
        io.runFileJob<MarkdownFileSnapshot>(
            accessURLs, [&io, &url] { return io.store().readFileSnapshot(url); },
            [this, answers, documentID, generation, url](MarkdownFileOutcome<MarkdownFileSnapshot> outcome) {
                if (answers)
                    handleExternalChangeRead(documentID, generation, url, outcome);
            });
    });
}

void WorkspaceExternalChanges::handleExternalChangeRead(QUuid documentID, quint64 generation, const QUrl& url,
                                                        const MarkdownFileOutcome<MarkdownFileSnapshot>& outcome)
{
    const WorkspaceContext::Operation operation(m_context);
    // Counted before the early returns, so a stale or failed read also leaves the in-flight count
    // balanced.
    noteReadFinished(documentID);
    if (checkGeneration(documentID) != generation || m_context.tabs().activeSessionID() != documentID)
        return;
    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), documentID);
    if (!index)
        return;
    // A copy of the tab, so baseline stays valid while the calls below replace the tab list.
    const DocumentSession tab = m_context.tabs().sessions()[*index];
    const std::optional<MarkdownFileSnapshot>& baseline = tab.editingState.session.fileSnapshot;
    // The tab may have been given another file during the read; bytes from the old URL say nothing
    // about the new one.
    if (shouldDeferExternalChangeCheck(tab) || !baseline || !sameFile(baseline->url, url))
        return;
    // A file another program deleted, moved away or made unreadable is no change to act on.
    const auto* read = std::get_if<MarkdownFileSnapshot>(&outcome);
    if (!read || !sameFile(read->url, baseline->url))
        return;

    // Bytes decide, not dates: a file rewritten with the same content counts as unchanged, and a
    // prompt about an earlier difference goes away.
    if (read->data == baseline->data) {
        clearExternalChangePrompt(documentID);
        return;
    }
    // With no unsaved text and no waiting editor input there is nothing to lose, so the disk
    // version is loaded without asking.
    if (!tab.editingState.editingStateRequiresSave() && !tab.hasPendingEditorInput) {
        loadExternalVersion(*read, documentID, m_context.clock().now());
        return;
    }
    // The same change seen again keeps its prompt, and so its token.
    const std::optional<MarkdownFileSnapshot>& shown = promptSnapshot();
    if (m_context.status().externalChangePromptDocumentID() == documentID && shown && shown->data == read->data &&
        sameFile(shown->url, read->url))
        return;
    publishExternalChangePrompt(documentID, *read);
}

// Each call makes a new token, so an answer begun against the previous prompt fails
// validateExternalChangeChoice, even if the bytes are the same.
void WorkspaceExternalChanges::publishExternalChangePrompt(QUuid documentID, const MarkdownFileSnapshot& snapshot)
{
    const WorkspaceContext::Operation operation(m_context);
    m_context.status().setExternalChangePromptDocumentID(documentID);
    setPromptSnapshot(snapshot);
    setPromptToken(QUuid::createUuid());
}

// A prompt about another document is left alone, so an unchanged file in one tab cannot dismiss
// the question asked about another.
void WorkspaceExternalChanges::clearExternalChangePrompt(QUuid documentID)
{
    if (m_context.status().externalChangePromptDocumentID() != documentID)
        return;
    const WorkspaceContext::Operation operation(m_context);
    m_context.status().setExternalChangePromptDocumentID(std::nullopt);
    setPromptSnapshot(std::nullopt);
    setPromptToken(std::nullopt);
}

// Only the pending save belongs to the given tab; the other conditions hold for the whole
// workspace, so history loading for one document defers the checks of the others too.
bool WorkspaceExternalChanges::shouldDeferExternalChangeCheck(const DocumentSession& session) const
{
    const WorkspaceHistory& histories = m_components.history;
    if (histories.isRestoringPersistentHistory() || !histories.historyLoadingDocumentIDs().isEmpty() ||
        !histories.historyClosingDocumentIDs().isEmpty())
        return true;
    if (m_callbacks.hasBlockingPresentation())
        return true;
    const WorkspaceFileOperations& files = m_components.fileOperations;
    if (files.isFileMoveInProgress() || files.isFileRecoveryBusy() || files.isReauthorizingFile())
        return true;
    // While the tab's own save is pending, the file could already hold the new bytes against an
    // old baseline and look like another program's change.
    return bool(m_components.saving.terminationSaveCompletion()) ||
           session.editingState.session.pendingSave.has_value();
}

void WorkspaceExternalChanges::writeLocalVersionSnapshot(const QString& text, const QUrl& fileURL,
                                                         const QDateTime& date)
{
    // Written now, not on the store's queue: the load must not replace a text whose version is not kept yet.
    if (DocumentSnapshotStore* store = m_components.saving.documentSnapshotStore())
        store->saveSnapshotNow(text, fileURL, date);
}

} // namespace lumaroo
