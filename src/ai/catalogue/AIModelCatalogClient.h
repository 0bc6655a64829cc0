#pragma once

#include "ai/engines/AINetworkSession.h"
#include "ai/providers/AICloudProvider.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace lumaroo {

struct AIModelCatalogError {
    enum class Kind { http, invalidEndpoint, invalidResponse, noCompatibleModels };

    Kind kind = Kind::invalidResponse;
    int statusCode = 0;

    QString description() const;
    bool operator==(const AIModelCatalogError&) const = default;
};

// How a listing ended: the model identifiers, an error of the catalogue, or what the transport or the JSON decoder
// said (shown as it is).
struct AIModelCatalogOutcome {
    QStringList models;
    std::optional<AIModelCatalogError> error;
    std::optional<QString> platformError;

    bool succeeded() const { return !error && !platformError; }
    QString failureDescription() const;
};

// Fetches a provider's model list. `done` is called later from the event loop, once, unless the returned function
// cancelled the request first.
class AIModelCatalogFetching {
public:
    virtual ~AIModelCatalogFetching() = default;
    virtual std::function<void()> fetchModels(AICloudProvider provider, const QString& baseURL, const QString& apiKey,
                                              std::function<void(AIModelCatalogOutcome)> done) = 0;
};

class AIModelCatalogClient final : public AIModelCatalogFetching {
public:
    static constexpr int maximumModels = 200;
    static constexpr qsizetype maximumBodyBytes = 4 << 20;

    explicit AIModelCatalogClient(AINetworkSession session) : m_session(std::move(session)) {}

    std::function<void()> fetchModels(AICloudProvider provider, const QString& baseURL, const QString& apiKey,
                                      std::function<void(AIModelCatalogOutcome)> done) override;

    // The listing request of a provider, or `invalidEndpoint`.
    std::variant<QNetworkRequest, AIModelCatalogError> listingRequest(AICloudProvider provider, const QString& baseURL,
                                                                      const QString& apiKey) const;

private:
    AINetworkSession m_session;
};

// The compatible chat models of a listing body, in the provider's order, at most 200.
AIModelCatalogOutcome parseModelListing(AICloudProvider provider, const QByteArray& body);

} // namespace lumaroo
