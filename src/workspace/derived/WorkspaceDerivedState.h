#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/OutlineItem.h"
#include "markdown/page/PreflightIssue.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "markdown/syntax/MarkdownTextMetrics.h"
#include "platform/tasks/DelayedTask.h"
#include "platform/tasks/LatestJobQueue.h"
#include "workspace/core/AnnouncedAssignment.h"
#include "workspace/derived/MarkdownDerivedState.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class DelayedTaskRunner;
class UserDefaults;
class WorkspaceContext;
struct DocumentSession;

// What the preview, the outline, the checks panel and the status bar show of the active tab, and the refresh that
// brings the next: computed off the main thread after a pause that grows with the text (or at once), and applied
// only while the inputs it was computed from are still current. Every assignment stores the value and then
// announces the change, also of an equal value.
class WorkspaceDerivedState final {
public:
    // What a computation reads that other concerns hold; each is read on the main thread when asked.
    struct Callbacks {
        // The active tab; none while no tab is open.
        std::function<const DocumentSession*()> activeTab;
        // The platform, theme and template the preview page is made for.
        std::function<PreviewPlatform()> publishingPlatform;
        std::function<PublishingTheme()> publishingTheme;
        std::function<ExportTemplate()> exportTemplate;
        // The checks the user switched off; their findings are never shown.
        std::function<QSet<QString>()> disabledPreflightRuleIDs;
        // The folder relative image paths of the active tab lead from, as its reader sees it.
        std::function<std::optional<QUrl>()> documentFolder;
        // The selected project's folder.
        std::function<std::optional<QUrl>()> projectFolder;
        // The granted folder that covers a document folder, and the grants the renderer needs for the images a
        // text references, so that it may read them off the main thread.
        std::function<std::optional<QUrl>(const std::optional<QUrl>&)> assetFolderAccessURL;
        std::function<QList<QUrl>(const std::optional<QUrl>&, const QString&)> imageAccessURLs;
        // A refresh was asked for, debounced or at once, with or without a new preview revision.
        std::function<void(bool debounced, bool bumpPreviewRevision)> refreshRequested;
        // A scheduled computation ended: applied, or dropped as stale or cancelled.
        std::function<void(bool applied)> computationFinished;
    };

    // `defaults` says whether the apply's timing is traced; `announceChange` tells of a change of what the views
    // show.
    WorkspaceDerivedState(const WorkspaceContext& context, DelayedTaskRunner& tasks, const UserDefaults& defaults,
                          Callbacks callbacks, std::function<void()> announceChange);
    ~WorkspaceDerivedState();
    WorkspaceDerivedState(const WorkspaceDerivedState&) = delete;
    WorkspaceDerivedState& operator=(const WorkspaceDerivedState&) = delete;

    const QString& cachedPreviewHTML() const { return m_cachedPreviewHTML; }
    void setCachedPreviewHTML(QString html);
    qint64 cachedPreviewRevision() const { return m_cachedPreviewRevision; }
    void setCachedPreviewRevision(qint64 revision);
    const QList<OutlineItem>& cachedOutlineItems() const { return m_cachedOutlineItems; }
    void setCachedOutlineItems(QList<OutlineItem> items);
    int cachedLineCount() const { return m_cachedLineCount; }
    // The outline item the active tab's caret is in: the last one starting at or before it, else the first.
    std::optional<QString> activeOutlineItemID() const;
    // How far into the active text its caret's line lies, from 0 to 1, for the preview to follow.
    double previewScrollProgress() const;
    void setCachedLineCount(int count);
    qint64 cachedCharacterCount() const { return m_cachedCharacterCount; }
    void setCachedCharacterCount(qint64 count);
    const MarkdownTextMetrics& cachedTextMetrics() const { return m_cachedTextMetrics; }
    void setCachedTextMetrics(MarkdownTextMetrics metrics);
    // The findings of the switched-on checks only.
    const QList<PreflightIssue>& cachedPreflightIssues() const { return m_cachedPreflightIssues; }
    void setCachedPreflightIssues(QList<PreflightIssue> issues);

    // The pause before a debounced computation starts.
    DelayedTask& refreshTask() { return m_refreshTask; }
    const DelayedTask& refreshTask() const { return m_refreshTask; }
    LatestJobQueue& queue() { return m_queue; }

    // The flag of the newest computation; set once it is overtaken, and the computation then drops its
    // result. None before the first.
    const std::shared_ptr<std::atomic<bool>>& cancellation() const { return m_cancelled; }
    // Marks the newest computation overtaken.
    void cancelComputation();
    // Marks the newest computation overtaken and gives the next one a flag of its own.
    void renewCancellation();

    // Computes again off the main thread, after the pause for the text's length when debounced; a bump counts a
    // new preview revision at once and once more when the result lands, so that the preview reloads even when
    // the page is the same.
    void scheduleDerivedStateRefresh(bool debounced, bool bumpPreviewRevision);
    // Computes and applies on the spot, dropping any computation scheduled or running.
    void refreshDerivedStateNow(bool bumpPreviewRevision);
    // The pause before a debounced computation of a text of that length, in seconds.
    static double derivedStatePause(qsizetype textLength);
    // Writes a computed state's caches, each only when it changed; the page and a bump count a preview revision.
    void assignDerivedState(const MarkdownDerivedState& state, bool bumpPreviewRevision);
    // Whether the state was computed from the active tab's text, the platform, theme and template in effect and
    // the active tab's folder.
    bool isDerivedStateCurrent(const MarkdownDerivedState& state) const;
    // The findings without those of switched-off checks; the all-clear entry always stays.
    static QList<PreflightIssue> removeDisabledPreflightIssues(const QList<PreflightIssue>& issues,
                                                               const QSet<QString>& disabled);

private:
    template <typename T> void assign(T& field, T value)
    {
        assignAndAnnounce(field, std::move(value), m_announceChange);
    }

    DerivedStateInputs derivedStateInputs() const;
    void startDerivedStateComputation(DerivedStateInputs inputs, bool bumpPreviewRevision);
    void applyDerivedStateIfCurrent(const MarkdownDerivedState& state, bool bumpPreviewRevision);

    const WorkspaceContext& m_context;
    const UserDefaults& m_defaults;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    QString m_cachedPreviewHTML;
    qint64 m_cachedPreviewRevision = 0;
    QList<OutlineItem> m_cachedOutlineItems;
    // An empty text has one line.
    int m_cachedLineCount = 1;
    qint64 m_cachedCharacterCount = 0;
    MarkdownTextMetrics m_cachedTextMetrics;
    QList<PreflightIssue> m_cachedPreflightIssues;
    DelayedTask m_refreshTask;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    // A render of a large document takes seconds; renders of revisions already overtaken would only
    // compete with the newest one for the processor and memory.
    LatestJobQueue m_queue;
    // The results of computations come back only while this lives; declared after the queue, it goes first, so
    // that a result landing or a job dropped while the queue winds down finds nothing to apply to.
    QObject m_results;
};

} // namespace lumaroo
