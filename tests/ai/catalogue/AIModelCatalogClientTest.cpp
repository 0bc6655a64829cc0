/*
 * Checks how model listings are requested, parsed and remembered for each provider. Request tests
 * run the client against a local TLS server and inspect what arrived there, with a helper that
 * turns the asynchronous fetch into a blocking call. Parsing tests skip the network and hand bytes
 * straight to the listing parser. Storage tests run the key, load and migration functions on
 * in-memory defaults, where the order of calls matters because loading and migrating also write.
 */
#include "ai/catalogue/AIModelCatalogClient.h"
#include "ai/catalogue/AIModelStorage.h"

#include "ai/support/FakeTlsServer.h"
#include "ai/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

namespace lumaroo {
namespace {

using test::FakeTlsServer;
using test::ScriptedResponse;

// Blocks in a local event loop until the completion delivers the outcome. The completion has to
// arrive after exec has started, since a quit before that has no effect and the loop would then
// run until the timer ends it.
AIModelCatalogOutcome fetch(AIModelCatalogClient& client, AICloudProvider provider, const QString& baseURL)
{
    AIModelCatalogOutcome outcome;
    QEventLoop loop;
    client.fetchModels(provider, baseURL, "key-123", [&](AIModelCatalogOutcome result) {
        outcome = result;
        loop.quit();
    });
    // After 30 seconds the loop ends anyway and the untouched default outcome is returned, so a
    // lost reply fails an expectation instead of hanging the run. The loop is the timer's context,
    // so its destruction cancels the timer.
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    loop.exec();
    return outcome;
}

TEST(AIModelCatalogClient, EachProviderAsksItsListingWithItsHeaders)
{
    struct Case {
        AICloudProvider provider;
        const char* target;
        bool anthropicHeaders;
    };
    // Each target is what the server must see for a base path of `/v1//`. The trailing slashes go
    // and the provider's own path is appended: `/v1` plus `/models` for openai, but `/v1` plus
    // `/v1/models` for anthropic, which is why that row repeats the segment.
    const Case cases[] = {
        {AICloudProvider::openai, "/v1/models", false},
        {AICloudProvider::deepseek, "/v1/models", false},
        {AICloudProvider::anthropic, "/v1/v1/models?limit=1000", true},
        {AICloudProvider::xai, "/v1/language-models", false},
        {AICloudProvider::openRouter, "/v1/models?output_modalities=text&sort=newest", false},
    };
    QNetworkAccessManager manager;
    for (const Case& c : cases) {
        // A new server for each case keeps its request list to that case alone.
        FakeTlsServer server;
        server.setResponse(ScriptedResponse::whole(200, R"({"data":[{"id":"x"}]})"));
        AIModelCatalogClient client({&manager, FakeTlsServer::clientConfiguration()});
        // The outcome is dropped on purpose; only the recorded request matters here.
        fetch(client, c.provider, server.baseURL() + "/v1//");
        // An assertion that stops the test, because first() on an empty list is not allowed.
        ASSERT_EQ(server.requests().size(), 1);
        const auto& request = server.requests().first();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.headers.value("accept"), "application/json");
        if (c.anthropicHeaders) {
            EXPECT_EQ(request.headers.value("x-api-key"), "key-123");
            EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");
            // The key must travel in one header only for this provider, not as a bearer token as
            // well.
            EXPECT_FALSE(request.headers.contains("authorization"));
        } else {
            EXPECT_EQ(request.headers.value("authorization"), "Bearer key-123");
        }
    }
}

TEST(AIModelCatalogClient, StatusesAndEndpointsFailAsTheirErrors)
{
    QNetworkAccessManager manager;
    FakeTlsServer server;
    AIModelCatalogClient client({&manager, FakeTlsServer::clientConfiguration()});

    // The 401 carries an authentication challenge; the status must still come through as the
    // error, and the request count at the end shows that it was not sent again.
    server.setResponse(ScriptedResponse::whole(401, R"({"error":{"message":"no"}})", "WWW-Authenticate: Bearer\r\n"));
    auto outcome = fetch(client, AICloudProvider::openai, server.baseURL());
    EXPECT_EQ(outcome.error, (AIModelCatalogError{AIModelCatalogError::Kind::http, 401}));
    EXPECT_EQ(outcome.failureDescription(), "ai.error.http");

    // The body is 4194314 spaces, ten bytes over 4 MiB. The status is 200, so the failure can only
    // come from the body.
    server.setResponse(ScriptedResponse::whole(200, QByteArray((4 << 20) + 10, ' ')));
    EXPECT_EQ(fetch(client, AICloudProvider::openai, server.baseURL()).error,
              AIModelCatalogError{AIModelCatalogError::Kind::invalidResponse});

    // These providers are refused even with the address of a server that would answer, so it is
    // the provider and not the URL that decides.
    for (const auto provider : {AICloudProvider::qwen, AICloudProvider::qwenUS, AICloudProvider::custom})
        EXPECT_EQ(fetch(client, provider, server.baseURL()).error,
                  AIModelCatalogError{AIModelCatalogError::Kind::invalidEndpoint});
    // Plain http is refused as an endpoint, before a connection attempt could fail in its own way.
    EXPECT_EQ(fetch(client, AICloudProvider::openai, "http://127.0.0.1:1/v1").error,
              AIModelCatalogError{AIModelCatalogError::Kind::invalidEndpoint});
    EXPECT_EQ(fetch(client, AICloudProvider::openai, "").error,
              AIModelCatalogError{AIModelCatalogError::Kind::invalidEndpoint});
    // Only the 401 and the oversized reply reached the server; the calls refused as invalid
    // endpoints sent nothing to it.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(AIModelCatalogClient, ListingsKeepOnlyCompatibleChatModels)
{
    using Kind = AIModelCatalogError::Kind;
    struct Case {
        AICloudProvider provider;
        QByteArray body;
        QStringList models;
        // Rows that expect success leave this out.
        std::optional<Kind> error = std::nullopt;
    };
    // Openai drops embedding and pro models and lists a repeated id once. Gemini needs
    // `generateContent` and loses its `models/` prefix. For mistral an explicit chat capability
    // overrules the name either way, and only without one does the name decide. Xai lists matching
    // aliases before the id, without repeats, and skips an alias that is not a string. Anthropic
    // shows a bare array, trimming, and `baseModelId` or `name` standing in for an unusable id.
    // Openrouter needs the vendor prefix. A readable listing with no match differs from one
    // without usable entries.
    const Case cases[] = {
        {AICloudProvider::openai,
         R"({"data":[{"id":"gpt-5.6-terra"},{"id":"text-embedding-x"},{"id":"gpt-5.6-pro"},{"id":"gpt-5.6-pro-x"},{"id":"gpt-5.6-terra"}]})",
         {"gpt-5.6-terra"}},
        {AICloudProvider::googleGemini,
         R"({"models":[{"name":"models/gemini-3.6-flash","supportedGenerationMethods":["generateContent"]},
                       {"name":"models/gemini-embed","supportedGenerationMethods":["embedContent"]},
                       {"name":"models/gemini-x","supportedGenerationMethods":[]}]})",
         {"gemini-3.6-flash"}},
        {AICloudProvider::mistral,
         R"({"data":[{"id":"my-chat","capabilities":{"completion_chat":true}},{"id":"mistral-small","capabilities":{"completion_chat":false}},{"id":"mistral-large"}]})",
         {"my-chat", "mistral-large"}},
        {AICloudProvider::xai,
         R"({"models":[{"id":"grok-4.5","aliases":["grok-latest","grok-4.5","other"]},{"id":"grok-4.3","aliases":[1]}]})",
         {"grok-latest", "grok-4.5", "grok-4.3"}},
        {AICloudProvider::anthropic,
         R"([{"id":" claude-haiku-4-5 "},{"baseModelId":"claude-x"},{"id":5,"name":"claude-n"}])",
         {"claude-haiku-4-5", "claude-x", "claude-n"}},
        {AICloudProvider::openRouter, R"({"data":[{"id":"openai/gpt-5"},{"id":"gpt-5"}]})", {"openai/gpt-5"}},
        {AICloudProvider::openai, R"({"data":[{"id":"dall-e-3"}]})", {}, Kind::noCompatibleModels},
        {AICloudProvider::openai, R"({"object":"list"})", {}, Kind::invalidResponse},
        {AICloudProvider::openai, R"([1,2])", {}, Kind::invalidResponse},
    };
    for (const Case& c : cases) {
        const auto outcome = parseModelListing(c.provider, c.body);
        EXPECT_EQ(outcome.models, c.models) << c.body.toStdString();
        EXPECT_EQ(outcome.error ? std::optional(outcome.error->kind) : std::nullopt, c.error) << c.body.toStdString();
    }
    // Unlike `[1,2]` above, which decodes but holds no usable entry, this reports a platform
    // error.
    const auto fragment = parseModelListing(AICloudProvider::openai, "\"gpt-5\"");
    EXPECT_TRUE(fragment.platformError.has_value()) << "a top level that is neither object nor array fails to decode";

    // The ids run from 0 to 204, and the cap of 200 keeps the first ones in their order, so the
    // last is 199.
    QByteArray many = "[";
    for (int i = 0; i < 205; ++i)
        many += (i ? "," : "") + QByteArray(R"({"id":"deepseek-)") + QByteArray::number(i) + "\"}";
    const auto capped = parseModelListing(AICloudProvider::deepseek, many + "]");
    ASSERT_EQ(capped.models.size(), 200);
    EXPECT_EQ(capped.models.last(), "deepseek-199");
}

TEST(AIModelStorage, KeysLoadingAndMigration)
{
    // For a built-in provider the base URL plays no part in the model key.
    EXPECT_EQ(modelStorageKey(AICloudProvider::openai, "ignored"), "ai.model.openai");
    // The URL is normalised before encoding: scheme and host in lower case, default port 443 and
    // trailing slash removed. Spellings of one endpoint thus share a key, while text that is no
    // URL falls back to the key without a suffix.
    EXPECT_EQ(modelStorageKey(AICloudProvider::custom, "HTTPS://Api.Example.com:443/v1/"),
              "ai.model.custom." + QString::fromLatin1(QByteArray("https://api.example.com/v1").toBase64()));
    EXPECT_EQ(modelStorageKey(AICloudProvider::custom, "not a url"), "ai.model.custom");
    // The catalogue key includes the endpoint even for a built-in provider.
    EXPECT_EQ(modelCatalogStorageKey(AICloudProvider::xai, "https://api.x.ai/v1/"),
              "ai.modelCatalog.models.xai." + QString::fromLatin1(QByteArray("https://api.x.ai/v1").toBase64()));

    InMemoryAIUserDefaults defaults;
    // Loading with nothing stored returns the default and also writes it, which the next line
    // reads back.
    EXPECT_EQ(loadModel(defaults, AICloudProvider::mistral, {}), "mistral-medium-latest");
    EXPECT_EQ(defaults.string("ai.model.mistral"), QString("mistral-medium-latest"));
    EXPECT_EQ(loadModel(defaults, AICloudProvider::custom, "https://a.example"), "");
    EXPECT_EQ(defaults.values().size(), 1) << "an empty custom model is not stored";
    // A model under the old key without a suffix is picked up for the endpoint, trimmed, and the
    // old key is removed.
    defaults.setString("ai.model.custom", " legacy-model ");
    EXPECT_EQ(loadModel(defaults, AICloudProvider::custom, "https://a.example"), "legacy-model");
    EXPECT_FALSE(defaults.contains("ai.model.custom"));

    InMemoryAIUserDefaults copied;
    // Sets up the state to migrate: one shared model, copied to every provider whether it suits
    // them or not.
    copied.setString("ai.model", "deepseek-v4-flash");
    for (const auto provider : allAICloudProviders())
        copied.setString("ai.model." + rawValue(provider), "deepseek-v4-flash");
    copied.setString("ai.model.mistral", "gpt-5.6-terra"); // foreign, set for one provider only
    migrateModelStorage(copied, AICloudProvider::deepseek);
    for (const auto provider : allAICloudProviders()) {
        const QString stored = *copied.string("ai.model." + rawValue(provider));
        // These providers held the shared model although it is foreign to them, and go back to
        // their recommended one. The others keep it, and mistral keeps its foreign model because
        // that differs from the shared value.
        const bool reset = QList{AICloudProvider::openai, AICloudProvider::anthropic,  AICloudProvider::googleGemini,
                                 AICloudProvider::xai,    AICloudProvider::kimiGlobal, AICloudProvider::kimi}
                               .contains(provider);
        EXPECT_EQ(stored, reset ? recommendedModel(provider)
                                : (provider == AICloudProvider::mistral ? QString("gpt-5.6-terra")
                                                                        : QString("deepseek-v4-flash")))
            << rawValue(provider).toStdString();
    }
    EXPECT_FALSE(copied.contains("ai.model"));
    EXPECT_EQ(copied.integer("ai.modelStorageMigrationVersion"), 1);
    // Puts back a value the first run had reset; with the version now at 1 the second run must
    // leave it alone.
    copied.setString("ai.model.openai", "deepseek-v4-flash");
    migrateModelStorage(copied, AICloudProvider::openai);
    EXPECT_EQ(copied.string("ai.model.openai"), QString("deepseek-v4-flash")) << "runs once";
}

} // namespace
} // namespace lumaroo
