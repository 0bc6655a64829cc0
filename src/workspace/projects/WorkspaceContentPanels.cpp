/*
 * Asks where to save on behalf of an action on the current content, and passes the answer on only
 * if the origin captured before the panel still verifies afterwards.
 */
#include "workspace/projects/WorkspaceProjects.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

void WorkspaceProjects::beginSavePanelForContentAction(const Dialogs::SaveLocationChoice& panel,
                                                       std::function<void()> cancelled,
                                                       std::function<void(const QUrl&)> completion)
{
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    const QPointer<QObject> alive(&m_answers);
    const std::optional<QUrl> chosen = m_context.dialogs().chooseSaveLocation(panel);
    if (!chosen) {
        // Called without the checks below, so a cancelled handler must not count on the workspace
        // still being there or unchanged.
        if (cancelled)
            cancelled();
        return;
    }
    // The panel may have run an event loop: the workspace and the document may both have changed meanwhile.
    if (!alive || !m_callbacks.verifyContentActionOrigin(origin))
        return;
    completion(*chosen);
}

} // namespace lumaroo
