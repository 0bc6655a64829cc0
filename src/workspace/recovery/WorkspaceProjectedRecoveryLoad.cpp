// The store of projected-input recovery records, opened at launch; the list of its records is read
// right after.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

namespace lumaroo {

void WorkspaceProjectedRecovery::loadProjectedInputRecovery()
{
    try {
        m_components.launchRestore.setSourceRecoveryDirectory(m_callbacks.documentHistoryDirectory());
    } catch (const std::exception& error) {
        m_components.launchRestore.setProjectedRecoveryMessage(QString::fromUtf8(error.what()));
        return;
    }
    try {
        const QUrl directory = MarkdownProjectedInputRecoveryStore::defaultDirectory();
        if (!directory.isLocalFile())
            throw HistoryStoreError(HistoryStoreError::Kind::invalidDirectory);
        auto history = std::make_shared<MarkdownHistoryCheckpointStore>(standardizedFileURL(directory));
        history->validateDirectory();
        m_components.launchRestore.setProjectedRecoveryStore(
            std::make_shared<MarkdownProjectedInputRecoveryStore>(std::move(history)));
    } catch (const std::exception& error) {
        m_components.launchRestore.setProjectedRecoveryMessage(QString::fromUtf8(error.what()));
        return;
    }
    // The context object drops the call when the recovery is gone first.
    QMetaObject::invokeMethod(
        &m_alive, [this] { reloadProjectedRecoveryRecords(); }, Qt::QueuedConnection);
}

} // namespace lumaroo
