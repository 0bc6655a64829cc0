#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace lumaroo {

// Lets the prototype's page load only from its own scheme: no network, no local files, whatever asks.
class WebVisualProbeRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

} // namespace lumaroo
