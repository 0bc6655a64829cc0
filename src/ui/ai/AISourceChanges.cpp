#include "ui/ai/AISourceChanges.h"

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

void connectAISourceChanges(MarkdownWorkspace& workspace, QObject* receiver, std::function<void()> changed)
{
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::aiChanged,
                        &WorkspaceAnnouncements::editorModesChanged, &WorkspaceAnnouncements::derivedStateChanged,
                        &WorkspaceAnnouncements::workspaceChanged})
        QObject::connect(&workspace.announcements(), signal, receiver, changed);
    QObject::connect(&workspace.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested, receiver,
                     [changed](bool, bool) { changed(); });
}

} // namespace lumaroo
