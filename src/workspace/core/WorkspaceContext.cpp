/*
 * Keeps its own copy of the change scope and only references to the services, and passes status
 * messages on to the status line.
 */
#include "workspace/core/WorkspaceContext.h"

#include "workspace/core/WorkspaceStatus.h"

namespace lumaroo {

WorkspaceContext::WorkspaceContext(ChangeScope changeScope, WorkspaceStatus& status, const Clock& clock,
                                   const FileAccessServices& fileAccess, const AppLocalization& localization,
                                   Dialogs& dialogs, const WorkspaceTabs& tabs)
    : m_changeScope(std::move(changeScope)), m_status(status), m_clock(clock), m_fileAccess(fileAccess),
      m_localization(localization), m_dialogs(dialogs), m_tabs(tabs)
{
}

// Can be const because it changes the status object behind the reference, not the context.
void WorkspaceContext::setStatusMessage(QString message) const
{
    m_status.setStatusMessage(std::move(message));
}

} // namespace lumaroo
