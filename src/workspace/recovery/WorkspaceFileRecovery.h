#pragma once

#include "workspace/recovery/FileRecoveryItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumaroo {

// What the file recovery manager shows: the rows of the pending-save journal's last reload, the line
// that says how full the journal is, the manager's error text and whether a reload runs. Every
// assignment stores the value and then announces it (the workspace's fileRecoveryChanged), also of
// an equal value.
//
// Beside these, the manager reads state other components hold: whether it shows
// (WorkspaceSheets::isFileRecoveryManagerVisible, sheetsChanged), whether an action runs
// (WorkspaceFileOperations::isFileRecoveryBusy, fileOperationsChanged), the main window's notice
// (WorkspaceStatus::fileRecoveryNotice, statusChanged) and the reload the workspace waits for
// (WorkspaceLaunchRestore::fileRecoveryRefreshID, never announced).
class WorkspaceFileRecovery final {
public:
    explicit WorkspaceFileRecovery(std::function<void()> announceChange);
    WorkspaceFileRecovery(const WorkspaceFileRecovery&) = delete;
    WorkspaceFileRecovery& operator=(const WorkspaceFileRecovery&) = delete;

    const QList<FileRecoveryItem>& fileRecoveryItems() const { return m_fileRecoveryItems; }
    void setFileRecoveryItems(QList<FileRecoveryItem> items);
    const QString& fileRecoveryStorageSummary() const { return m_fileRecoveryStorageSummary; }
    void setFileRecoveryStorageSummary(QString summary);
    const std::optional<QString>& fileRecoveryManagerError() const { return m_fileRecoveryManagerError; }
    void setFileRecoveryManagerError(std::optional<QString> error);
    bool isFileRecoveryLoading() const { return m_isFileRecoveryLoading; }
    void setIsFileRecoveryLoading(bool loading);

private:
    std::function<void()> m_announceChange;
    QList<FileRecoveryItem> m_fileRecoveryItems;
    QString m_fileRecoveryStorageSummary;
    std::optional<QString> m_fileRecoveryManagerError;
    bool m_isFileRecoveryLoading = false;
};

} // namespace lumaroo
