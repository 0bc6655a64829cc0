#include "workspace/derived/WorkspaceDerivedState.h"

namespace lumaroo {

WorkspaceDerivedState::WorkspaceDerivedState(const WorkspaceContext& context, DelayedTaskRunner& tasks,
                                             const UserDefaults& defaults, Callbacks callbacks,
                                             std::function<void()> announceChange)
    : m_context(context), m_defaults(defaults), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange)), m_refreshTask(tasks)
{
}

WorkspaceDerivedState::~WorkspaceDerivedState() = default;

void WorkspaceDerivedState::setCachedPreviewHTML(QString html)
{
    assign(m_cachedPreviewHTML, std::move(html));
}

void WorkspaceDerivedState::setCachedPreviewRevision(qint64 revision)
{
    assign(m_cachedPreviewRevision, revision);
}

void WorkspaceDerivedState::setCachedOutlineItems(QList<OutlineItem> items)
{
    assign(m_cachedOutlineItems, std::move(items));
}

void WorkspaceDerivedState::setCachedLineCount(int count)
{
    assign(m_cachedLineCount, count);
}

void WorkspaceDerivedState::setCachedCharacterCount(qint64 count)
{
    assign(m_cachedCharacterCount, count);
}

void WorkspaceDerivedState::setCachedTextMetrics(MarkdownTextMetrics metrics)
{
    assign(m_cachedTextMetrics, std::move(metrics));
}

void WorkspaceDerivedState::setCachedPreflightIssues(QList<PreflightIssue> issues)
{
    assign(m_cachedPreflightIssues, std::move(issues));
}

void WorkspaceDerivedState::cancelComputation()
{
    if (m_cancelled)
        m_cancelled->store(true);
}

void WorkspaceDerivedState::renewCancellation()
{
    cancelComputation();
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
}

} // namespace lumaroo
