// The store of projected-input recovery records, opened at launch; the list of its records is read
// right after.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QPointer>

namespace lumaroo {

// Both steps report failure the same way: the exception's text becomes the recovery message and
// the function returns, so the records are reloaded only after a store has been set.
void MarkdownWorkspace::loadProjectedInputRecovery()
{
    try {
        launchRestore().setSourceRecoveryDirectory(history().documentHistoryDirectoryURL());
    } catch (const std::exception& error) {
        launchRestore().setProjectedRecoveryMessage(QString::fromUtf8(error.what()));
        return;
    }
    try {
        const QUrl directory = MarkdownProjectedInputRecoveryStore::defaultDirectory();
        if (!directory.isLocalFile())
            throw HistoryStoreError(HistoryStoreError::Kind::invalidDirectory);
        // Within this block the local name hides the history() method used above.
        auto history = std::make_shared<MarkdownHistoryCheckpointStore>(standardizedFileURL(directory));
        // Checked before the store is handed over, so that a directory that fails validation
        // leaves launchRestore() without a store from this call.
        history->validateDirectory();
        launchRestore().setProjectedRecoveryStore(
            std::make_shared<MarkdownProjectedInputRecoveryStore>(std::move(history)));
    } catch (const std::exception& error) {
        launchRestore().setProjectedRecoveryMessage(QString::fromUtf8(error.what()));
        return;
    }
    // The queued call runs from the event loop after this function has returned, hence the guarded
    // pointer.
    QPointer<MarkdownWorkspace> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak)
                weak->reloadProjectedRecoveryRecords();
        },
        Qt::QueuedConnection);
}

} // namespace lumaroo
