/*
 * Answers questions about a cloud provider (names, endpoint, models, API style) and about model
 * identifiers and base URLs. The fixed facts sit in one table indexed by the enumerator's integer
 * value, so its rows must stand in the order of the AICloudProvider enumerators. A raw string
 * becomes a provider by a search through the same table. The functions keep no state between
 * calls; those that take a model or URL trim it first.
 */
#include "ai/providers/AICloudProvider.h"

#include "ai/text/AILocalizedText.h"

#include <QUrl>

#include <array>

namespace lumaroo {

namespace {

// One row of facts per provider. In each row one of displayName and displayKey is null, and
// displayName() takes the key when the name is null.
struct ProviderEntry {
    const char* rawValue;
    const char* displayName; // a brand name shown as it is
    const char* displayKey;  // or a localisation key
    const char* baseURL;
    const char* recommendedModel;
};

// A row's position is its provider's enumerator value: "kimi" is row 8 because
// AICloudProvider::kimi is 8. The size is written out, so a surplus row fails to compile, while a
// missing one would leave a last row of null pointers.
constexpr std::array<ProviderEntry, 12> providerTable{{
    {"openai", "OpenAI", nullptr, "https://api.openai.com/v1", "gpt-5.6-terra"},
    {"anthropic", "Claude (Anthropic)", nullptr, "https://api.anthropic.com", "claude-sonnet-5"},
    {"googleGemini", "Gemini (Google)", nullptr, "https://generativelanguage.googleapis.com/v1beta/openai",
     "gemini-3.6-flash"},
    {"mistral", "Mistral", nullptr, "https://api.mistral.ai/v1", "mistral-medium-latest"},
    {"xai", "Grok (xAI)", nullptr, "https://api.x.ai/v1", "grok-4.5"},
    {"openRouter", "OpenRouter", nullptr, "https://openrouter.ai/api/v1", "openai/gpt-5.6-terra"},
    {"deepseek", "DeepSeek", nullptr, "https://api.deepseek.com/v1", "deepseek-v4-flash"},
    {"kimiGlobal", nullptr, "ai.provider.kimiGlobal", "https://api.moonshot.ai/v1", "kimi-k3"},
    {"kimi", nullptr, "ai.provider.kimiChina", "https://api.moonshot.cn/v1", "kimi-k3"},
    {"qwenUS", nullptr, "ai.provider.qwenUS", "https://dashscope-us.aliyuncs.com/compatible-mode/v1", "qwen3.7-plus"},
    {"qwen", nullptr, "ai.provider.qwenChina", "https://dashscope.aliyuncs.com/compatible-mode/v1", "qwen3.7-plus"},
    {"custom", nullptr, "ai.provider.custom", "", ""},
}};

const ProviderEntry& entry(AICloudProvider provider)
{
    // operator[] checks no range, so the value must be a declared enumerator.
    return providerTable[static_cast<size_t>(provider)];
}

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

QList<AICloudProvider> allAICloudProviders()
{
    QList<AICloudProvider> providers;
    // Turns row indexes back into enumerators, which needs the enumeration to start at 0 and have
    // no gaps.
    for (size_t i = 0; i < providerTable.size(); ++i)
        providers.append(static_cast<AICloudProvider>(i));
    return providers;
}

QString rawValue(AICloudProvider provider)
{
    return QLatin1String(entry(provider).rawValue);
}

std::optional<AICloudProvider> aiCloudProviderFromRawValue(const QString& raw)
{
    for (const AICloudProvider provider : allAICloudProviders()) {
        // The match is exact and case-sensitive: "openai" finds a provider, "OpenAI" gives
        // nothing.
        if (raw == rawValue(provider))
            return provider;
    }
    return std::nullopt;
}

QString displayName(AICloudProvider provider)
{
    const ProviderEntry& e = entry(provider);
    return e.displayName ? QString::fromLatin1(e.displayName) : aiLocalized(QLatin1String(e.displayKey));
}

AICloudAPIStyle apiStyle(AICloudProvider provider)
{
    // The custom provider falls in the second group, so an endpoint the user enters is spoken to
    // in the OpenAI-compatible style.
    return provider == AICloudProvider::anthropic ? AICloudAPIStyle::anthropicMessages
                                                  : AICloudAPIStyle::openAICompatible;
}

QString defaultBaseURL(AICloudProvider provider)
{
    return QLatin1String(entry(provider).baseURL);
}

QString recommendedModel(AICloudProvider provider)
{
    return QLatin1String(entry(provider).recommendedModel);
}

QStringList suggestedModels(AICloudProvider provider)
{
    // The first entry of each non-empty list is also the recommended model in the table, so the
    // two change together. Without a default case the compiler can warn when a new enumerator has
    // no list.
    switch (provider) {
    case AICloudProvider::openai:
        return {"gpt-5.6-terra", "gpt-5.6-sol", "gpt-5.6-luna"};
    case AICloudProvider::anthropic:
        return {"claude-sonnet-5", "claude-opus-5", "claude-fable-5", "claude-haiku-4-5"};
    case AICloudProvider::googleGemini:
        return {"gemini-3.6-flash", "gemini-3.5-flash", "gemini-3.5-flash-lite"};
    case AICloudProvider::mistral:
        return {"mistral-medium-latest", "mistral-large-latest", "mistral-small-latest"};
    case AICloudProvider::xai:
        return {"grok-4.5", "grok-4.3"};
    case AICloudProvider::openRouter:
        return {"openai/gpt-5.6-terra", "anthropic/claude-sonnet-5", "google/gemini-3.6-flash", "moonshotai/kimi-k3",
                "openrouter/auto"};
    case AICloudProvider::deepseek:
        return {"deepseek-v4-flash", "deepseek-v4-pro"};
    case AICloudProvider::kimiGlobal:
    case AICloudProvider::kimi:
        return {"kimi-k3", "kimi-k2.7-code", "kimi-k2.6"};
    case AICloudProvider::qwenUS:
    case AICloudProvider::qwen:
        return {"qwen3.7-plus", "qwen3.7-max", "qwen3.7-flash"};
    case AICloudProvider::custom:
        return {};
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return {};
}

QStringList retiredModels(AICloudProvider provider)
{
    switch (provider) {
    case AICloudProvider::kimiGlobal:
    case AICloudProvider::kimi:
        return {"moonshot-v1-8k", "moonshot-v1-32k", "moonshot-v1-128k"};
    case AICloudProvider::deepseek:
        return {"deepseek-chat", "deepseek-reasoner"};
    default:
        return {};
    }
}

std::optional<AICloudProvider> modelFamily(const QString& model)
{
    const QString id = model.trimmed().toLower();
    if (id.isEmpty())
        return std::nullopt;
    // Tested before the prefixes, since the part before the slash may look like another family:
    // "deepseek-ai/x" would otherwise count as deepseek.
    if (id.contains(QLatin1Char('/')))
        return AICloudProvider::openRouter;
    if (id.startsWith(QLatin1String("claude-")))
        return AICloudProvider::anthropic;
    if (id.startsWith(QLatin1String("gemini-")))
        return AICloudProvider::googleGemini;
    if (id.startsWith(QLatin1String("grok-")))
        return AICloudProvider::xai;
    if (id.startsWith(QLatin1String("deepseek-")))
        return AICloudProvider::deepseek;
    if (startsWithAny(id, {"kimi-", "moonshot-"}))
        return AICloudProvider::kimi;
    // No hyphen after these prefixes, because the version may follow directly, as in
    // "qwen3.7-plus".
    if (startsWithAny(id, {"qwen", "qwq"}))
        return AICloudProvider::qwen;
    if (startsWithAny(id, {"mistral-", "open-mistral-", "ministral-", "pixtral-", "magistral-", "codestral-"}))
        return AICloudProvider::mistral;
    // "o1", "o3" and "o4" stand without a hyphen so that the bare name matches as well as a longer
    // one such as "o1-mini".
    if (startsWithAny(id, {"gpt-", "chatgpt-", "o1", "o3", "o4", "ft:gpt-"}))
        return AICloudProvider::openai;
    return std::nullopt;
}

QStringList modelChoices(AICloudProvider provider, const QString& current, const QStringList& discovered)
{
    QStringList choices;
    for (const QString& model : suggestedModels(provider) + discovered) {
        const QString trimmed = model.trimmed();
        // Repeats are found after trimming but with case kept, so identifiers that differ only in
        // case both stay.
        if (!trimmed.isEmpty() && !choices.contains(trimmed))
            choices.append(trimmed);
    }
    const QString trimmedCurrent = current.trimmed();
    // For xai with discovered " grok-4.3" and "grok-x" and current "mine", the result is "mine",
    // "grok-4.5", "grok-4.3", "grok-x". A current model already in the list keeps its place there.
    if (!trimmedCurrent.isEmpty() && !choices.contains(trimmedCurrent))
        choices.prepend(trimmedCurrent);
    return choices;
}

AICloudRequestProfile AICloudRequestProfile::profile(const QString& model, AICloudProvider provider)
{
    static const AICloudRequestProfile standard{};
    const QString id = model.trimmed().toLower();
    // Provider and model must both fit: "moonshotai/kimi-k3" through openRouter gets the standard
    // profile. The prefix test also takes in longer names that start with "kimi-k3".
    const bool kimiReasoning = (provider == AICloudProvider::kimiGlobal || provider == AICloudProvider::kimi) &&
                               id.startsWith(QLatin1String("kimi-k3"));
    const bool grokReasoning = provider == AICloudProvider::xai && id.startsWith(QLatin1String("grok-4.5"));
    // These models get a timeout of 300 instead of 180 and one extra body field that asks for low
    // reasoning effort.
    if (kimiReasoning || grokReasoning)
        return {300, {{QStringLiteral("reasoning_effort"), QStringLiteral("low")}}};
    return standard;
}

std::optional<QString> normalizedAIBaseURL(const QString& baseURL)
{
    // StrictMode rejects a malformed URL, where the default mode would try to repair it.
    QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    url.setScheme(QStringLiteral("https"));
    url.setHost(url.host().toLower());
    // 443 is the default port of HTTPS and -1 means no explicit port, so "HOST:443/v1/" and
    // "host/v1" end as the same string.
    if (url.port() == 443)
        url.setPort(-1);
    QString path = url.path(QUrl::FullyEncoded);
    // Removes every trailing slash: "/v1//" becomes "/v1", and a lone "/" becomes the empty path,
    // the same as no path at all.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The path is already percent-encoded. The default mode of setPath() would take it literally
    // and turn "%20" into "%2520".
    url.setPath(path, QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace lumaroo
