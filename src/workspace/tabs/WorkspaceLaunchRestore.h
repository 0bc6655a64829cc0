#pragma once

#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/EditorInputRecords.h"
#include "workspace/tabs/MacProjectedInputRecoveryAccess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumaroo {

// What the launch restore works through: the stored bookmarks of the last run's open tabs still to resolve,
// the tab that was active at start-up, and the projected-input recovery records the recovery sheet lists.
// The operations stay on the workspace; the setter of the published field stores the value and then
// announces the change through the recovery group's callback, also for an equal value.
class WorkspaceLaunchRestore final {
public:
    explicit WorkspaceLaunchRestore(std::function<void()> announceRecovery);
    WorkspaceLaunchRestore(const WorkspaceLaunchRestore&) = delete;
    WorkspaceLaunchRestore& operator=(const WorkspaceLaunchRestore&) = delete;

    // The open-session bookmarks not yet resolved this launch; they stay in the stored list until they are.
    QList<QByteArray>& pendingStartupBookmarks() { return m_pendingStartupBookmarks; }
    const QList<QByteArray>& pendingStartupBookmarks() const { return m_pendingStartupBookmarks; }
    // Names of the files whose open-session bookmarks were dropped this launch because the file is gone.
    QStringList& droppedStartupFileNames() { return m_droppedStartupFileNames; }
    const QStringList& droppedStartupFileNames() const { return m_droppedStartupFileNames; }
    // The path of the tab the last run left active, until its tab is loaded or the launch's choice is overtaken.
    std::optional<QString>& startupPreferredActivePath() { return m_startupPreferredActivePath; }
    const std::optional<QString>& startupPreferredActivePath() const { return m_startupPreferredActivePath; }
    // The active tab as the launch's first steps left it: a tab resolved or restored later becomes active only
    // while this one is still active and unchanged.
    std::optional<DocumentSession>& startupInitialActiveSession() { return m_startupInitialActiveSession; }
    const std::optional<DocumentSession>& startupInitialActiveSession() const { return m_startupInitialActiveSession; }
    // The opens of the command line's documents not yet back while the launch holds the welcome sample back
    // for them; zero once they are back or when the launch made the sample at once.
    int launchDocumentsOutstanding() const { return m_launchDocumentsOutstanding; }
    void setLaunchDocumentsOutstanding(int count) { m_launchDocumentsOutstanding = count; }
    // The index of the start-up tab's first tab in the list while that tab is unchanged; none without one.
    std::optional<qsizetype> startupTabIndex(const QList<DocumentSession>& sessions) const;

    // Projected-input recovery: the folder of source-input records, the store of projected-input records and
    // what its last read found, shown by the recovery sheet.
    const std::optional<QUrl>& sourceRecoveryDirectory() const { return m_sourceRecoveryDirectory; }
    void setSourceRecoveryDirectory(std::optional<QUrl> directory) { m_sourceRecoveryDirectory = std::move(directory); }
    const std::shared_ptr<MarkdownProjectedInputRecoveryStore>& projectedRecoveryStore() const
    {
        return m_projectedRecoveryStore;
    }
    void setProjectedRecoveryStore(std::shared_ptr<MarkdownProjectedInputRecoveryStore> store)
    {
        m_projectedRecoveryStore = std::move(store);
    }
    const QList<MarkdownProjectedInputRecoveryStore::Record>& projectedRecoveryRecords() const
    {
        return m_projectedRecoveryRecords;
    }
    void setProjectedRecoveryRecords(QList<MarkdownProjectedInputRecoveryStore::Record> records)
    {
        m_projectedRecoveryRecords = std::move(records);
    }
    const QList<HistoryRecordIssue>& projectedRecoveryIssues() const { return m_projectedRecoveryIssues; }
    void setProjectedRecoveryIssues(QList<HistoryRecordIssue> issues) { m_projectedRecoveryIssues = std::move(issues); }
    const std::optional<QString>& projectedRecoveryMessage() const { return m_projectedRecoveryMessage; }
    void setProjectedRecoveryMessage(std::optional<QString> message)
    {
        m_projectedRecoveryMessage = std::move(message);
    }

    // Visual-editor input held for recovery, published through the recovery group.
    const QList<MacRetainedProjectedInput>& retainedProjectedInputs() const { return m_retainedProjectedInputs; }
    void setRetainedProjectedInputs(QList<MacRetainedProjectedInput> inputs);

    // The live visual editors' recovery access points, in the order they were registered. Not published: what they
    // report is read fresh whenever it is needed.
    using ProjectedInputProviders = QList<std::pair<QUuid, MacProjectedInputRecoveryAccess>>;
    const ProjectedInputProviders& projectedInputProviders() const { return m_projectedInputProviders; }
    ProjectedInputProviders& projectedInputProviders() { return m_projectedInputProviders; }

private:
    std::function<void()> m_announceRecovery;

    QList<QByteArray> m_pendingStartupBookmarks;
    QStringList m_droppedStartupFileNames;
    std::optional<QString> m_startupPreferredActivePath;
    std::optional<DocumentSession> m_startupInitialActiveSession;
    int m_launchDocumentsOutstanding = 0;

    std::optional<QUrl> m_sourceRecoveryDirectory;
    std::shared_ptr<MarkdownProjectedInputRecoveryStore> m_projectedRecoveryStore;
    QList<MarkdownProjectedInputRecoveryStore::Record> m_projectedRecoveryRecords;
    QList<HistoryRecordIssue> m_projectedRecoveryIssues;
    std::optional<QString> m_projectedRecoveryMessage;
    QList<MacRetainedProjectedInput> m_retainedProjectedInputs;
    ProjectedInputProviders m_projectedInputProviders;
};

} // namespace lumaroo
