/*
 * Captures the tabs whose text would otherwise be lost, hands them to a background-capable writer
 * as autosaved drafts, and reads the stored drafts back. A scheduled persist runs history
 * checkpoints first, then walks the tabs and gives the captures to the writer in one list. Loading
 * goes through the same writer, waiting for its pending work before it reads the shared defaults
 * key. The same test for worthwhile text in an untitled tab also serves the quit checks, which
 * decide whether saving the drafts leaves nothing else at risk.
 */
#include "workspace/files/WorkspaceDrafts.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/DelayedTask.h"
#include "platform/time/Clock.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

namespace lumaroo {

WorkspaceDrafts::WorkspaceDrafts(const WorkspaceContext& context, UserDefaults& defaults,
                                 AutosavedDraftWriter::Thread writing, DelayedTask& persistTask, Components components,
                                 Callbacks callbacks)
    : m_context(context), m_defaults(defaults), m_persistTask(persistTask), m_components(components),
      m_callbacks(std::move(callbacks)),
      m_draftWriter(defaults, autosavedSessionDraftsKey, unreadableAutosavedSessionDraftsKey, writing)
{
}

void WorkspaceDrafts::scheduleAutosavedDraftPersist()
{
    // The task gets a maximum wait besides the delay, so that a run of edits, each scheduling
    // again, can't put the persist off without end.
    m_persistTask.startBounded(autosavedDraftPersistDelay, autosavedDraftPersistMaximumWait,
                               [this] { persistAutosavedSessionDrafts(); });
}

void WorkspaceDrafts::persistAutosavedSessionDrafts()
{
    // Each draft records its session's history key and revision, so the checkpoints go ahead of
    // the drafts that refer to them.
    m_components.history.persistHistoryCheckpoints(m_context.tabs().sessions(), true);
    // The clock is read after the checkpoints, so the trace times only the capture and hand-over
    // of drafts.
    const QDateTime start = m_context.clock().now();
    writeAutosavedSessionDrafts();
    PerformanceTrace(m_defaults, m_context.clock()).log(start, QStringLiteral("persistAutosavedSessionDrafts"), 0.03);
}

std::optional<AutosavedSessionDraft> WorkspaceDrafts::makeAutosavedSessionDraft(const DocumentSession& session) const
{
    const std::optional<AutosavedDraftCapture> capture = captureAutosavedSessionDraft(session);
    if (!capture)
        return std::nullopt;
    return capture->materialized();
}

std::optional<AutosavedDraftCapture> WorkspaceDrafts::captureAutosavedSessionDraft(const DocumentSession& session) const
{
    const MarkdownWorkspaceEditingState& state = session.editingState;
    const bool dirty = session.isDirty();
    // A tab with a file needs a draft only while dirty, since its clean text is on disk. An
    // untitled tab needs one for any real content too: a clean untitled tab holding "Notes" is
    // captured, a clean file tab holding the same is not.
    if (session.fileURL ? !dirty : !(dirty || sessionHasDraftContent(session, session.text())))
        return std::nullopt;

    const MarkdownDocumentBuffer& buffer = state.session.buffer;
    AutosavedDraftCapture capture;
    capture.buffer = buffer.snapshot();
    AutosavedSessionDraft& draft = capture.draft;
    draft.text = state.materializedText;
    draft.cursorLine = session.cursorLine;
    draft.cursorColumn = session.cursorColumn;
    draft.selectedLocation = session.selectedTextRange.location;
    draft.selectedLength = session.selectedTextRange.length;
    draft.updatedAt = m_context.clock().now();
    draft.recoveryRequestID = session.recoveryRequestID;
    // A name carried over from a recovery wins over the current file's name, and the source URL
    // below follows the same order. An untitled tab with neither leaves both unset.
    if (session.recoveryDisplayName)
        draft.recoveryDisplayName = session.recoveryDisplayName;
    else if (session.fileURL)
        draft.recoveryDisplayName = QFileInfo(session.fileURL->path()).fileName();
    if (session.recoverySourceURL)
        draft.recoverySourceURL = session.recoverySourceURL;
    else if (session.fileURL)
        draft.recoverySourceURL = standardizedFileURL(*session.fileURL);
    draft.hasUTF8BOM = buffer.bomLength() != 0;
    draft.fallbackLineEnding =
        QString::fromLatin1(MarkdownDocumentBuffer::lineEndingBytes(buffer.fallbackLineEnding()));
    draft.historyPersistenceID = session.persistenceKey();
    draft.historyRevision = state.session.history.revision();
    return capture;
}

void WorkspaceDrafts::writeAutosavedSessionDrafts()
{
    // Only values that share the text and the rope leave the main thread; the bytes, the encoding and
    // the store's checks are the writer's.
    QList<AutosavedDraftCapture> drafts;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (std::optional<AutosavedDraftCapture> draft = captureAutosavedSessionDraft(session))
            drafts.append(std::move(*draft));
    }
    // The list is handed over even when empty, so the writer also learns that no tab has a draft
    // left.
    m_draftWriter.write(std::move(drafts));
}

QList<AutosavedSessionDraft> WorkspaceDrafts::loadAutosavedSessionDrafts() const
{
    // Without this wait, a read just after a write could return the older list.
    m_draftWriter.waitForWrites();
    const std::optional<QByteArray> stored = m_defaults.data(autosavedSessionDraftsKey);
    if (!stored)
        return {};
    return decodeAutosavedSessionDrafts(*stored).drafts;
}

// A tab still holding the welcome sample, of this version or an earlier one, has nothing worth keeping.
bool WorkspaceDrafts::sessionHasDraftContent(const DocumentSession& session, const QString& text) const
{
    // Only the first test trims. The bare heading must match exactly, so "# " with a single line
    // break is not caught by that last comparison.
    return !text.trimmed().isEmpty() && !m_callbacks.isUntouchedSampleText(session, text) &&
           text != QStringLiteral("# \n\n");
}

QList<DocumentSession> WorkspaceDrafts::unsavedDraftSessions() const
{
    QList<DocumentSession> drafts;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        // An untitled tab with a save pending is left out here, and so is not excused in the quit
        // check below, which refuses because of that save.
        if (!session.fileURL && !session.editingState.session.pendingSave &&
            sessionHasDraftContent(session, session.text()))
            drafts.append(session);
    }
    return drafts;
}

// One tab that fails a check decides the answer. Excluded tabs are skipped before any check, so
// the caller must have another way to keep their text.
bool WorkspaceDrafts::sessionsAreSafeWithoutHistory(const QSet<QUuid>& excluding) const
{
    for (const DocumentSession& session : m_context.tabs().sessions()) {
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
        // Not being dirty isn't enough for a file tab: its snapshot must exist, belong to the same
        // file and match the buffer byte for byte.
        if (!editing.fileSnapshot ||
            standardizedFileURL(editing.fileSnapshot->url) != standardizedFileURL(*session.fileURL) ||
            !editing.buffer.snapshot().bufferEqualsData(editing.fileSnapshot->data))
            return false;
    }
    return true;
}

// With no drafts the answer is false, even if each tab is clean. An untitled "Notes" beside an
// unchanged file tab gives true; editing that file makes it false, because only the drafts are
// excluded.
bool WorkspaceDrafts::canQuitBySavingDrafts() const
{
    const QList<DocumentSession> drafts = unsavedDraftSessions();
    if (drafts.isEmpty())
        return false;
    QSet<QUuid> ids;
    for (const DocumentSession& draft : drafts)
        ids.insert(draft.id);
    return sessionsAreSafeWithoutHistory(ids);
}

} // namespace lumaroo
