#pragma once

#include "ai/engines/AIEngine.h"
#include "ai/engines/AINetworkSession.h"
#include "ai/engines/ResponseLineReader.h"
#include "ai/providers/AICloudProvider.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <optional>

namespace lumaroo {

// A cloud provider reached over HTTPS in one of two streaming wire styles. A value: it holds no state between calls.
class CloudAIEngine final : public AIEngine {
public:
    QString baseURL;
    QString apiKey;
    QString model;
    AICloudAPIStyle apiStyle = AICloudAPIStyle::openAICompatible;
    AICloudRequestProfile requestProfile;
    AINetworkSession session;
    // Caps of one answer's lines and body.
    qsizetype lineLimit = ResponseLineReader::defaultLineLimit;
    qsizetype bodyLimit = ResponseLineReader::defaultBodyLimit;

    QString label() const override;
    std::unique_ptr<AIStream> stream(const QString& system, const QString& user) const override;

    // The request of the engine's style, or the configuration error that stops it before sending.
    struct PreparedRequest {
        QNetworkRequest request;
        QByteArray body;
    };
    std::variant<PreparedRequest, AIEngineError> prepareRequest(const QString& system, const QString& user) const;

    static bool isLargeOutputModel(const QString& model);
};

// The URL of an operation: the trimmed base URL without its trailing "/", then the path; nothing when empty or
// unparsable.
std::optional<QUrl> aiEndpointURL(const QString& baseURL, const QString& path);

} // namespace lumaroo
