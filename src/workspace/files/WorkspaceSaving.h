#pragma once

#include "platform/tasks/DelayedTask.h"
#include "workspace/core/ProjectValues.h"
#include "workspace/files/RecentListLaunchMerge.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class DelayedTaskRunner;
class DocumentSnapshotStore;

// Orders of granted folders: deeper first then by path; and by standardised path.
bool fileURLSortsDeeperFirst(const QUrl& a, const QUrl& b);
bool fileURLPathSortsBefore(const QUrl& a, const QUrl& b);

// What the workspace's saving keeps between saves: the record of a failing background save, the autosave
// and draft timers, the recent files, the quit's wait for its saves, where saves keep their versions and
// the asset folders granted to saves. The workspace runs the saves; assigning a published field here
// announces it through the callback of its group, as every workspace field does.
class WorkspaceSaving final {
public:
    // The failing background save of one document, shown in the status bar until it succeeds or the
    // tab closes.
    struct AutoSaveFailure {
        QUuid documentID;
        QString message;
        QDateTime firstFailedAt;
        int attemptCount = 1;
        bool operator==(const AutoSaveFailure&) const = default;
    };

    // A save attempt whose record this run kept in the pending-save journal because its outcome is in doubt.
    struct KeptSaveAttempt {
        QUuid requestID;
        QUrl destination;
        bool operator==(const KeptSaveAttempt&) const = default;
    };

    WorkspaceSaving(DelayedTaskRunner& tasks, std::function<void()> announceStatus,
                    std::function<void()> announceProjects);
    WorkspaceSaving(const WorkspaceSaving&) = delete;
    WorkspaceSaving& operator=(const WorkspaceSaving&) = delete;

    const std::optional<AutoSaveFailure>& autoSaveFailure() const { return m_autoSaveFailure; }
    void setAutoSaveFailure(std::optional<AutoSaveFailure> failure);
    const QList<RecentMarkdownFile>& recentFiles() const { return m_recentFiles; }
    void setRecentFiles(QList<RecentMarkdownFile> files);

    // Timed tasks: each holds at most one pending task; starting one cancels the one before.
    DelayedTask& autoSaveTask() { return m_autoSaveTask; }
    DelayedTask& autoSaveRetryTask() { return m_autoSaveRetryTask; }
    DelayedTask& autosavedDraftPersistTask() { return m_autosavedDraftPersistTask; }

    // The launch's resolution of the stored recent files applies only while this is still its id.
    QUuid recentFilesLoadID() const { return m_recentFilesLoadID; }
    void setRecentFilesLoadID(QUuid id) { m_recentFilesLoadID = id; }
    RecentListLaunchMerge& recentFilesLaunchMerge() { return m_recentFilesLaunchMerge; }

    // A quit waiting for the background saves of its file tabs: its answer, the saves still running, the
    // revisions the tabs had when it began, and whether a save failed.
    const std::function<void(bool)>& terminationSaveCompletion() const { return m_terminationSaveCompletion; }
    void setTerminationSaveCompletion(std::function<void(bool)> completion);
    // The waiting quit's answer, which no longer waits.
    std::function<void(bool)> takeTerminationSaveCompletion();
    QSet<QUuid>& terminationSaveDocumentIDs() { return m_terminationSaveDocumentIDs; }
    const QSet<QUuid>& terminationSaveDocumentIDs() const { return m_terminationSaveDocumentIDs; }
    QHash<QUuid, quint64>& terminationExpectedRevisions() { return m_terminationExpectedRevisions; }
    bool terminationSaveFailed() const { return m_terminationSaveFailed; }
    void setTerminationSaveFailed(bool failed) { m_terminationSaveFailed = failed; }
    // The waiting quit's saves that failed, and the documents the writer chose to leave unsaved for it.
    QSet<QUuid>& terminationFailedSaveIDs() { return m_terminationFailedSaveIDs; }
    QSet<QUuid>& terminationDiscardedIDs() { return m_terminationDiscardedIDs; }
    const QSet<QUuid>& terminationDiscardedIDs() const { return m_terminationDiscardedIDs; }

    // Documents whose last save the system refused because the file or its folder is read-only, with the
    // file that refused it: a save elsewhere, or a successful one, takes a document off the list.
    QHash<QUuid, QUrl>& unwritableDocuments() { return m_unwritableDocuments; }
    const QHash<QUuid, QUrl>& unwritableDocuments() const { return m_unwritableDocuments; }
    // Tabs that close once the Save As chosen when closing them has written them.
    QSet<QUuid>& closeAfterSaveIDs() { return m_closeAfterSaveIDs; }

    // Where a save keeps the version it wrote; none keeps no versions.
    DocumentSnapshotStore* documentSnapshotStore() const { return m_documentSnapshotStore; }
    void setDocumentSnapshotStore(DocumentSnapshotStore* store) { m_documentSnapshotStore = store; }

    // The asset folders granted to saves, by standardised path, with the bookmarks they are stored as; the
    // stored bookmarks not resolved yet; and the generation of the resolution under way, so that an
    // overtaken one is dropped.
    QHash<QString, QUrl>& assetFolderAccessURLs() { return m_assetFolderAccessURLs; }
    const QHash<QString, QUrl>& assetFolderAccessURLs() const { return m_assetFolderAccessURLs; }
    // The granted folder that covers the folder: itself when granted, else the deepest granted folder above it.
    std::optional<QUrl> assetFolderAccessURL(const std::optional<QUrl>& folder) const;
    // The granted folders strictly inside the folder, in path order.
    QList<QUrl> assetFolderAccessURLsInside(const std::optional<QUrl>& folder) const;
    // The granted folders to open to read the text's local images: the grant covering the folder, the grants
    // inside it, and for each image the deepest grant strictly above it; in path order.
    QList<QUrl> imageAccessURLs(const std::optional<QUrl>& documentFolder, const QString& text) const;
    QHash<QString, QByteArray>& assetFolderAccessBookmarks() { return m_assetFolderAccessBookmarks; }
    QList<QByteArray>& pendingAssetFolderBookmarks() { return m_pendingAssetFolderBookmarks; }
    const QList<QByteArray>& pendingAssetFolderBookmarks() const { return m_pendingAssetFolderBookmarks; }
    quint64 assetFolderBookmarksLoadGeneration() const { return m_assetFolderBookmarksLoadGeneration; }
    // Starts a new resolution of the stored asset folders; the one before is overtaken.
    quint64 advanceAssetFolderBookmarksLoadGeneration() { return ++m_assetFolderBookmarksLoadGeneration; }
    // The names of the asset folders each tab's document has had, which follow it to where it is saved or moved.
    QHash<QUuid, QSet<QString>>& historicalAssetDirectoryNames() { return m_historicalAssetDirectoryNames; }
    const QHash<QUuid, QSet<QString>>& historicalAssetDirectoryNames() const { return m_historicalAssetDirectoryNames; }

    // The attempts kept so far, by document: a later successful save of the document to the same file
    // supersedes them, and their records go.
    QHash<QUuid, QList<KeptSaveAttempt>>& keptSaveAttempts() { return m_keptSaveAttempts; }

private:
    std::function<void()> m_announceStatus;
    std::function<void()> m_announceProjects;

    std::optional<AutoSaveFailure> m_autoSaveFailure;
    QList<RecentMarkdownFile> m_recentFiles;

    DelayedTask m_autoSaveTask;
    DelayedTask m_autoSaveRetryTask;
    DelayedTask m_autosavedDraftPersistTask;

    QUuid m_recentFilesLoadID = QUuid::createUuid();
    RecentListLaunchMerge m_recentFilesLaunchMerge;

    std::function<void(bool)> m_terminationSaveCompletion;
    QSet<QUuid> m_terminationSaveDocumentIDs;
    QHash<QUuid, quint64> m_terminationExpectedRevisions;
    bool m_terminationSaveFailed = false;
    QSet<QUuid> m_terminationFailedSaveIDs;
    QSet<QUuid> m_terminationDiscardedIDs;
    QHash<QUuid, QUrl> m_unwritableDocuments;
    QSet<QUuid> m_closeAfterSaveIDs;

    DocumentSnapshotStore* m_documentSnapshotStore = nullptr;

    QHash<QString, QUrl> m_assetFolderAccessURLs;
    QHash<QString, QByteArray> m_assetFolderAccessBookmarks;
    QList<QByteArray> m_pendingAssetFolderBookmarks;
    quint64 m_assetFolderBookmarksLoadGeneration = 0;
    QHash<QUuid, QSet<QString>> m_historicalAssetDirectoryNames;
    QHash<QUuid, QList<KeptSaveAttempt>> m_keptSaveAttempts;
};

} // namespace lumaroo
