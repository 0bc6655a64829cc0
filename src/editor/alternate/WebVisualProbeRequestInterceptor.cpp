/*
 * Blocks each request whose URL scheme differs from the probe's own; QUrl lower-cases schemes, so
 * exact comparison is enough.
 */
#include "editor/alternate/WebVisualProbeRequestInterceptor.h"

#include "editor/alternate/WebVisualProbeURLScheme.h"

namespace lumaroo {

void WebVisualProbeRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (info.requestUrl().scheme() != QLatin1String(WebVisualProbeURLScheme::name))
        info.block(true);
}

} // namespace lumaroo
