/*
 * Applies the shared redirect, time-out and TLS settings to a request before it is sent.
 */
#include "ai/engines/AINetworkSession.h"

#include <QNetworkRequest>

#include <cmath>

namespace lumaroo {

void AINetworkSession::prepare(QNetworkRequest& request, double timeoutSeconds) const
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Qt takes 0 as "no time-out", so very small values become 1 ms.
    request.setTransferTimeout(std::max(1, static_cast<int>(std::lround(timeoutSeconds * 1000))));
    if (tlsConfiguration)
        request.setSslConfiguration(*tlsConfiguration);
}

} // namespace lumaroo
