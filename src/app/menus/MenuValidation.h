#pragma once

#include <QString>
#include <QVariant>

namespace lumaroo {

struct MenuWorkspace;

// Whether a menu action may run now, from the action's name ("save:"), its represented object and the
// workspace alone. Qt asks nothing before a shortcut fires, so the controller applies this answer to
// every action whenever the workspace changes and before a menu opens: a disabled action's shortcut then
// does nothing. Rules that read the workspace answer false without one; rules that read the represented
// object answer false for a missing object or one that names no case. Actions whose service is not
// installed here (the updater, the iCloud container, the file recovery manager, image panels, the
// version-history sheet) stay disabled, so that nothing is offered that cannot be done.
bool isMenuActionEnabled(const QString& action, const QVariant& representedObject, const MenuWorkspace* workspace);

} // namespace lumaroo
