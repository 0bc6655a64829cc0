/*
 * Connects one callback to several workspace signals, with the receiver as context, so the
 * connections end when the receiver is destroyed.
 */
#include "ui/ai/AISourceChanges.h"

#include "workspace/core/WorkspaceAnnouncements.h"

namespace lumaroo {

void connectAISourceChanges(WorkspaceAnnouncements& announcements, QObject* receiver, std::function<void()> changed)
{
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::aiChanged,
                        &WorkspaceAnnouncements::editorModesChanged, &WorkspaceAnnouncements::derivedStateChanged,
                        &WorkspaceAnnouncements::workspaceChanged})
        QObject::connect(&announcements, signal, receiver, changed);
    // This signal carries two flags, so a lambda drops them to fit the argument-free callback.
    QObject::connect(&announcements, &WorkspaceAnnouncements::derivedStateRefreshRequested, receiver,
                     [changed](bool, bool) { changed(); });
}

} // namespace lumaroo
