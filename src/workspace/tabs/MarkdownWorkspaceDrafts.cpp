/*
 * Turns open tabs into autosaved drafts and reads stored drafts back. A capture takes the buffer
 * snapshot and the tab's details, and the draft writer turns it into stored data away from the
 * main thread. Loading waits for that writer first, so drafts already handed over are not missed.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/time/Clock.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

namespace lumaroo {

void MarkdownWorkspace::persistAutosavedSessionDrafts()
{
    // The checkpoints come before the clock is read, so the trace times only the capture and
    // handing over of drafts.
    history().persistHistoryCheckpoints(m_tabs->sessions(), true);
    const QDateTime start = m_services.clock.now();
    writeAutosavedSessionDrafts();
    PerformanceTrace(m_services.defaults, m_services.clock)
        .log(start, QStringLiteral("persistAutosavedSessionDrafts"), 0.03);
}

std::optional<AutosavedSessionDraft> MarkdownWorkspace::makeAutosavedSessionDraft(const DocumentSession& session) const
{
    const std::optional<AutosavedDraftCapture> capture = captureAutosavedSessionDraft(session);
    if (!capture)
        return std::nullopt;
    // Unlike the writer's route, this builds the complete draft on the calling thread.
    return capture->materialized();
}

std::optional<AutosavedDraftCapture>
MarkdownWorkspace::captureAutosavedSessionDraft(const DocumentSession& session) const
{
    const MarkdownWorkspaceEditingState& state = session.editingState;
    const bool dirty = session.isDirty();
    // A file tab needs a draft only while it is dirty, since otherwise its file has the text. An
    // untitled tab has no file to fall back on, so real content is enough even when it is not
    // dirty.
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
    draft.updatedAt = m_services.clock.now();
    draft.recoveryRequestID = session.recoveryRequestID;
    // A name kept from an earlier recovery wins over the file's own, so a tab recovered twice
    // keeps its first name. The source URL below follows the same rule.
    if (session.recoveryDisplayName)
        draft.recoveryDisplayName = session.recoveryDisplayName;
    else if (session.fileURL)
        draft.recoveryDisplayName = QFileInfo(session.fileURL->path()).fileName();
    if (session.recoverySourceURL)
        draft.recoverySourceURL = session.recoverySourceURL;
    else if (session.fileURL)
        draft.recoverySourceURL = standardizedFileURL(*session.fileURL);
    // The mark and the line ending are recorded beside the text so that tabFromDraft can rebuild
    // the buffer with the same ones.
    draft.hasUTF8BOM = buffer.bomLength() != 0;
    draft.fallbackLineEnding =
        QString::fromLatin1(MarkdownDocumentBuffer::lineEndingBytes(buffer.fallbackLineEnding()));
    draft.historyPersistenceID = session.persistenceKey();
    draft.historyRevision = state.session.history.revision();
    return capture;
}

void MarkdownWorkspace::writeAutosavedSessionDrafts()
{
    // Only values that share the text and the rope leave the main thread; the bytes, the encoding and
    // the store's checks are the writer's.
    QList<AutosavedDraftCapture> drafts;
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (std::optional<AutosavedDraftCapture> draft = captureAutosavedSessionDraft(session))
            drafts.append(std::move(*draft));
    }
    m_draftWriter.write(std::move(drafts));
}

QList<AutosavedSessionDraft> MarkdownWorkspace::loadAutosavedSessionDrafts() const
{
    // Without this wait, a write still under way could leave the previous drafts in user defaults
    // to be read here.
    m_draftWriter.waitForWrites();
    const std::optional<QByteArray> stored = m_services.defaults.data(autosavedSessionDraftsKey);
    if (!stored)
        return {};
    return decodeAutosavedSessionDrafts(*stored).drafts;
}

} // namespace lumaroo
