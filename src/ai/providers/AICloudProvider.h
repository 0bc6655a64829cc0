#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo {

enum class AICloudAPIStyle { openAICompatible, anthropicMessages };

// The cloud providers in the order of the picker and of every iteration over all of them.
enum class AICloudProvider {
    openai,
    anthropic,
    googleGemini,
    mistral,
    xai,
    openRouter,
    deepseek,
    kimiGlobal,
    kimi,
    qwenUS,
    qwen,
    custom,
};

QList<AICloudProvider> allAICloudProviders();
QString rawValue(AICloudProvider provider);
std::optional<AICloudProvider> aiCloudProviderFromRawValue(const QString& raw);

// The name shown for a provider: a brand name as it is, or a localised text for the regional and custom entries.
QString displayName(AICloudProvider provider);
AICloudAPIStyle apiStyle(AICloudProvider provider);
// Empty for the custom provider, whose base URL the user enters.
QString defaultBaseURL(AICloudProvider provider);
QString recommendedModel(AICloudProvider provider);
QStringList suggestedModels(AICloudProvider provider);
// Compared with the trimmed, lower-cased configured model.
QStringList retiredModels(AICloudProvider provider);

// The provider whose family a model identifier belongs to; regional variants report their mainland provider.
std::optional<AICloudProvider> modelFamily(const QString& model);

// The model picker's entries: suggested, then discovered, trimmed and without repeats; the current model first when
// it is not among them.
QStringList modelChoices(AICloudProvider provider, const QString& current, const QStringList& discovered);

struct AICloudRequestProfile {
    double timeout = 180;
    QHash<QString, QString> additionalBody;

    static AICloudRequestProfile profile(const QString& model, AICloudProvider provider);
    bool operator==(const AICloudRequestProfile&) const = default;
};

// One stable string per HTTPS endpoint (lower-case scheme and host, no port 443, no trailing "/"), or nothing for a
// URL with another scheme, no host, credentials, a query or a fragment. Written fully encoded, since it keys the
// keychain and the stored settings.
std::optional<QString> normalizedAIBaseURL(const QString& baseURL);

} // namespace lumaroo
