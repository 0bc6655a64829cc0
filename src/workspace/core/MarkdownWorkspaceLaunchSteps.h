#pragma once

// Only the front door's own files include this: the steps are its private business.

#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/ProjectValues.h"
#include "workspace/history/RestoredHistoryEntry.h"
#include "workspace/tabs/DocumentSession.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>
#include <vector>

namespace lumaroo {

// The steps of the launch sequence and the launch restore, which the front door runs and no one else.
// They live apart from the front door's header so that a change to them rebuilds only its own files.
class MarkdownWorkspace::LaunchSteps final {
public:
    explicit LaunchSteps(MarkdownWorkspace& workspace) : m_workspace(workspace) {}
    LaunchSteps(const LaunchSteps&) = delete;
    LaunchSteps& operator=(const LaunchSteps&) = delete;

    void runLaunchSequence();
    // The welcome sample as the launch's active tab.
    void openWelcomeSampleTab();
    // Counts a launch document's open as back; once all are back and none became a tab, the sample shows.
    void noteLaunchDocumentOpened();

    // Reports values of the settings store that did not read at launch, and every first failure of
    // its writes, in the status line.
    void watchSettingsStore();
    void reportSettingsWriteFailure(int error);

    // The launch restore: what the last run left behind comes back (drafts, interrupted saves and moves,
    // persisted history, the open tabs' bookmarks, recent items, the selected project, granted asset folders
    // and projected-input records). Off-main work returns through the main thread and is applied only while it
    // has not been overtaken.
    void restoreOpenSessions();
    void restorePendingFileOperations();
    void loadRecentFiles();
    void loadRecentProjects();
    void loadSelectedProject();
    void resolveStartupBookmarks();
    void applyResolvedRecentFiles(QUuid loadID, const QList<RecentMarkdownFile>& files);
    void applyResolvedRecentProjects(QUuid loadID, const QList<RecentProjectFolder>& projects);
    void applyResolvedSelectedProject(QUuid loadID, const std::optional<QUrl>& url, bool isStale, bool isDirectory,
                                      const QByteArray& storedBookmark);
    // True when the failure is a deleted file: its bookmark is dropped and the user told.
    bool dropGoneStartupBookmark(qsizetype pending, const std::exception_ptr& error);
    void markSessionReplaceableDuringRestore(const DocumentSession& session);

    // The launch restore of persisted history, after its read on the history queue: the merge of the restored
    // tabs, and the clearing of the flags of records that need no restoring.
    void applyRestoredHistory(HistoryLaunchReadResult result);
    // Puts one restored tab in place of an untouched tab of the same document, or at the end, and
    // closes the untouched start-up tabs it makes redundant; true when a tab was added or replaced.
    bool mergeRestoredHistoryEntry(const RestoredHistoryEntry& entry,
                                   const QHash<QUuid, DocumentSession>& launchSnapshot,
                                   std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot>& cleanRecords);
    std::optional<DocumentSession>
    restoreReplaceableOriginal(const DocumentSession& session,
                               const QHash<QUuid, DocumentSession>& launchSnapshot) const;
    bool canRestoredSessionReplace(const DocumentSession& open, const RestoredHistoryEntry& entry,
                                   const QHash<QUuid, DocumentSession>& launchSnapshot) const;
    void clearRestoreOnLaunchFlags(const std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot>& records);
    void finishRestoreOnLaunchFlagClearing(bool notedIssue, bool notedFailure);

private:
    MarkdownWorkspace& m_workspace;
};

} // namespace lumaroo
