#include "workspace/ai/WorkspaceAI.h"

#include "platform/defaults/UserDefaults.h"

namespace lumaroo {

namespace {
const QString diagnosticsKey = QStringLiteral("LumarooAIDiagnosticsEnabled");
}

WorkspaceAI::WorkspaceAI(UserDefaults& userDefaults, DelayedTaskRunner& tasks, const WorkspaceAIServices& services)
    : defaults(userDefaults), scheduler(tasks), snapshotStore(services.snapshotStore)
{
    AIControllerServices controllerServices;
    controllerServices.defaults = &defaults;
    controllerServices.modelCatalogClient = services.modelCatalogClient;
    controllerServices.keychain = services.keychain;
    controllerServices.scheduler = &scheduler;
    controllerServices.network = services.network;
    controllerServices.onDeviceModel = services.onDeviceModel;
    UserDefaults* store = &userDefaults;
    diagnosticsEnabled = [store] { return store->boolean(diagnosticsKey).value_or(false); };
    controllerServices.diagnosticsEnabled = diagnosticsEnabled;
    controller = std::make_unique<AIController>(std::move(controllerServices));
}

} // namespace lumaroo
