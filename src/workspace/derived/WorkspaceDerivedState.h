#pragma once

#include "markdown/page/OutlineItem.h"
#include "markdown/page/PreflightIssue.h"
#include "markdown/syntax/MarkdownTextMetrics.h"
#include "platform/tasks/DelayedTask.h"
#include "platform/tasks/LatestJobQueue.h"
#include "workspace/core/AnnouncedAssignment.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace lumaroo {

class DelayedTaskRunner;

// What the preview, the outline, the checks panel and the status bar show of the active tab, as last
// applied, and the machinery of the computation that brings the next: its pause, its cancellation and
// its queue. Every assignment stores the value and then announces the change, also of an equal value.
class WorkspaceDerivedState final {
public:
    WorkspaceDerivedState(DelayedTaskRunner& tasks, std::function<void()> announceChange);
    WorkspaceDerivedState(const WorkspaceDerivedState&) = delete;
    WorkspaceDerivedState& operator=(const WorkspaceDerivedState&) = delete;

    const QString& cachedPreviewHTML() const { return m_cachedPreviewHTML; }
    void setCachedPreviewHTML(QString html);
    qint64 cachedPreviewRevision() const { return m_cachedPreviewRevision; }
    void setCachedPreviewRevision(qint64 revision);
    const QList<OutlineItem>& cachedOutlineItems() const { return m_cachedOutlineItems; }
    void setCachedOutlineItems(QList<OutlineItem> items);
    int cachedLineCount() const { return m_cachedLineCount; }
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

private:
    template <typename T> void assign(T& field, T value)
    {
        assignAndAnnounce(field, std::move(value), m_announceChange);
    }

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
};

} // namespace lumaroo
