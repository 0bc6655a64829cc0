#pragma once

#include "ai/engines/AINetworkSession.h"

#include <optional>

namespace lumaroo {

class AIKeychain;

// Stand-ins for the assistant's key store and network, both left out in production: the window tests keep
// keys in memory and trust only their own server's certificate. Each must outlive the workspace.
struct ApplicationAIOverrides {
    AIKeychain* keychain = nullptr;
    std::optional<AINetworkSession> network;
};

} // namespace lumaroo
