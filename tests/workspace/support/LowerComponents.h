#pragma once

#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/ComponentContext.h"

namespace lumaroo::test {

// The components at the bottom of the order that most concerns read but whose operations a component's own test
// does not reach: the sheets, what saving keeps and the history state, each announcing through the context. A
// fixture derives from this instead of the bare context and declares the component it tests after it.
struct LowerComponents : ComponentContext {
    WorkspaceSheets sheets{{announcer(QStringLiteral("sheets")), announcer(QStringLiteral("editorModes")),
                            announcer(QStringLiteral("sessions"))}};
    WorkspaceSaving saving{runner, announcer(QStringLiteral("status")), announcer(QStringLiteral("projects"))};
    WorkspaceHistory history{context,
                             {sheets, saving},
                             {},
                             announcer(QStringLiteral("history")),
                             announcer(QStringLiteral("status")),
                             announcer(QStringLiteral("sheets"))};
};

} // namespace lumaroo::test
