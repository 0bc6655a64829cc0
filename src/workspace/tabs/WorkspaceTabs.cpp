#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

bool WorkspaceTabs::storeActiveSessionID(std::optional<QUuid> id)
{
    const bool changed = id != m_activeSessionID;
    m_activeSessionID = id;
    return changed;
}

} // namespace lumaroo
