#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/app/ApplicationLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/time/Clock.h"
#include "workspace/core/WorkspaceUtilities.h"

#include <QFileInfo>

namespace lumaroo {

void MarkdownWorkspace::persistAutosavedSessionDrafts()
{
    persistHistoryCheckpoints(m_sessions, true);
    const QDateTime start = m_services.clock.now();
    writeAutosavedSessionDrafts();
    PerformanceTrace(m_services.defaults, m_services.clock)
        .log(start, QStringLiteral("persistAutosavedSessionDrafts"), 0.03);
}

std::optional<AutosavedSessionDraft> MarkdownWorkspace::makeAutosavedSessionDraft(const DocumentSession& session) const
{
    const MarkdownWorkspaceEditingState& state = session.editingState;
    const bool dirty = state.editingStateRequiresSave() || session.hasPendingEditorInput;
    if (session.fileURL ? !dirty : !(dirty || sessionHasDraftContent(session, session.text())))
        return std::nullopt;

    const MarkdownDocumentBuffer& buffer = state.session.buffer;
    AutosavedSessionDraft draft;
    draft.text = state.materializedText;
    draft.cursorLine = session.cursorLine;
    draft.cursorColumn = session.cursorColumn;
    draft.selectedLocation = session.selectedTextRange.location;
    draft.selectedLength = session.selectedTextRange.length;
    draft.updatedAt = m_services.clock.now();
    draft.rawData = buffer.snapshot().snapshotRawData();
    draft.recoveryRequestID = session.recoveryRequestID;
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
    return draft;
}

void MarkdownWorkspace::writeAutosavedSessionDrafts()
{
    QList<AutosavedSessionDraft> drafts;
    for (const DocumentSession& session : m_sessions) {
        if (std::optional<AutosavedSessionDraft> draft = makeAutosavedSessionDraft(session))
            drafts.append(std::move(*draft));
    }
    std::optional<QByteArray> encoded;
    if (!drafts.isEmpty()) {
        try {
            encoded = encodeAutosavedSessionDrafts(drafts);
        } catch (const std::exception&) {
            return; // the previous value stays
        }
    }

    // A stored list that does not read back completely may hold the only copy of some text (written
    // by another version, or damaged); it is kept aside, never over one kept before, before it goes.
    UserDefaults& defaults = m_services.defaults;
    if (!m_storedDraftsKnownReadable) {
        if (const std::optional<QByteArray> stored = defaults.data(autosavedSessionDraftsKey);
            stored && stored != encoded && !decodeAutosavedSessionDrafts(*stored).isComplete) {
            QList<QByteArray> kept =
                defaults.dataList(unreadableAutosavedSessionDraftsKey).value_or(QList<QByteArray>());
            kept.append(*stored);
            defaults.set(unreadableAutosavedSessionDraftsKey, UserDefaultsValue::dataList(kept));
            qCWarning(applicationLog(),
                      "autosaved drafts that did not read back completely (%lld bytes) were kept under %s",
                      static_cast<long long>(stored->size()), qUtf8Printable(unreadableAutosavedSessionDraftsKey));
        }
        m_storedDraftsKnownReadable = true;
    }
    if (encoded)
        defaults.set(autosavedSessionDraftsKey, *encoded);
    else
        defaults.remove(autosavedSessionDraftsKey);
}

QList<AutosavedSessionDraft> MarkdownWorkspace::loadAutosavedSessionDrafts() const
{
    const std::optional<QByteArray> stored = m_services.defaults.data(autosavedSessionDraftsKey);
    if (!stored)
        return {};
    return decodeAutosavedSessionDrafts(*stored).drafts;
}

} // namespace lumaroo
