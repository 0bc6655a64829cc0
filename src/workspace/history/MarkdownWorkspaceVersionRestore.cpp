#include "workspace/core/MarkdownWorkspace.h"

#include "persistence/files/MarkdownFileStore.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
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
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void MarkdownWorkspace::restoreVersion(const DocumentSnapshot& snapshot)
{
    if (!requireOpenDocument())
        return;
    const std::optional<QUrl> fileURL = activeSession().fileURL;
    if (!fileURL)
        return;
    const std::optional<QString> text = readSnapshotText(snapshot.fileURL);
    if (!text) {
        setStatusMessage(localizedString(QStringLiteral("status.versionRestoreFailed")));
        return;
    }
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const QString current = activeSession().text();
    if (saving().documentSnapshotStore())
        saving().documentSnapshotStore()->saveSnapshot(current, *fileURL, DocumentSnapshotStore::Reason::beforeRestore);
    // A refused replacement has said why in the status line; the sheet stays open so that the user
    // sees the restore did not happen.
    if (!applyFormattingReplacement({0, current.size()}, *text, DocumentTextRange{0, 0}, true,
                                    DocumentEditOrigin::recovery))
        return;
    m_sheets->setIsVersionHistoryVisible(false);
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.versionRestored"),
                                                             {m_services.localization.formatDate(snapshot.date)}));
}

} // namespace lumaroo
