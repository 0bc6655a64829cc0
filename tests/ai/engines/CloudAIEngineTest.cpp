#include "ai/engines/CloudAIEngine.h"

#include "ai/support/FakeTlsServer.h"
#include "ai/support/QtPrinters.h"
#include "ai/support/StreamRecorder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>

namespace lumaroo {
namespace {

using test::FakeTlsServer;
using test::ScriptedResponse;

class CloudAIEngineTest : public ::testing::Test {
protected:
    CloudAIEngine engine(AICloudAPIStyle style = AICloudAPIStyle::openAICompatible, QString base = {})
    {
        CloudAIEngine engine;
        engine.baseURL = base.isNull() ? server.baseURL() + "/v1" : base;
        engine.apiKey = "sk-test-key-123456";
        engine.model = style == AICloudAPIStyle::anthropicMessages ? "claude-haiku-4-5" : "gpt-5.6-terra";
        engine.apiStyle = style;
        engine.session = {&manager, FakeTlsServer::clientConfiguration()};
        return engine;
    }

    test::StreamOutcome run(const CloudAIEngine& engine, const QString& system = "sys", const QString& user = "usr")
    {
        auto stream = engine.stream(system, user);
        return test::recordUntilEnd(*stream);
    }

    static QByteArray openAIEvent(const QString& text)
    {
        const QJsonObject event{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}};
        return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
    }

    AIEngineError engineError(const test::StreamOutcome& outcome)
    {
        EXPECT_TRUE(outcome.failure.has_value());
        if (!outcome.failure)
            return {};
        EXPECT_EQ(outcome.failure->kind, AIStreamFailure::Kind::engine);
        return outcome.failure->engineError;
    }

    QNetworkAccessManager manager;
    FakeTlsServer server;
};

TEST_F(CloudAIEngineTest, OpenAIRequestCarriesHeadersBodyAndExtraBody)
{
    server.setResponse(ScriptedResponse::streamed(200, {openAIEvent("ok"), "data: [DONE]\n\n"}));
    CloudAIEngine e = engine(AICloudAPIStyle::openAICompatible, server.baseURL() + "/v1///");
    e.requestProfile.additionalBody = {{"reasoning_effort", "low"}, {"model", "other-model"}};
    const auto outcome = run(e, "the system", "the user");
    EXPECT_EQ(outcome.elements, QStringList{"ok"});
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-test-key-123456");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_FALSE(request.headers.contains("x-api-key"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("model").toString(), "other-model") << "extra body entries replace keys";
    EXPECT_EQ(body.value("reasoning_effort").toString(), "low");
    EXPECT_EQ(body.value("stream").toBool(), true);
    EXPECT_EQ(body.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "system"}, {"content", "the system"}},
                                                            QJsonObject{{"role", "user"}, {"content", "the user"}}}));
}

TEST_F(CloudAIEngineTest, AnthropicRequestUsesItsHeadersAndOutputLimits)
{
    struct Case {
        const char* model;
        int maxTokens;
        bool outputConfig;
    };
    for (const Case& c : {Case{"CLAUDE-OPUS-5-20260101", 16384, true}, Case{"claude-haiku-4-5", 3072, false}}) {
        FakeTlsServer local;
        local.setResponse(ScriptedResponse::streamed(
            200, {"event: content_block_delta\n",
                  "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"hi\"}}\n\n"}));
        CloudAIEngine e = engine(AICloudAPIStyle::anthropicMessages, local.baseURL() + "/");
        e.model = c.model;
        e.requestProfile.additionalBody = {{"reasoning_effort", "low"}};
        const auto outcome = run(e, "the system", "the user");
        EXPECT_EQ(outcome.elements, QStringList{"hi"});
        ASSERT_EQ(local.requests().size(), 1);
        const auto& request = local.requests().first();
        EXPECT_EQ(request.target, "/v1/messages");
        EXPECT_EQ(request.headers.value("x-api-key"), "sk-test-key-123456");
        EXPECT_EQ(request.headers.value("anthropic-version"), "2023-06-01");
        EXPECT_FALSE(request.headers.contains("authorization"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body.value("max_tokens").toInt(), c.maxTokens) << c.model;
        EXPECT_EQ(body.contains("output_config"), c.outputConfig) << c.model;
        if (c.outputConfig) {
            EXPECT_EQ(body.value("output_config").toObject().value("effort").toString(), "low");
        }
        EXPECT_EQ(body.value("system").toString(), "the system");
        EXPECT_FALSE(body.contains("reasoning_effort"));
        EXPECT_EQ(body.value("messages").toArray(),
                  (QJsonArray{QJsonObject{{"role", "user"}, {"content", "the user"}}}));
    }
}

TEST_F(CloudAIEngineTest, ConfigurationFaultsFailBeforeSending)
{
    struct Case {
        QString base;
        QString key;
        AIEngineError::Kind kind;
    };
    const Case cases[] = {
        {"   ", "k", AIEngineError::Kind::notConfigured},
        {"https://api.example.com/v1", "", AIEngineError::Kind::notConfigured},
        {"http://127.0.0.1:1/v1", "k", AIEngineError::Kind::insecureBaseURL},
        {"127.0.0.1/v1", "k", AIEngineError::Kind::invalidBaseURL},
        {"https:///v1", "k", AIEngineError::Kind::insecureBaseURL},
    };
    for (const Case& c : cases) {
        CloudAIEngine e = engine(AICloudAPIStyle::openAICompatible, c.base);
        e.apiKey = c.key;
        EXPECT_EQ(engineError(run(e)).kind, c.kind) << c.base.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CloudAIEngineTest, EventsSplitAnywhereArriveAsTheWholeTextSoFar)
{
    const QByteArray b = openAIEvent(QString::fromUtf8("b€"));
    const qsizetype euro = b.indexOf("\xe2\x82\xac");
    server.setResponse(ScriptedResponse::streamed(
        200,
        {openAIEvent("a").left(10), openAIEvent("a").mid(10) + b.left(euro + 1), b.mid(euro + 1),
         ": comment\n\nevent: x\ndata: {not json}\ndata: {\"choices\":[]}\ndata: "
         "{\"choices\":[{\"delta\":{\"content\":null}}]}\n",
         openAIEvent("c").replace("\n\n", "\r\n"), "data:[DONE]\r\n", openAIEvent("never")},
        5));
    const auto outcome = run(engine());
    EXPECT_EQ(outcome.elements, (QStringList{"a", QString::fromUtf8("ab€"), QString::fromUtf8("ab€c")}));
    EXPECT_EQ(outcome.truncated, false);
}

TEST_F(CloudAIEngineTest, EndingWithoutTextIsAnEmptyResponse)
{
    for (const QByteArray done : {"data: [DONE]\n", "data:[DONE]\n", ""}) {
        FakeTlsServer local;
        local.setResponse(ScriptedResponse::streamed(200, {"data: {\"choices\":[]}\n", done}));
        EXPECT_EQ(engineError(run(engine(AICloudAPIStyle::openAICompatible, local.baseURL()))).kind,
                  AIEngineError::Kind::emptyResponse);
    }
}

TEST_F(CloudAIEngineTest, TruncatedAnswersAreReported)
{
    server.setResponse(ScriptedResponse::streamed(
        200, {openAIEvent("part"), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n",
              "data: [DONE]\n"}));
    EXPECT_EQ(run(engine()).truncated, true);

    FakeTlsServer anthropic;
    anthropic.setResponse(ScriptedResponse::streamed(
        200, {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"cut\"}}\n",
              "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n"}));
    const auto outcome = run(engine(AICloudAPIStyle::anthropicMessages, anthropic.baseURL()));
    EXPECT_EQ(outcome.elements, QStringList{"cut"});
    EXPECT_EQ(outcome.truncated, true);
}

TEST_F(CloudAIEngineTest, ABodyEndingWithoutTheEndSignalIsCutShort)
{
    const QByteArray anthropicText = "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"half\"}}\n\n";
    struct Case {
        const char* name;
        AICloudAPIStyle style;
        QList<QByteArray> pieces;
        bool truncated;
    };
    const QList<Case> cases = {
        {"openAI: [DONE]", AICloudAPIStyle::openAICompatible, {openAIEvent("half"), "data: [DONE]\n\n"}, false},
        {"openAI: a finish reason without [DONE]",
         AICloudAPIStyle::openAICompatible,
         {openAIEvent("half"), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"},
         false},
        {"openAI: a null finish reason only",
         AICloudAPIStyle::openAICompatible,
         {openAIEvent("half"), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":null}]}\n\n"},
         true},
        {"openAI: the body ends between two events", AICloudAPIStyle::openAICompatible, {openAIEvent("half")}, true},
        {"anthropic: message_stop",
         AICloudAPIStyle::anthropicMessages,
         {anthropicText, "data: {\"type\":\"message_stop\"}\n\n"},
         false},
        {"anthropic: a stop reason",
         AICloudAPIStyle::anthropicMessages,
         {anthropicText, "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"},
         false},
        {"anthropic: the body ends between two events", AICloudAPIStyle::anthropicMessages, {anthropicText}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTlsServer local;
        local.setResponse(ScriptedResponse::streamed(200, c.pieces));
        const auto outcome = run(engine(c.style, local.baseURL()));
        EXPECT_EQ(outcome.elements, QStringList{"half"});
        ASSERT_FALSE(outcome.failure) << outcome.failure->localizedDescription().toStdString();
        EXPECT_EQ(outcome.truncated, c.truncated);
    }
}

TEST_F(CloudAIEngineTest, AnthropicErrorEvents)
{
    struct Case {
        QByteArray event;
        QString description;
    };
    const Case cases[] = {
        {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded right now"}})",
         "Overloaded right now"},
        {R"({"type":"error"})", "ai.result.failed"},
        {R"({"type":"error","error":{"message":"Your credit quota is used up"}})", "ai.error.rateLimited"},
    };
    for (const Case& c : cases) {
        FakeTlsServer local;
        local.setResponse(ScriptedResponse::streamed(
            200, {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"x\"}}\n", "data: " + c.event + "\n"}));
        const auto outcome = run(engine(AICloudAPIStyle::anthropicMessages, local.baseURL()));
        EXPECT_EQ(outcome.elements, QStringList{"x"});
        const AIEngineError error = engineError(outcome);
        EXPECT_EQ(error.kind, AIEngineError::Kind::provider);
        EXPECT_EQ(outcome.failure->localizedDescription(), c.description);
    }
}

TEST_F(CloudAIEngineTest, HttpErrorsReadTheirBody)
{
    const QByteArray longMessage = QByteArray(5000, 'm');
    struct Case {
        ScriptedResponse response;
        int status;
        std::optional<QString> message;
        QString description;
    };
    const Case cases[] = {
        {ScriptedResponse::whole(401, R"({"error":{"message":"bad key"}})", "WWW-Authenticate: Bearer\r\n"), 401,
         QString("bad key"), "ai.error.invalidAPIKey"},
        {ScriptedResponse::whole(403, "nope"), 403, QString("nope"), "ai.error.permissionDenied"},
        {ScriptedResponse::whole(429, R"({"message":"slow down"})"), 429, QString("slow down"), "ai.error.rateLimited"},
        {ScriptedResponse::whole(500, R"({"error":{"message":")" + longMessage + R"("}})"), 500, std::nullopt,
         "ai.error.httpWithMessage"},
        {ScriptedResponse::whole(500, ""), 500, std::nullopt, "ai.error.http"},
        {ScriptedResponse::whole(502, "gateway down"), 502, QString("gateway down"), "ai.error.httpWithMessage"},
    };
    for (const Case& c : cases) {
        FakeTlsServer local;
        local.setResponse(c.response);
        const auto outcome = run(engine(AICloudAPIStyle::openAICompatible, local.baseURL()));
        const AIEngineError error = engineError(outcome);
        EXPECT_EQ(error.kind, AIEngineError::Kind::http);
        EXPECT_EQ(error.statusCode, c.status);
        if (c.message) {
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_EQ(outcome.failure->localizedDescription(), c.description) << c.status;
    }
}

TEST_F(CloudAIEngineTest, ALongErrorBodyIsReadOnlyUntilEnough)
{
    QByteArray body;
    for (int line = 0; line < 100; ++line)
        body += QByteArray(99, 'a' + line % 26) + '\n';
    server.setResponse(ScriptedResponse::whole(500, body));
    const auto outcome = run(engine());
    const AIEngineError error = engineError(outcome);
    // Lines are joined without separators until 4001 characters are there: 41 lines of 99.
    EXPECT_EQ(error.message->size(), 41 * 99);
    EXPECT_EQ(outcome.failure->localizedDescription(), "ai.error.httpWithMessage");
    EXPECT_EQ(redactedProviderText(error.message)->size(), 503);
}

TEST_F(CloudAIEngineTest, ABodyCutMidStreamFailsAndKeepsItsText)
{
    ScriptedResponse response;
    response.pieces = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100000\r\n\r\n" + openAIEvent("kept"),
         0}};
    server.setResponse(response);
    const auto outcome = run(engine());
    EXPECT_EQ(outcome.elements, QStringList{"kept"});
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, AIStreamFailure::Kind::transport);
}

TEST_F(CloudAIEngineTest, AnErrorBodyThatFailsToArriveReportsTheReadFailure)
{
    // The status line came, the body announced its length and the connection closed part way through it.
    ScriptedResponse response;
    response.pieces = {{"HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
                        "Content-Length: 100000\r\n\r\n{\"error\":{\"message\":\"partial",
                        0}};
    server.setResponse(response);
    const auto outcome = run(engine());
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, AIStreamFailure::Kind::transport);
    EXPECT_NE(outcome.failure->localizedDescription(), "ai.error.http");
    EXPECT_NE(outcome.failure->localizedDescription(), "ai.error.httpWithMessage");

    // An error body that stalls past the time-out is a time-out.
    ScriptedResponse stalled = ScriptedResponse::streamed(500, {"{\"error\":"});
    stalled.closeAtEnd = false;
    FakeTlsServer local;
    local.setResponse(stalled);
    CloudAIEngine e = engine(AICloudAPIStyle::openAICompatible, local.baseURL());
    e.requestProfile.timeout = 0.3;
    const auto timedOut = run(e);
    ASSERT_TRUE(timedOut.failure);
    EXPECT_EQ(timedOut.failure->kind, AIStreamFailure::Kind::timedOut);
}

TEST_F(CloudAIEngineTest, CancelMidStreamClosesTheConnectionSilently)
{
    server.setResponse([&] {
        auto response = ScriptedResponse::streamed(200, {openAIEvent("a")});
        response.closeAtEnd = false;
        return response;
    }());
    auto stream = engine().stream("s", "u");
    QStringList elements;
    bool ended = false;
    QObject::connect(stream.get(), &AIStream::received, [&](const QString& text) {
        elements.append(text);
        stream->cancel();
    });
    QObject::connect(stream.get(), &AIStream::finished, [&] { ended = true; });
    QObject::connect(stream.get(), &AIStream::failed, [&] { ended = true; });
    QSignalSpy disconnected(&server, &FakeTlsServer::clientDisconnected);
    ASSERT_TRUE(disconnected.wait(30'000));
    EXPECT_EQ(elements, QStringList{"a"});
    EXPECT_FALSE(ended);
}

TEST_F(CloudAIEngineTest, AStallPastTheTimeOutFailsAsTimeOut)
{
    auto response = ScriptedResponse::streamed(200, {openAIEvent("slow")});
    response.closeAtEnd = false;
    server.setResponse(response);
    CloudAIEngine e = engine();
    e.requestProfile.timeout = 0.3;
    const auto outcome = run(e);
    EXPECT_EQ(outcome.elements, QStringList{"slow"});
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, AIStreamFailure::Kind::timedOut);
    EXPECT_EQ(outcome.failure->localizedDescription(), "ai.error.timedOut");
}

TEST_F(CloudAIEngineTest, OversizedLinesAndAnswersFail)
{
    struct Case {
        QList<QByteArray> pieces;
    };
    const QByteArray bigLine = "data: " + QByteArray((1 << 20) + 16, 'x');
    QList<QByteArray> manyEvents;
    const QByteArray event = openAIEvent(QString(1 << 16, QLatin1Char('y')));
    for (qsizetype sent = 0; sent <= (8 << 20); sent += event.size())
        manyEvents.append(event);
    for (const auto& pieces : {QList<QByteArray>{bigLine}, manyEvents}) {
        FakeTlsServer local;
        local.setResponse(ScriptedResponse::streamed(200, pieces));
        const auto outcome = run(engine(AICloudAPIStyle::openAICompatible, local.baseURL()));
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, AIStreamFailure::Kind::responseTooLarge);
        EXPECT_EQ(outcome.failure->localizedDescription(), "ai.error.responseTooLarge");
    }
}

TEST(AIEngineError, DescriptionsAndRedaction)
{
    using Kind = AIEngineError::Kind;
    struct Case {
        AIEngineError error;
        QString key;
        QString description;
    };
    const QString redacted = "[redacted-api-key]";
    const Case cases[] = {
        {{Kind::http, 401, QString("whatever")}, {}, "ai.error.invalidAPIKey"},
        {{Kind::http, 500, QString("  ")}, {}, "ai.error.http"},
        {{Kind::provider, 0, QString("Incorrect API key provided")}, {}, "ai.error.invalidAPIKey"},
        {{Kind::provider, 0, QString("UNAUTHORIZED")}, {}, "ai.error.invalidAPIKey"},
        {{Kind::provider, 0, QString("Forbidden region")}, {}, "ai.error.permissionDenied"},
        {{Kind::provider, 0, QString("Rate limit reached")}, {}, "ai.error.rateLimited"},
        {{Kind::provider, 0, QString("bad sk-abcdef123 here")}, {}, "bad " + redacted + " here"},
        {{Kind::provider, 0, QString("SK-PROJ-abcdef1 x")}, {}, redacted + " x"},
        {{Kind::provider, 0, QString("key sk-ant-api03-xyzxyz")}, {}, "key " + redacted},
        {{Kind::provider, 0, QString("sk-or-v1-abcdef")}, {}, redacted},
        {{Kind::provider, 0, QString("got xai-ABCDEF12")}, {}, "got " + redacted},
        {{Kind::provider, 0, QString("tsk-abcdefgh stays")}, {}, "tsk-abcdefgh stays"},
        {{Kind::provider, 0, QString("echo api key: AIzaSyXXXX1234")}, {}, "echo " + redacted},
        {{Kind::provider, 0, QString("echo Api_Key provided abcdefgh")}, {}, "echo " + redacted},
        {{Kind::provider, 0, QString("echoed AIzaQQQQ99 back")}, "AIzaQQQQ99", "echoed " + redacted + " back"},
        {{Kind::provider, 0, QString("short abc")}, "abc", "short abc"},
        {{Kind::provider, 0, QString("echoed aizaqqqq99 back")}, "AIzaQQQQ99", "echoed " + redacted + " back"},
        {{Kind::provider, 0, QString("key=Tk%2Bab%2fCD%3d99 refused")}, "Tk+ab/CD=99", "key=" + redacted + " refused"},
        {{Kind::provider, 0, QString("KEY TK+AB/CD=99 REFUSED")}, "Tk+ab/CD=99", "KEY " + redacted + " REFUSED"},
        {{Kind::provider, 0, QString("   ")}, {}, "   "},
        {{Kind::notConfigured}, {}, "ai.error.notConfigured"},
        {{Kind::emptyResponse}, {}, "ai.error.emptyResponse"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.description(c.key), c.description) << c.error.message.value_or("").toStdString();

    const QString longText = QString::fromUtf8("é").repeated(499) + QStringLiteral("e\u0301") + "tail";
    const auto cut = redactedProviderText(longText);
    EXPECT_EQ(*cut, QString::fromUtf8("é").repeated(499) + QStringLiteral("e\u0301") + "...");
    EXPECT_EQ(redactedProviderText(QString(500, 'x')), QString(500, 'x'));
    EXPECT_EQ(redactedProviderText(std::nullopt), std::nullopt);
}

TEST(AIEngineError, ProviderMessagesFromErrorBodies)
{
    struct Case {
        const char* body;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {R"({"error":{"message":"m","type":"t"}})", QString("m")},
        {R"({"error":{"message":"","type":"t"}})", QString("t")},
        {R"({"error":{},"message":"top"})", QString("top")},
        {R"({"error":"text","message":"top"})", QString("top")},
        {R"([1])", std::nullopt},
        {"  ", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(providerMessageFromErrorBody(c.body), c.message) << c.body;
}

} // namespace
} // namespace lumaroo
