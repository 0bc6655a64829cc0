#pragma once

#include <QSslConfiguration>

#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace lumaroo {

// The application's one network manager, shared by every request of the assistant. Production trusts the system's
// certificate authorities; a test hands in a configuration whose only authority is its own.
struct AINetworkSession {
    QNetworkAccessManager* manager = nullptr;
    std::optional<QSslConfiguration> tlsConfiguration;

    // Redirects stay on the same origin (the key rides in headers) and the idle time-out is the transfer time-out.
    void prepare(QNetworkRequest& request, double timeoutSeconds) const;
};

} // namespace lumaroo
