/*
 * Holds the table of cloud providers and the pure functions around it: raw values, default
 * addresses, model names, request settings and address clean-up. The functions build on each
 * other, since default addresses must already be in the form that normalizedAIBaseURL returns, and
 * a provider's recommended model must be among its suggested ones. Text typed by hand is expected
 * to be trimmed, and what cannot be used comes back as nullopt.
 */
#include "ai/providers/AICloudProvider.h"

#include "ai/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

TEST(AICloudProvider, RawValuesRoundTripAndTheTableHolds)
{
    ASSERT_EQ(allAICloudProviders().size(), 12);
    for (const AICloudProvider provider : allAICloudProviders()) {
        EXPECT_EQ(aiCloudProviderFromRawValue(rawValue(provider)), provider);
        // The custom provider has no default address, so the checks on the address and the
        // recommended model do not apply to it.
        if (provider != AICloudProvider::custom) {
            EXPECT_TRUE(defaultBaseURL(provider).startsWith("https://")) << rawValue(provider).toStdString();
            // A default address must pass through normalisation unchanged, or an untouched default
            // would compare as different from its normalised form.
            EXPECT_EQ(normalizedAIBaseURL(defaultBaseURL(provider)), defaultBaseURL(provider));
            EXPECT_TRUE(suggestedModels(provider).contains(recommendedModel(provider)));
        }
    }
    EXPECT_EQ(aiCloudProviderFromRawValue("OpenAI"), std::nullopt);
    EXPECT_EQ(rawValue(AICloudProvider::openRouter), "openRouter");
    EXPECT_EQ(displayName(AICloudProvider::anthropic), "Claude (Anthropic)");
    // A display name may be a localization key instead of brand text, as here.
    EXPECT_EQ(displayName(AICloudProvider::qwen), "ai.provider.qwenChina");
    EXPECT_TRUE(defaultBaseURL(AICloudProvider::custom).isEmpty());
    EXPECT_TRUE(defaultBaseURL(AICloudProvider::googleGemini).endsWith("/v1beta/openai"));
    EXPECT_EQ(apiStyle(AICloudProvider::anthropic), AICloudAPIStyle::anthropicMessages);
    EXPECT_EQ(apiStyle(AICloudProvider::custom), AICloudAPIStyle::openAICompatible);
}

TEST(AICloudProvider, ModelFamilies)
{
    struct Case {
        const char* model;
        std::optional<AICloudProvider> family;
    };
    // A name with a vendor prefix and a slash belongs to openRouter, even when the prefix names
    // another provider. Otherwise the name is matched without regard to case or outer spaces.
    // Related names count too, such as moonshot for kimi and codestral for mistral, and o4x shows
    // that nothing has to separate o4 from what follows.
    const Case cases[] = {
        {"openai/gpt-5.6-terra", AICloudProvider::openRouter},
        {"Claude-Opus-5", AICloudProvider::anthropic},
        {" gemini-3.6-flash ", AICloudProvider::googleGemini},
        {"grok-4.5", AICloudProvider::xai},
        {"deepseek-v4-pro", AICloudProvider::deepseek},
        {"moonshot-v1-8k", AICloudProvider::kimi},
        {"qwq-32b", AICloudProvider::qwen},
        {"codestral-latest", AICloudProvider::mistral},
        {"o1-mini", AICloudProvider::openai},
        {"o3", AICloudProvider::openai},
        {"o4x", AICloudProvider::openai},
        {"ft:gpt-4o:org", AICloudProvider::openai},
        {"llama-3", std::nullopt},
        {" \n ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modelFamily(c.model), c.family) << c.model;
}

TEST(AICloudProvider, ModelChoicesKeepOrderWithoutRepeats)
{
    // The current model is already among the suggestions, so it keeps its place there. The trimmed
    // repeat and the empty name from the list passed in are dropped.
    EXPECT_EQ(modelChoices(AICloudProvider::xai, "grok-4.3", {"grok-4.5", " grok-4.5 ", ""}),
              (QStringList{"grok-4.5", "grok-4.3"}));
    // A current model that is not suggested goes first, then come the suggestions, then the new
    // names from the list.
    EXPECT_EQ(modelChoices(AICloudProvider::xai, " grok-beta ", {"grok-5"}),
              (QStringList{"grok-beta", "grok-4.5", "grok-4.3", "grok-5"}));
    EXPECT_EQ(modelChoices(AICloudProvider::custom, "", {}), QStringList{});
}

TEST(AICloudProvider, RequestProfiles)
{
    struct Case {
        const char* model;
        AICloudProvider provider;
        double timeout;
        bool reasoning;
    };
    // The profile depends on model and provider together: kimi-k3 gets 300 seconds and low effort
    // from kimiGlobal, but the usual 180 and no effort through openRouter.
    const Case cases[] = {
        {"KIMI-K3-preview", AICloudProvider::kimi, 300, true},
        {"kimi-k3", AICloudProvider::kimiGlobal, 300, true},
        {"kimi-k3", AICloudProvider::openRouter, 180, false},
        {"grok-4.5", AICloudProvider::xai, 300, true},
        {"grok-4.3", AICloudProvider::xai, 180, false},
        {"claude-opus-5", AICloudProvider::anthropic, 180, false},
    };
    for (const Case& c : cases) {
        const auto profile = AICloudRequestProfile::profile(c.model, c.provider);
        EXPECT_EQ(profile.timeout, c.timeout) << c.model;
        // A body without the key gives an undefined JSON value, which is not equal to "low", so
        // the comparison is false for plain profiles.
        EXPECT_EQ(profile.additionalBody.value("reasoning_effort") == "low", c.reasoning) << c.model;
    }
}

TEST(AICloudProvider, BaseURLNormalisation)
{
    struct Case {
        const char* input;
        std::optional<QString> normalized;
    };
    // Scheme and host are lower-cased, the default port 443 and trailing slashes go, and the path
    // keeps its case, so the first input ends in /V1. Port 8443 and an existing %20 stay. A raw
    // space inside, a query, a fragment, user information, plain http, or a missing scheme or host
    // refuses the whole address.
    const Case cases[] = {
        {"HTTPS://API.Example.COM:443/V1//", QString("https://api.example.com/V1")},
        {"  https://api.example.com/v1/\n", QString("https://api.example.com/v1")},
        {"https://api.example.com:8443/v1", QString("https://api.example.com:8443/v1")},
        {"https://api.example.com/", QString("https://api.example.com")},
        {"https://api.example.com", QString("https://api.example.com")},
        {"https://api.example.com/a%20b", QString("https://api.example.com/a%20b")},
        {"https://api.example.com/a b", std::nullopt},
        {"https://api.example.com/v1?x=1", std::nullopt},
        {"https://api.example.com/v1#top", std::nullopt},
        {"https://user:pw@api.example.com", std::nullopt},
        {"http://api.example.com", std::nullopt},
        {"api.example.com/v1", std::nullopt},
        {"https:///v1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedAIBaseURL(c.input), c.normalized) << c.input;
}

} // namespace
} // namespace lumaroo
