/*
 * Stores the values the views show, and works out from the active tab's caret which outline item
 * it is in and how far down it lies. Every setter goes through assign, which announces the change,
 * so a caller that wants silence for an equal value must compare first. The cancellation flag is
 * shared with the computation it belongs to.
 */
#include "workspace/derived/WorkspaceDerivedState.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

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
    // The old flag is set before it is replaced; the job holding it would otherwise have no way to
    // learn that it was overtaken.
    cancelComputation();
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
}

std::optional<QString> WorkspaceDerivedState::activeOutlineItemID() const
{
    const QList<OutlineItem>& items = cachedOutlineItems();
    if (items.isEmpty())
        return std::nullopt;
    const qint64 caret = m_context.tabs().activeSession().selectedTextRange.location;
    // Searching from the end relies on items ordered by location. With starts at 20, 40 and 90, a
    // caret at 50 gives the item at 40 and a caret at 5 falls through to the first.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->location <= caret)
            return it->id();
    }
    return items.first().id();
}

double WorkspaceDerivedState::previewScrollProgress() const
{
    const int lines = cachedLineCount();
    if (lines < 2)
        return 0;
    const int line = std::min(std::max(m_context.tabs().activeSession().cursorLine - 1, 0), lines - 1);
    return double(line) / double(lines - 1);
}

} // namespace lumaroo
