#pragma once

#include "ai/controller/AIController.h"
#include "workspace/ai/WorkspaceAIDelayScheduler.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/ai/WorkspaceAIUserDefaults.h"

#include <memory>

namespace lumaroo {

class DelayedTaskRunner;
class UserDefaults;

// The workspace's assistant: the controller and the bridges it reads the workspace's defaults and pauses through.
// The controller is destroyed first, so that nothing it cancels on the way out reaches a bridge already gone.
struct WorkspaceAI {
    WorkspaceAI(UserDefaults& defaults, DelayedTaskRunner& tasks, const WorkspaceAIServices& services);

    WorkspaceAIUserDefaults defaults;
    WorkspaceAIDelayScheduler scheduler;
    DocumentSnapshotStore* snapshotStore = nullptr;
    // Reads "LumarooAIDiagnosticsEnabled" at the moment of each line.
    AIDiagnosticsSwitch diagnosticsEnabled;
    std::unique_ptr<AIController> controller;
};

} // namespace lumaroo
