/*
 * Puts an earlier version of the active file back into the editor. The snapshot is read first, so
 * an unreadable one changes nothing; then the editor's content is confirmed, the present text is
 * saved as a snapshot of its own, and the whole text is replaced. Each step that refuses ends the
 * restore.
 */
#include "workspace/history/WorkspaceHistory.h"

#include "persistence/files/MarkdownFileStore.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QStringDecoder>

namespace lumaroo {

namespace {

// The snapshot's text, or nothing when its file cannot be read or is no UTF-8.
std::optional<QString> readSnapshotText(const QUrl& fileURL)
{
    QByteArray bytes;
    try {
        bytes = MarkdownFileStore().readFileSnapshot(fileURL).data;
    } catch (...) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Invalid bytes would otherwise come back as replacement characters and end up in the
    // document.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void WorkspaceHistory::restoreVersion(const DocumentSnapshot& snapshot)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    const WorkspaceTabs& tabs = m_context.tabs();
    // A copy, since the calls below may change the active session.
    const std::optional<QUrl> fileURL = tabs.activeSession().fileURL;
    if (!fileURL)
        return;
    const std::optional<QString> text = readSnapshotText(snapshot.fileURL);
    if (!text) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.versionRestoreFailed")));
        return;
    }
    if (tabs.activeSessionID() && !m_callbacks.confirmEditorContent(*tabs.activeSessionID()))
        return;
    // Read only after the confirmation, which may bring the editor's latest input into the
    // session.
    const QString current = tabs.activeSession().text();
    const WorkspaceSaving& saving = m_components.saving;
    // Must come before the replacement, so the text about to be overwritten can be restored; it
    // remains even if the replacement is refused.
    if (saving.documentSnapshotStore())
        saving.documentSnapshotStore()->saveSnapshot(current, *fileURL, DocumentSnapshotStore::Reason::beforeRestore);
    // A refused replacement has said why in the status line; the sheet stays open so that the user
    // sees the restore did not happen.
    if (!m_callbacks.replaceActiveText({0, current.size()}, *text))
        return;
    m_components.sheets.setIsVersionHistoryVisible(false);
    const AppLocalization& localization = m_context.localization();
    m_context.setStatusMessage(localization.localizedFormat(QStringLiteral("status.versionRestored"),
                                                            {localization.formatDate(snapshot.date)}));
}

} // namespace lumaroo
