/*
 * Finds the folder that an action on a project item aims at, and runs the save panel for actions
 * that need a location, checking before and after it that the action may go on.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/dialogs/Dialogs.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

std::optional<QUrl> MarkdownWorkspace::projectTargetDirectory(const std::optional<QUrl>& item) const
{
    // A folder stands for itself and a file for its parent: /notes/plan.md gives /notes.
    if (item)
        return urlIsDirectory(*item) ? *item : item->adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    if (const auto& project = m_projects->selectedProject())
        return project->url;
    return std::nullopt;
}

void MarkdownWorkspace::beginSavePanelForContentAction(const Dialogs::SaveLocationChoice& panel,
                                                       std::function<void()> cancelled,
                                                       std::function<void(const QUrl&)> completion)
{
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const ContentActionOrigin origin = captureContentActionOrigin();
    const QPointer<MarkdownWorkspace> workspace(this);
    const std::optional<QUrl> chosen = m_services.dialogs.chooseSaveLocation(panel);
    // Only a dismissed panel calls the cancel handler; when a check before or after it fails,
    // neither handler runs.
    if (!chosen) {
        if (cancelled)
            cancelled();
        return;
    }
    // The panel may have run an event loop: the workspace and the document may both have changed meanwhile.
    if (!workspace || !verifyContentActionOrigin(origin))
        return;
    completion(*chosen);
}

} // namespace lumaroo
