#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

bool WorkspaceTabs::storeActiveSessionID(std::optional<QUuid> id)
{
    const bool changed = id != m_activeSessionID;
    m_activeSessionID = id;
    return changed;
}

std::optional<qsizetype> WorkspaceTabs::activeSessionIndex() const
{
    if (m_activeSessionID) {
        for (qsizetype i = 0; i < m_sessions.size(); ++i) {
            if (m_sessions[i].id == *m_activeSessionID)
                return i;
        }
    }
    if (!m_sessions.isEmpty())
        return 0;
    return std::nullopt;
}

DocumentSession WorkspaceTabs::activeSession() const
{
    if (const std::optional<qsizetype> index = activeSessionIndex())
        return m_sessions[*index];
    return DocumentSession(QString());
}

} // namespace lumaroo
