#pragma once

#include "ai/catalogue/AIModelCatalogClient.h"
#include "ai/engines/AINetworkSession.h"
#include "ai/engines/OnDeviceAIEngine.h"
#include "ai/keychain/AIKeychain.h"

#include <memory>

namespace lumaroo {

class DocumentSnapshotStore;

// What the workspace's assistant stands on besides the workspace's own defaults and task runner: the application's
// one network manager, the key store, the model catalogue, the on-device model and the shared version-snapshot store.
// Everything pointed to must outlive the workspace; a missing snapshot store keeps no versions.
struct WorkspaceAIServices {
    AINetworkSession network;
    AIKeychain* keychain = nullptr;
    AIModelCatalogFetching* modelCatalogClient = nullptr;
    std::shared_ptr<const OnDeviceLanguageModel> onDeviceModel;
    DocumentSnapshotStore* snapshotStore = nullptr;
};

} // namespace lumaroo
