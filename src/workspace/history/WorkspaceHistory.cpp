/*
 * Holds the component's published state and announces changes to it through three callbacks, one
 * each for the history, status and sheets groups. A setter writes its field before it announces,
 * so a listener that reads the value back during the callback gets the new one. The eviction
 * protection stands apart: it announces nothing and is exchanged under a mutex, because jobs on
 * the history queue read it while the main thread may be replacing it.
 */
#include "workspace/history/WorkspaceHistory.h"

#include "workspace/core/WorkspaceContext.h"

namespace lumaroo {

// The context is kept by reference and must outlive this object. The three announce functions must
// not be empty: the setters call them unchecked, and an empty std::function throws when called.
WorkspaceHistory::WorkspaceHistory(const WorkspaceContext& context, Components components, Callbacks callbacks,
                                   std::function<void()> announceHistory, std::function<void()> announceStatus,
                                   std::function<void()> announceSheets)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceHistory(std::move(announceHistory)), m_announceStatus(std::move(announceStatus)),
      m_announceSheets(std::move(announceSheets)),
      m_historyPersistenceQueue(QStringLiteral("LumarooMarkdown.history"), QThread::LowPriority)
{
}

void WorkspaceHistory::setHistoryClosingDocumentIDs(QSet<QUuid> ids)
{
    m_historyClosingDocumentIDs = std::move(ids);
    m_announceHistory();
}

void WorkspaceHistory::setHistoryLoadingDocumentIDs(QSet<QUuid> ids)
{
    m_historyLoadingDocumentIDs = std::move(ids);
    m_announceHistory();
}

void WorkspaceHistory::setIsRestoringPersistentHistory(bool restoring)
{
    m_isRestoringPersistentHistory = restoring;
    m_announceHistory();
}

void WorkspaceHistory::setHistoryPersistenceNotice(std::optional<QString> notice)
{
    m_historyPersistenceNotice = std::move(notice);
    m_announceStatus();
}

void WorkspaceHistory::setIsDocumentHistoryVisible(bool visible)
{
    m_isDocumentHistoryVisible = visible;
    m_announceSheets();
}

void WorkspaceHistory::setIsDocumentHistoryBusy(bool busy)
{
    m_isDocumentHistoryBusy = busy;
    m_announceSheets();
}

void WorkspaceHistory::setDocumentHistoryMessage(std::optional<QString> message)
{
    m_documentHistoryMessage = std::move(message);
    m_announceSheets();
}

void WorkspaceHistory::setDocumentHistoryItems(QList<DocumentHistoryItem> items)
{
    m_documentHistoryItems = std::move(items);
    m_announceSheets();
}

void WorkspaceHistory::setHistoryEvictionProtection(HistoryEvictionPolicy::Protection protection)
{
    const std::lock_guard lock(m_historyEvictionProtectionLock);
    m_historyEvictionProtection = std::move(protection);
}

// Returns a copy made while the lock is still held, so a later set cannot change what the caller
// is working with.
HistoryEvictionPolicy::Protection WorkspaceHistory::historyEvictionProtection() const
{
    const std::lock_guard lock(m_historyEvictionProtectionLock);
    return m_historyEvictionProtection;
}

std::function<HistoryEvictionPolicy::Protection()> WorkspaceHistory::historyEvictionProtectionSource() const
{
    // Captures the component, not a value: each call reads the protection in force at that moment,
    // so a job queued earlier still sees a later change.
    return [this] { return historyEvictionProtection(); };
}

} // namespace lumaroo
