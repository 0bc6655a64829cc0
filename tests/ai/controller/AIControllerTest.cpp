/*
 * Drives AIController from draft to result against fake stores, a manual clock and a local TLS
 * server. A test prepares a draft, starts it, advances the clock past the start pause and then
 * runs the event loop until the session leaves the streaming state. The fixture's document,
 * keychain and defaults are shared with the controller, so changing them between steps plays the
 * user editing, switching documents or changing settings. Stored settings have to be seeded before
 * the first call of controller(), which creates it.
 */
#include "ai/controller/AIController.h"

#include "ai/catalogue/AIModelStorage.h"
#include "ai/controller/AIControllerFixture.h"
#include "ai/support/FakeTlsServer.h"
#include "ai/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>

namespace lumaroo {
namespace {

using Status = AIResultState::Status;

class AIControllerTest : public ::testing::Test {
protected:
    AIControllerServices services()
    {
        AIControllerServices result;
        // The controller works on the fixture's own objects, so tests can seed and inspect them
        // directly.
        result.defaults = &defaults;
        result.modelCatalogClient = &catalog;
        result.keychain = &keychain;
        result.scheduler = &scheduler;
        result.network = {&manager, test::FakeTlsServer::clientConfiguration()};
        result.onDeviceModel = onDevice;
        // The flag is read at the time of the call, so a test can switch diagnostics on after the
        // controller exists.
        result.diagnosticsEnabled = [this] { return diagnostics; };
        return result;
    }

    AIController& controller()
    {
        // Creation waits for the first use so that a test can fill defaults and keychain
        // beforehand; the controller loads and migrates what it finds there.
        if (!m_controller) {
            m_controller = std::make_unique<AIController>(services());
            // Returns whatever the fixture's document is at that moment. Assigning to it is how a
            // test edits the text or switches documents.
            m_controller->currentSourceSnapshot = [this] { return document; };
        }
        return *m_controller;
    }

    void configureCloud(const QString& baseURL = "https://api.example.com/v1")
    {
        // Provider and URL come first because the keychain account is derived from both; a key
        // inserted earlier would sit under another account. Consent is not given here.
        controller().setCloudProvider(AICloudProvider::custom);
        controller().setCustomBaseURL(baseURL);
        controller().setModel("test-model");
        keychain.items.insert(controller().keychainAccount(), "sk-controller-key");
    }

    // What the workspace does when an action is chosen.
    std::shared_ptr<AIRequestDraftState> prepare(AITextAction action, AITextRange selection)
    {
        auto draft = std::make_shared<AIRequestDraftState>();
        draft->action = action;
        draft->selectionRange = selection;
        draft->selectionInput = aiTextInRange(document->text, selection);
        draft->fullInput = document->text;
        draft->fullRange = {0, document->text.size()};
        // The draft keeps the document as it is now. Later validation compares this snapshot with
        // the current document, which is how edits are noticed.
        draft->sourceSnapshot = document;
        // Only an empty range or a document command selects the full document here. A selection of
        // blanks keeps the selection scope, and the draft itself then falls back to the full
        // input.
        draft->setScope(action.isDocumentCommand() || selection.length < 1 ? AIRequestScope::fullDocument
                                                                           : AIRequestScope::selection);
        if (action == AITextAction::customInstruction())
            draft->setInstruction(controller().customInstruction());
        // Clearing goes before the new draft is set. Cancelling also stops a run still waiting in
        // its start pause, which would otherwise begin after the draft had been replaced.
        controller().cancelPendingTasks();
        controller().clearSession();
        controller().setDraft(draft);
        return draft;
    }

    void startAndWait()
    {
        controller().startDraftRun();
        // Starting only schedules the run. A quarter of a second on the manual clock brings it
        // due, and it begins inside this call.
        scheduler.advance(0.25);
    }

    void waitUntilSettled()
    {
        // Waiting on the signal runs the event loop, where answers arrive. States other than
        // streaming, such as needsConsent, end the loop at once. Thirty seconds without a change
        // also end it, so a stuck run shows up in the expectation that follows.
        while (controller().session() && controller().session()->status() == Status::streaming) {
            QSignalSpy changed(controller().session().get(), &AIResultState::changed);
            if (!changed.wait(30'000))
                break;
        }
    }

    InMemoryAIUserDefaults defaults;
    InMemoryAIKeychain keychain;
    test::FakeModelCatalog catalog;
    ManualClock clock;
    test::ManualDelayScheduler scheduler{clock};
    QNetworkAccessManager manager;
    std::shared_ptr<test::FakeOnDeviceModel> onDevice = std::make_shared<test::FakeOnDeviceModel>();
    bool diagnostics = false;
    // "Para one." is nine characters long, so the range {0, 9} used throughout selects exactly the
    // first paragraph.
    std::optional<AIDocumentSnapshot> document = AIDocumentSnapshot{"doc-1", "Para one.\n\n## Next\n", true};

private:
    // Declared last and so destroyed first, while the stores, the scheduler and the network
    // manager it points to still exist.
    std::unique_ptr<AIController> m_controller;
};

TEST_F(AIControllerTest, DraftScopesInstructionsAndStartChecks)
{
    auto blank = prepare(AITextAction::polish(), {4, 1});
    // The two blanks at positions 3 and 4 are what the range {3, 2} selects next.
    document->text = "Par  one.";
    blank = prepare(AITextAction::polish(), {3, 2});
    EXPECT_EQ(blank->scope(), AIRequestScope::selection);
    EXPECT_FALSE(blank->hasSelection());
    EXPECT_EQ(blank->effectiveInput(), "Par  one.") << "a blank selection runs on the whole document";

    controller().setCustomInstruction("  saved  ");
    auto custom = prepare(AITextAction::customInstruction(), {0, 3});
    EXPECT_EQ(custom->trimmedCustomInstruction(), QString("saved"));
    // Replaces the saved instruction that the draft was filled with. Trimmed, nothing is left, so
    // the draft can't start.
    custom->setInstruction(" \n");
    EXPECT_FALSE(custom->canStart());
    controller().startDraftRun();
    EXPECT_EQ(controller().draft(), custom) << "a draft that cannot start stays";

    auto polish = prepare(AITextAction::polish(), {0, 3});
    document->text = "Par changed";
    EXPECT_EQ(controller().validateRequestContext(polish), AISourceValidation::documentChanged);
    // The text is put back so that only the readiness flag differs from the draft's snapshot.
    document->text = "Par  one.";
    document->isReadyForAI = false;
    EXPECT_EQ(controller().validateRequestContext(polish), AISourceValidation::inputInProgress);
    // Same text under another id: equal content doesn't make it the same document.
    document = AIDocumentSnapshot{"doc-2", "Par  one.", true};
    EXPECT_EQ(controller().validateRequestContext(polish), AISourceValidation::differentDocument);
    controller().startDraftRun();
    EXPECT_EQ(controller().draft(), polish);
    EXPECT_EQ(controller().validateRequestContext(std::make_shared<AIRequestDraftState>()),
              AISourceValidation::unavailable);
}

TEST_F(AIControllerTest, RangesThatSplitACharacterAreInvalid)
{
    // In UTF-16 units: a is 0, the emoji 1 and 2, e is 3, its accent 4 and b is 5, six in all. {2,
    // 1} starts inside the surrogate pair and {3, 1} cuts the accent off its letter, so both fail;
    // {1, 2} and {3, 2} cover whole characters. {0, 7} runs past the end and {-1, 1} starts before
    // it.
    const QString text = QStringLiteral("a😀e\u0301b");
    struct Case {
        AITextRange range;
        bool converts;
    };
    const Case cases[] = {{{0, 1}, true}, {{1, 2}, true}, {{2, 1}, false}, {{3, 1}, false},
                          {{3, 2}, true}, {{0, 6}, true}, {{0, 7}, false}, {{-1, 1}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(aiRangeConverts(text, c.range), c.converts) << c.range.location << "," << c.range.length;

    // The id and text agree with the document checked below, so the range splitting the emoji is
    // the sole reason for refusal.
    AIApplicationContext context{QUuid::createUuid(), {"d", text, true}, {2, 1}};
    EXPECT_EQ(context.validate(AIDocumentSnapshot{"d", text, true}), AISourceValidation::invalidRange);

    document->text = text;
    auto draft = prepare(AITextAction::polish(), {3, 1});
    EXPECT_EQ(draft->scope(), AIRequestScope::selection);
    EXPECT_EQ(controller().validateRequestContext(draft), AISourceValidation::invalidRange);
    // The refused draft stays in place, so the user doesn't lose it.
    controller().startDraftRun();
    EXPECT_EQ(controller().draft(), draft);
}

TEST_F(AIControllerTest, OnDeviceChoiceWithoutAModelNeverFallsBackToTheCloud)
{
    // Cloud settings, key and consent are all in place, so a fallback would have everything it
    // needs. The failure therefore comes from the engine choice alone, and the empty label shows
    // that no engine was picked.
    configureCloud();
    controller().setCloudConsentGiven(true);
    controller().setDefaultEngine(AIEngineChoice::onDevice);
    prepare(AITextAction::polish(), {0, 9});
    startAndWait();
    ASSERT_TRUE(controller().session());
    EXPECT_EQ(controller().session()->status(), Status::failed);
    EXPECT_EQ(controller().session()->errorMessage(), QString("ai.error.notConfigured"));
    EXPECT_EQ(controller().session()->engineLabel(), "");
}

TEST_F(AIControllerTest, ConsentWaitsAndIsBoundToTheConfiguration)
{
    configureCloud();
    prepare(AITextAction::polish(), {0, 9});
    startAndWait();
    auto session = controller().session();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status(), Status::needsConsent);
    EXPECT_EQ(session->engineLabel(), "ai.engine.cloud");

    controller().setCustomBaseURL("https://other.example.com/v1");
    // The new address gets a key as well, so the refusal comes from the changed configuration and
    // not from a missing key.
    keychain.items.insert(controller().keychainAccount(), "sk-other-key");
    // Consent was asked for the earlier address. Agreeing now must not carry over to the new one,
    // so the session keeps asking and nothing is recorded.
    controller().acceptCloudConsent();
    EXPECT_EQ(session->status(), Status::needsConsent);
    EXPECT_EQ(session->errorMessage(), QString("ai.consent.configurationChanged"));
    EXPECT_FALSE(controller().cloudConsentGiven());

    // The device's model became available meanwhile: the agreement runs there and records no consent.
    onDevice->available = true;
    controller().acceptCloudConsent();
    // The fake model answers from the event loop, which hasn't run yet, so the streaming state can
    // still be observed.
    EXPECT_EQ(session->status(), Status::streaming);
    EXPECT_EQ(session->engineLabel(), "ai.engine.onDevice");
    waitUntilSettled();
    EXPECT_EQ(session->status(), Status::done);
    EXPECT_EQ(session->text(), "on-device answer");
    EXPECT_FALSE(controller().cloudConsentGiven());
    EXPECT_EQ(onDevice->prompts.value(0), aiWritingSystemPrompt());
}

TEST_F(AIControllerTest, StopRetryAndDismiss)
{
    onDevice->available = true;
    prepare(AITextAction::polish(), {0, 9});
    // Nothing in this test runs the event loop, so the fake model's answer never arrives and the
    // session stays streaming until it is stopped.
    startAndWait();
    auto session = controller().session();
    // Stopping with no text yet counts as a failure, since there is nothing to keep.
    controller().stopStreaming();
    EXPECT_EQ(session->status(), Status::failed);
    EXPECT_EQ(session->errorMessage(), QString("ai.result.stopped"));

    controller().retrySession();
    EXPECT_EQ(controller().session(), session) << "a retry reuses the result state";
    // Stands for a piece that has arrived. With text present, stopping ends in done and keeps the
    // partial result.
    session->setText("partial");
    controller().stopStreaming();
    EXPECT_EQ(session->status(), Status::done);
    EXPECT_EQ(session->text(), "partial");

    // A retry would no longer match its source. It is refused before anything is reset: status and
    // text stay, and only the message is added.
    document->text = "edited";
    controller().retrySession();
    EXPECT_EQ(session->status(), Status::done);
    EXPECT_EQ(session->text(), "partial");
    EXPECT_EQ(session->errorMessage(), QString("ai.source.documentChanged"));

    document->text = "Para one.\n\n## Next\n";
    prepare(AITextAction::polish(), {0, 9});
    controller().startDraftRun();
    controller().dismissSession();
    // One second is well past the start pause, so a run that had not been cancelled would have
    // begun here.
    scheduler.advance(1);
    EXPECT_FALSE(controller().session()) << "dismissing within the pause prevents the run";

    controller().currentSourceSnapshot = [this] { return document; };
    prepare(AITextAction::polish(), {0, 9});
    controller().startDraftRun();
    prepare(AITextAction::shorten(), {0, 9});
    scheduler.advance(1);
    EXPECT_FALSE(controller().session()) << "a new draft within the pause prevents the run";
    // Cancelled runs must leave the scheduler too, not merely do nothing when they fall due.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(AIControllerTest, PromptsCarryFindingsOnlyForQualitySuggestionsAndReviewsUseTheirSystemPrompt)
{
    onDevice->available = true;
    // Ten characters with one empty link, so the local checks have exactly one finding to pass on.
    document->text = "[a]() text";
    prepare(AITextAction::markdown(AIMarkdownCommand::qualitySuggestions), {0, 10});
    startAndWait();
    waitUntilSettled();
    // Index 1 is the user prompt. The findings go to its very end, one per list line.
    EXPECT_TRUE(onDevice->prompts.value(1).endsWith("\n\nLocal Markdown checks detected:\n- ai.localCheck.emptyLinks"));

    // Same text, same empty link: leaving the findings out depends on the command and not on the
    // content.
    prepare(AITextAction::markdown(AIMarkdownCommand::summary), {0, 10});
    startAndWait();
    waitUntilSettled();
    EXPECT_FALSE(onDevice->prompts.value(1).contains("Local Markdown checks"));

    // The blanks around the prompt are trimmed before it is sent, as the expected text below
    // shows.
    controller().setReviewPrompt("  my review prompt ", AIReviewTemplate::deAIRewrite);
    prepare(AITextAction::review(AIReviewTemplate::deAIRewrite), {0, 10});
    startAndWait();
    waitUntilSettled();
    EXPECT_EQ(onDevice->prompts.value(0), aiReviewSystemPrompt());
    EXPECT_EQ(onDevice->prompts.value(1), QString::fromUtf8("my review prompt\n\n待处理文本:\n[a]() text"));

    controller().setCustomInstruction("setting");
    auto custom = prepare(AITextAction::customInstruction(), {0, 3});
    // The draft was filled with "setting" from the preferences. The draft's own instruction wins
    // and is trimmed.
    custom->setInstruction(" from the sheet ");
    startAndWait();
    waitUntilSettled();
    EXPECT_TRUE(onDevice->prompts.value(1).startsWith("from the sheet\n\nText:\n[a]"));
}

TEST_F(AIControllerTest, SwitchingDocumentsKeepsTheStreamAndBlocksApplying)
{
    onDevice->available = true;
    prepare(AITextAction::polish(), {0, 9});
    startAndWait();
    auto session = controller().session();
    // The switch happens while the run is streaming. The run goes on to its end, and only applying
    // the result is checked against the open document.
    document = AIDocumentSnapshot{"doc-2", "other", true};
    waitUntilSettled();
    EXPECT_EQ(session->status(), Status::done);
    EXPECT_EQ(controller().validateResultApplication(session), AISourceValidation::differentDocument);
    // A new snapshot with the same id and text is accepted, so validation goes by content and not
    // by the object.
    document = AIDocumentSnapshot{"doc-1", "Para one.\n\n## Next\n", true};
    EXPECT_EQ(controller().validateResultApplication(session), AISourceValidation::valid);
    // A result state that never ran has no source to compare with.
    EXPECT_EQ(controller().validateResultApplication(std::make_shared<AIResultState>()),
              AISourceValidation::unavailable);
}

TEST_F(AIControllerTest, SettingsLoadFromSeededStoresAndMigrate)
{
    // Seeding comes before controller(), because the settings are read when it is created. The
    // spelling "Cloud" is not among the accepted values and loads as automatic.
    defaults.setString("ai.defaultEngine", "Cloud");
    defaults.setString("ai.cloudProvider", "custom");
    // Only the outer blanks are trimmed from the visible setting. The account name is normalised
    // further: lower-case scheme and host, no default port 443, no trailing slash.
    defaults.setString("ai.customBaseURL", " HTTPS://Api.Example.com:443/v1/ ");
    // A former default prompt is recognised despite CRLF line ends and surrounding blanks, and
    // gives way to the current default. The user's own text below is only trimmed.
    defaults.setString("ai.reviewPrompt.deAIRewrite",
                       "  " + retiredDefaultPrompt(AIReviewTemplate::deAIRewrite)->replace("\n", "\r\n") + "\n");
    defaults.setString("ai.reviewPrompt.aiTraceAudit", "  mine  ");
    defaults.setBoolean("ai.cloudConsentGiven.v2", true);
    defaults.setString("ai.cloudConsentScope.v2", "custom|https://api.example.com/v1");
    // An account name that still contains the default port. Loading moves the key to the
    // normalised name and removes this entry.
    keychain.items.insert("custom|https://api.example.com:443/v1", "sk-older-form");

    AIController& c = controller();
    EXPECT_EQ(c.defaultEngine(), AIEngineChoice::automatic);
    EXPECT_EQ(c.cloudProvider(), AICloudProvider::custom);
    EXPECT_EQ(c.customBaseURL(), "HTTPS://Api.Example.com:443/v1/");
    EXPECT_EQ(c.keychainAccount(), "custom|https://api.example.com/v1");
    EXPECT_EQ(keychain.items.value("custom|https://api.example.com/v1"), "sk-older-form");
    EXPECT_FALSE(keychain.items.contains("custom|https://api.example.com:443/v1"));
    EXPECT_EQ(c.reviewPrompt(AIReviewTemplate::deAIRewrite), defaultPrompt(AIReviewTemplate::deAIRewrite));
    EXPECT_EQ(c.reviewPrompt(AIReviewTemplate::aiTraceAudit), "mine");
    EXPECT_TRUE(c.cloudConsentGiven()) << "the spelling of the URL does not matter";
    EXPECT_EQ(c.connectionTestStatus().kind, AIConnectionTestStatus::Kind::idle);

    // Differs only by the trailing slash, so it is the same destination and consent stays. Another
    // host below withdraws it and deletes the stored scope.
    c.setCustomBaseURL("https://api.example.com/v1/");
    EXPECT_TRUE(c.cloudConsentGiven());
    c.setCustomBaseURL("https://elsewhere.example.com/v1");
    EXPECT_FALSE(c.cloudConsentGiven());
    EXPECT_FALSE(defaults.contains("ai.cloudConsentScope.v2"));
}

TEST_F(AIControllerTest, StartupDropsBuiltInURLsAndMismatchedConsentAndReportsFailedKeyMoves)
{
    // The address of a built-in provider is not kept as a custom one: the setting becomes empty,
    // and the empty value is stored under the v2 key.
    defaults.setString("ai.customBaseURL", "https://API.openai.com/v1/");
    defaults.setBoolean("ai.cloudConsentGiven.v2", true);
    // The consent names anthropic while the provider in use is the default, openai, so it is
    // dropped and the stored flag is set to false.
    defaults.setString("ai.cloudConsentScope.v2", "anthropic|https://api.anthropic.com");
    EXPECT_EQ(controller().customBaseURL(), "");
    EXPECT_EQ(defaults.string("ai.customBaseURL.v2"), QString(""));
    EXPECT_FALSE(controller().cloudConsentGiven());
    EXPECT_EQ(defaults.boolean("ai.cloudConsentGiven.v2"), false);

    controller().setCloudProvider(AICloudProvider::custom);
    // The key sits under the form with the port. Setting the URL asks for a move to the normalised
    // account, which needs a save, and saves fail from here on.
    keychain.items.insert("custom|https://x.example:443", "sk-move-me");
    keychain.failSaves = true;
    controller().setCustomBaseURL("https://X.example:443");
    EXPECT_EQ(controller().connectionTestStatus(),
              (AIConnectionTestStatus{AIConnectionTestStatus::Kind::failed, "ai.error.keychainSaveFailed"}));
    // The old entry must survive a failed save, or the key would be lost.
    EXPECT_TRUE(keychain.items.contains("custom|https://x.example:443"));
}

TEST_F(AIControllerTest, ConsentSurvivesModelChangesButNotProviderRoundTrips)
{
    controller().setCloudConsentGiven(true);
    // The scope consists of provider and address. The model isn't part of it, which is why
    // changing the model leaves consent alone.
    EXPECT_EQ(defaults.string("ai.cloudConsentScope.v2"), QString("openai|https://api.openai.com/v1"));
    controller().setModel("gpt-5.6-sol");
    EXPECT_TRUE(controller().cloudConsentGiven());
    // Consent is withdrawn at the moment of the change. Coming back to the same provider and
    // address doesn't revive it.
    controller().setCloudProvider(AICloudProvider::anthropic);
    controller().setCloudProvider(AICloudProvider::openai);
    EXPECT_FALSE(controller().cloudConsentGiven());
}

TEST_F(AIControllerTest, ConfigurationErrorsComeOneAtATime)
{
    controller().setCloudProvider(AICloudProvider::custom);
    struct Case {
        QString url;
        QString model;
        bool key;
        std::optional<QString> error;
    };
    // Rows differ from a working configuration in one part each, and the last row has no error. A
    // missing scheme is reported as insecure, like http; a missing host or a query makes the
    // address invalid; a blank model counts as missing.
    const Case cases[] = {
        {"", "m", true, QString("ai.error.invalidBaseURL")},
        {"http://api.example.com", "m", true, QString("ai.error.insecureBaseURL")},
        {"//api.example.com/v1", "m", true, QString("ai.error.insecureBaseURL")},
        {"https:///v1", "m", true, QString("ai.error.invalidBaseURL")},
        {"https://api.example.com/v1?x=1", "m", true, QString("ai.error.invalidBaseURL")},
        {"https://api.example.com/v1", " ", true, QString("ai.error.modelMissing")},
        {"https://api.example.com/v1", "m", false, QString("ai.error.apiKeyMissing")},
        {"https://api.example.com/v1", "m", true, std::nullopt},
    };
    for (const Case& c : cases) {
        controller().setCustomBaseURL(c.url);
        controller().setModel(c.model);
        // Some rows share an address and so an account. Without clearing, the row that expects a
        // missing key would find the one inserted by the row before. The insertion follows
        // setCustomBaseURL because the account depends on it.
        keychain.items.clear();
        if (c.key)
            keychain.items.insert(controller().keychainAccount(), "k");
        EXPECT_EQ(controller().cloudConfigurationError(), c.error) << c.url.toStdString();
    }
}

TEST_F(AIControllerTest, KeyLineModelWarningsAndRefreshRules)
{
    controller().setCloudProvider(AICloudProvider::custom);
    // The label shows the host in lower case and without the port. Text with no host leaves just
    // the provider name.
    controller().setCustomBaseURL("https://Host.Example:8443/v1");
    EXPECT_EQ(controller().providerKeyLabel(), QString::fromUtf8("ai.provider.custom · host.example"));
    controller().setCustomBaseURL("no url");
    EXPECT_EQ(controller().providerKeyLabel(), "ai.provider.custom");
    EXPECT_FALSE(controller().canRefreshModelCatalog());
    controller().refreshModelCatalog();
    EXPECT_EQ(controller().modelCatalogStatus().message, "ai.settings.modelRefreshUnsupported");

    controller().setCloudProvider(AICloudProvider::deepseek);
    // The retired name is recognised despite its case and outer blanks.
    controller().setModel("  DeepSeek-Chat ");
    EXPECT_EQ(controller().modelWarning(), QString("ai.settings.currentModelRetired"));
    controller().setModel("deepseek-v4-flash");
    EXPECT_EQ(controller().modelWarning(), std::nullopt);

    EXPECT_FALSE(controller().canRefreshModelCatalog()) << "no key";
    controller().saveAPIKey("  sk-deep  ");
    // The key is trimmed, and a built-in provider's account is its plain name, without an address.
    EXPECT_EQ(keychain.items.value("deepseek"), "sk-deep");
    EXPECT_EQ(controller().apiKeyStatusText(), "ai.settings.keySavedForProvider");
    ASSERT_TRUE(controller().canRefreshModelCatalog());
    controller().refreshModelCatalog();
    EXPECT_FALSE(controller().canRefreshModelCatalog()) << "refreshing";
    ASSERT_EQ(catalog.calls.size(), 1u);
    EXPECT_EQ(catalog.calls[0]->apiKey, "sk-deep");
    // The test plays the server here; until this call the refresh counts as running and a second
    // one is not allowed.
    catalog.calls[0]->done({{"deepseek-v4-pro"}, std::nullopt, std::nullopt});
    EXPECT_EQ(controller().modelCatalogStatus().kind, AIModelCatalogRefreshStatus::Kind::succeeded);
    EXPECT_EQ(controller().discoveredModels(), QStringList{"deepseek-v4-pro"});
    // The chosen deepseek-v4-flash is not in the fetched list, which holds only deepseek-v4-pro.
    // It was accepted before because there was no list to compare with.
    EXPECT_EQ(controller().modelWarning(), QString("ai.settings.currentModelNotInCatalog"));
    EXPECT_EQ(defaults.stringList(
                  modelCatalogStorageKey(AICloudProvider::deepseek, defaultBaseURL(AICloudProvider::deepseek))),
              QStringList{"deepseek-v4-pro"});
    EXPECT_EQ(controller().modelChoices(), (QStringList{"deepseek-v4-flash", "deepseek-v4-pro"}));

    // Saving a blank key deletes the stored one, and the models discovered with it go as well.
    controller().saveAPIKey(" ");
    EXPECT_FALSE(keychain.items.contains("deepseek"));
    EXPECT_TRUE(controller().discoveredModels().isEmpty());
    EXPECT_EQ(controller().apiKeyStatusText(), "ai.settings.keyMissingForProvider");

    // A provider change while a refresh runs: the late answer stores nothing.
    controller().saveAPIKey("sk-deep");
    controller().refreshModelCatalog();
    controller().setCloudProvider(AICloudProvider::mistral);
    // The fake's cancel function leaves the callback usable, so this answer really reaches the
    // controller after the provider has changed, and it must be ignored.
    catalog.calls.back()->done({{"deepseek-x"}, std::nullopt, std::nullopt});
    EXPECT_EQ(controller().modelCatalogStatus().kind, AIModelCatalogRefreshStatus::Kind::idle);
    EXPECT_TRUE(controller().discoveredModels().isEmpty());
    // This storage key held a list earlier in the test, so its absence shows both that the old
    // list was removed and that the late answer wrote none.
    EXPECT_FALSE(defaults.contains(
        modelCatalogStorageKey(AICloudProvider::deepseek, defaultBaseURL(AICloudProvider::deepseek))));
}

TEST_F(AIControllerTest, DiagnosticsOnlyWhileSwitchedOn)
{
    QStringList lines;
    // Qt takes a plain function pointer as its handler, so the lambda can't capture. The static
    // pointer gives it access to the local list.
    static QStringList* sink = nullptr;
    sink = &lines;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        // Other categories are ignored, so unrelated Qt messages can't disturb the comparison.
        if (QLatin1String(context.category) == QLatin1String("LumarooMarkdown.ai"))
            sink->append(text);
    });
    onDevice->available = true;
    prepare(AITextAction::polish(), {0, 9});
    startAndWait();
    EXPECT_TRUE(lines.isEmpty());
    diagnostics = true;
    controller().stopStreaming();
    // The handler has to be restored before lines goes out of scope, since sink points to it. An
    // ASSERT between installing and restoring would return early and skip this, so only EXPECT is
    // used there.
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, QStringList{"[LumarooAI] stop streaming action=polish"});
}

TEST_F(AIControllerTest, ACloudRunThroughTheServerWithConsentStopAndRetry)
{
    // Two content pieces and an end marker: "Better " and "text." join to "Better text.".
    test::FakeTlsServer server;
    auto response = test::ScriptedResponse::streamed(200,
                                                     {"data: {\"choices\":[{\"delta\":{\"content\":\"Better \"}}]}\n",
                                                      "data: {\"choices\":[{\"delta\":{\"content\":\"text.\"}}]}\n",
                                                      "data: [DONE]\n"},
                                                     20);
    server.setResponse(response);
    configureCloud(server.baseURL() + "/v1");
    prepare(AITextAction::polish(), {0, 9});
    startAndWait();
    auto session = controller().session();
    ASSERT_EQ(session->status(), Status::needsConsent);
    // While consent is pending, no request has reached the server, so the document's text has not
    // been sent.
    EXPECT_TRUE(server.requests().isEmpty());

    controller().acceptCloudConsent();
    EXPECT_TRUE(controller().cloudConsentGiven());
    EXPECT_EQ(session->status(), Status::streaming);
    waitUntilSettled();
    EXPECT_EQ(session->status(), Status::done);
    EXPECT_EQ(session->text(), "Better text.");
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests()[0].body).object();
    EXPECT_EQ(body.value("model").toString(), "test-model");
    // The second message carries the task prompt followed by the selected nine characters, not the
    // whole document.
    EXPECT_EQ(body.value("messages").toArray()[1].toObject().value("content").toString(),
              AITextAction::polish().taskPrompt() + "\n\nText:\nPara one.");

    // Retry against a server that stalls after the first piece, then stop.
    auto stalled =
        test::ScriptedResponse::streamed(200, {"data: {\"choices\":[{\"delta\":{\"content\":\"Better \"}}]}\n"});
    // The connection stays open after the single piece, so the run can't finish by itself and has
    // to be stopped.
    stalled.closeAtEnd = false;
    server.setResponse(stalled);
    // Consent for this address is already recorded, so the retry starts directly. It empties the
    // earlier text, which lets the loop below recognise the first new piece.
    controller().retrySession();
    EXPECT_EQ(session->text(), "");
    QSignalSpy changed(session.get(), &AIResultState::changed);
    while (session->text().isEmpty() && changed.wait(30'000)) {
    }
    // Text has arrived, so stopping ends in done and keeps "Better ".
    controller().stopStreaming();
    EXPECT_EQ(session->status(), Status::done);
    EXPECT_EQ(session->text(), "Better ");
}

TEST_F(AIControllerTest, ConnectionTestSucceedsOnFirstTextAndFailsWithTheEngineError)
{
    test::FakeTlsServer server;
    configureCloud(server.baseURL() + "/v1");
    server.setResponse(
        test::ScriptedResponse::streamed(200, {"data: {\"choices\":[{\"delta\":{\"content\":\"OK\"}}]}\n"}));
    // Created before the test starts so that status changes during the request can wake the loop
    // below.
    QSignalSpy status(&controller(), &AIController::statusChanged);
    controller().testConnection();
    EXPECT_EQ(controller().connectionTestStatus().kind, AIConnectionTestStatus::Kind::testing);
    // The kind is checked before each wait, so an outcome already reached is not waited for.
    // Thirty seconds without a signal end the loop and let the expectation fail.
    while (controller().connectionTestStatus().kind == AIConnectionTestStatus::Kind::testing && status.wait(30'000)) {
    }
    // The scripted answer has no end marker: the first visible text is enough to succeed.
    EXPECT_EQ(controller().connectionTestStatus().kind, AIConnectionTestStatus::Kind::succeeded);
    EXPECT_FALSE(controller().cloudConsentGiven()) << "a test asks no consent";

    // Only white space, then the body is cut: the failure is reported.
    test::ScriptedResponse cut;
    // The header announces 100000 bytes but far fewer follow, so the transfer ends early. Blanks
    // don't count as an answer, or this would succeed before the cut.
    cut.pieces = {{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"
                   "data: {\"choices\":[{\"delta\":{\"content\":\"  \"}}]}\n",
                   0}};
    server.setResponse(cut);
    controller().testConnection();
    while (controller().connectionTestStatus().kind == AIConnectionTestStatus::Kind::testing && status.wait(30'000)) {
    }
    EXPECT_EQ(controller().connectionTestStatus().kind, AIConnectionTestStatus::Kind::failed);
}

} // namespace
} // namespace lumaroo
