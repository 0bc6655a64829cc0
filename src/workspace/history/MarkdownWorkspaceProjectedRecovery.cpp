// The store of projected-input recovery records, opened at launch, and the list of its records that
// the recovery sheet shows, read again off the main thread.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace lumaroo {

void MarkdownWorkspace::loadProjectedInputRecovery()
{
    try {
        launchRestore().setSourceRecoveryDirectory(documentHistoryDirectoryURL());
    } catch (const std::exception& error) {
        launchRestore().setProjectedRecoveryMessage(QString::fromUtf8(error.what()));
        return;
    }
    try {
        const QUrl directory = MarkdownProjectedInputRecoveryStore::defaultDirectory();
        if (!directory.isLocalFile())
            throw HistoryStoreError(HistoryStoreError::Kind::invalidDirectory);
        auto history = std::make_shared<MarkdownHistoryCheckpointStore>(standardizedFileURL(directory));
        history->validateDirectory();
        launchRestore().setProjectedRecoveryStore(
            std::make_shared<MarkdownProjectedInputRecoveryStore>(std::move(history)));
    } catch (const std::exception& error) {
        launchRestore().setProjectedRecoveryMessage(QString::fromUtf8(error.what()));
        return;
    }
    QPointer<MarkdownWorkspace> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak)
                weak->reloadProjectedRecoveryRecords();
        },
        Qt::QueuedConnection);
}

void MarkdownWorkspace::reloadProjectedRecoveryRecords(std::function<void()> completion)
{
    if (!launchRestore().projectedRecoveryStore()) {
        if (completion)
            completion();
        return;
    }
    QPointer<MarkdownWorkspace> weak(this);
    std::shared_ptr<MarkdownProjectedInputRecoveryStore> store = launchRestore().projectedRecoveryStore();
    QThreadPool::globalInstance()->start([weak, store, completion = std::move(completion)] {
        std::optional<MarkdownProjectedInputRecoveryStore::Inventory> inventory;
        QString failure;
        try {
            inventory = store->inventory();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, inventory = std::move(inventory), failure, completion] {
                if (!weak)
                    return;
                MarkdownWorkspace& workspace = *weak;
                if (inventory) {
                    workspace.launchRestore().setProjectedRecoveryRecords(
                        QList<MarkdownProjectedInputRecoveryStore::Record>(inventory->records.begin(),
                                                                           inventory->records.end()));
                    workspace.launchRestore().setProjectedRecoveryIssues(
                        QList<HistoryRecordIssue>(inventory->issues.begin(), inventory->issues.end()));
                    if (!inventory->issues.empty())
                        workspace.launchRestore().setProjectedRecoveryMessage(
                            localizedString(QStringLiteral("visual.recovery.message09")));
                } else {
                    workspace.launchRestore().setProjectedRecoveryMessage(failure);
                }
                emit workspace.recoveryChanged();
                if (completion)
                    completion();
            },
            Qt::QueuedConnection);
    });
}

} // namespace lumaroo
