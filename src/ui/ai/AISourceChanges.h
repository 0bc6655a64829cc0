#pragma once

#include <QObject>

#include <functional>

namespace lumaroo {

class WorkspaceAnnouncements;

// Calls `changed` whenever the workspace may have moved away from, or back to, the text an AI request or
// result was made from: edits, another active tab, editors taking or handing over their input, and the
// assistant itself. The sheets' source checks read the document afresh each time; nothing is cached.
void connectAISourceChanges(WorkspaceAnnouncements& announcements, QObject* receiver, std::function<void()> changed);

} // namespace lumaroo
