/*
 * Drives the AI settings form through its named widgets and compares it with the controller it
 * edits. Data runs both ways: typing, clicks and picker choices reach the controller or the key
 * store, and changes made there directly must show in the form. The fixture joins one controller
 * to in-memory stores and a model catalogue that answers when the test tells it to. Only the
 * connection test talks to a server, a local one, and has to wait for events. The last test checks
 * that both settings windows hold this same form.
 */
#include "app/settings/AISettingsSection.h"

#include "ai/controller/AIControllerFixture.h"
#include "ai/support/FakeTlsServer.h"
#include "ai/text/AILocalizedText.h"
#include "app/settings/AISettingsStatusLine.h"
#include "app/settings/AISettingsWindowView.h"
#include "app/settings/AppSettingsView.h"
#include "platform/app/BuildSettings.h"
#include "ui/ai/AISymbolLabel.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Expected wording is looked up by key, so the tests don't depend on the wording itself.
QString text(const char* key)
{
    return aiLocalized(QLatin1String(key));
}

// Accepts either of two shades, so a check doesn't depend on which of them the form draws.
bool isGreen(const QColor& color)
{
    return color == QColor(QStringLiteral("#28A745")) || color == QColor(QStringLiteral("#30D158"));
}

bool isOrange(const QColor& color)
{
    return color == QColor(QStringLiteral("#FF9500")) || color == QColor(QStringLiteral("#FF9F0A"));
}

// A controller over in-memory defaults and keys, a catalogue the test answers and a network that trusts only the
// fake server, with the form on screen.
struct SectionFixture {
    // The controller gets pointers to these members, so they are declared before it and outlive
    // it.
    InMemoryAIUserDefaults defaults;
    InMemoryAIKeychain keychain;
    test::FakeModelCatalog catalog;
    ManualClock clock;
    // Takes the clock by reference, so the clock has to be declared first.
    test::ManualDelayScheduler scheduler{clock};
    QNetworkAccessManager manager;
    std::unique_ptr<AIController> ai;
    // Built on the controller and declared after it, so the form is destroyed while its controller
    // still exists.
    std::unique_ptr<AISettingsSection> section;

    SectionFixture()
    {
        AIControllerServices services;
        services.defaults = &defaults;
        services.modelCatalogClient = &catalog;
        services.keychain = &keychain;
        services.scheduler = &scheduler;
        services.network = {&manager, test::FakeTlsServer::clientConfiguration()};
        // Fixes the on-device state as unavailable, whatever machine runs the tests.
        services.onDeviceModel = std::make_shared<UnavailableOnDeviceLanguageModel>();
        services.diagnosticsEnabled = [] { return false; };
        ai = std::make_unique<AIController>(services);
        section = std::make_unique<AISettingsSection>(*ai);
        // isVisible is true only when every ancestor is shown as well, so the tests of folded
        // parts need the form on screen.
        section->show();
    }

    // Looks a widget up by type and object name. A wrong name is reported before null is returned,
    // so the message is already out when a caller uses the pointer.
    template <typename T> T* find(const QString& name) const
    {
        T* widget = section->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* keyField() const { return find<QLineEdit>(QStringLiteral("aiAPIKeyField")); }
    QLineEdit* baseURLField() const { return find<QLineEdit>(QStringLiteral("aiBaseURLField")); }
    QPushButton* button(const char* name) const { return find<QPushButton>(QLatin1String(name)); }
    // Asks for the widget's own hidden flag, so the answer doesn't depend on whether its ancestors
    // are on screen.
    bool shown(const char* name) const { return !find<QWidget>(QLatin1String(name))->isHidden(); }
    AISettingsStatusLine* status(const char* name) const { return find<AISettingsStatusLine>(QLatin1String(name)); }

    // Puts a key in the store without going through the form, then signals the change so that the
    // form redraws. The account is that of the provider chosen at this moment, so choose the
    // provider before calling this.
    void saveKeyInStore(const QString& key = QStringLiteral("sk-saved"))
    {
        keychain.items.insert(ai->keychainAccount(), key);
        emit keychain.presenceChanged();
    }
    void choose(const char* picker, const QString& rawValue) const
    {
        QComboBox* box = find<QComboBox>(QLatin1String(picker));
        // Emits the signal a user's choice would send, since setting the index from code does not
        // emit activated. The row is found by the raw value stored with it, not by its title.
        emit box->activated(box->findData(rawValue));
    }
    // Selecting everything first makes the first typed character replace the old text. An empty
    // value types nothing and would leave the old text in place.
    void retype(QLineEdit* field, const QString& value) const
    {
        field->selectAll();
        QTest::keyClicks(field, value);
    }
};

} // namespace

TEST(AISettingsSection, TheButtonsAndRowsFollowProviderKeyBaseURLAndModel)
{
    struct Case {
        const char* name;
        AICloudProvider provider;
        QString baseURL;
        // An engaged but null string is different from nothing: it is passed to setModel and
        // leaves the form without a model.
        std::optional<QString> model; // nothing: the provider's own
        bool keySaved;
        QString typedKey;
        // The rows fill these by position. For the saved key with only spaces typed, they read:
        // save off, delete shown, test, consent and refresh on, no recommended button, no address
        // row, hint shown, refresh supported, no warning.
        bool save, deleteShown, test, consent, refresh, useRecommended, baseURLRow, hint, refreshUnsupported,
            baseURLWarning;
    };
    const QString openaiModel = recommendedModel(AICloudProvider::openai);
    // Together the rows fix the rules. Saving needs a typed key that is not blank and, for a
    // custom provider, a usable address. Testing and consent need a saved key, a model and a
    // usable address. Refreshing needs a saved key and a provider that lists models, but no model.
    // Deleting needs only a saved key, so it stays available over plain HTTP. The recommended name
    // inside spaces still brings up the recommended button, so that comparison does not trim.
    const Case cases[] = {
        {"nothing saved",
         AICloudProvider::openai,
         {},
         openaiModel,
         false,
         {}, //
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         true,
         false,
         false},
        {"a saved key and only spaces typed",
         AICloudProvider::openai,
         {},
         openaiModel,
         true,
         "   ", //
         false,
         true,
         true,
         true,
         true,
         false,
         false,
         true,
         false,
         false},
        {"the recommended model inside spaces",
         AICloudProvider::openai,
         {},
         " " + openaiModel + " ",
         true,
         "sk-new",
         true,
         true,
         true,
         true,
         true,
         true,
         false,
         true,
         false,
         false},
        {"no model",
         AICloudProvider::openai,
         {},
         QString(),
         true,
         {}, //
         false,
         true,
         false,
         false,
         true,
         true,
         false,
         true,
         false,
         false},
        {"a Qwen provider lists no models",
         AICloudProvider::qwen,
         {},
         std::nullopt,
         true,
         {}, //
         false,
         true,
         true,
         true,
         false,
         false,
         false,
         true,
         true,
         false},
        {"custom over HTTPS", AICloudProvider::custom, "https://llm.example.com/v1", "house-model", true, "sk-new",
         true, true, true, true, false, false, true, false, true, false},
        {"custom over plain HTTP", AICloudProvider::custom, "http://llm.example.com/v1", "house-model", true, "sk-new",
         false, true, false, false, false, false, true, false, true, true},
        {"custom with no address", AICloudProvider::custom, "not a url", "house-model", false, "sk-new", //
         false, false, false, false, false, false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no saved key or typed text carries over.
        SectionFixture f;
        // The order matters. The saved key is filed under the chosen provider's account, and a
        // change of provider or address empties the key field, so typing comes last.
        f.ai->setCloudProvider(c.provider);
        if (c.provider == AICloudProvider::custom)
            f.ai->setCustomBaseURL(c.baseURL);
        if (c.model)
            f.ai->setModel(*c.model);
        if (c.keySaved)
            f.saveKeyInStore();
        QTest::keyClicks(f.keyField(), c.typedKey);

        EXPECT_EQ(f.button("aiSaveKeyButton")->isEnabled(), c.save);
        EXPECT_EQ(f.shown("aiDeleteKeyButton"), c.deleteShown);
        EXPECT_EQ(f.button("aiTestConnectionButton")->isEnabled(), c.test);
        EXPECT_EQ(f.find<QCheckBox>("aiConsentToggle")->isEnabled(), c.consent);
        EXPECT_EQ(f.button("aiRefreshModelsButton")->isEnabled(), c.refresh);
        EXPECT_EQ(f.shown("aiUseRecommendedModelButton"), c.useRecommended);
        EXPECT_EQ(f.shown("aiBaseURLRow"), c.baseURLRow);
        EXPECT_EQ(f.shown("aiDefaultModelHint"), c.hint);
        EXPECT_EQ(f.shown("aiBaseURLWarning"), c.baseURLWarning);
        // The note is compared in every case, since it has a text either way and only the wording
        // depends on the provider.
        EXPECT_EQ(f.find<QLabel>("aiModelRefreshNote")->text(),
                  text(c.refreshUnsupported ? "ai.settings.modelRefreshUnsupported" : "ai.settings.modelRefreshNote"));
        if (c.baseURLWarning) {
            // The label has to repeat the controller's own reason, which differs between an
            // insecure address and one that can't be read at all.
            EXPECT_EQ(f.find<AISymbolLabel>("aiBaseURLWarning")->text(), f.ai->baseURLError().value_or(QString()));
        }
        if (c.hint) {
            EXPECT_EQ(f.find<QLabel>("aiDefaultModelHint")->text(),
                      aiLocalizedFormat("ai.settings.defaultModelHint", {recommendedModel(c.provider)}));
        }
    }
}

TEST(AISettingsSection, PickersListTheirCasesInOrderAndWriteTheChoice)
{
    SectionFixture f;
    QComboBox* engine = f.find<QComboBox>("aiEnginePicker");
    // Stops here on a wrong count, because the loop below reads three rows.
    ASSERT_EQ(engine->count(), 3);
    const QStringList engineTitles = {text("ai.engineChoice.auto"), text("ai.engineChoice.onDevice"),
                                      text("ai.engineChoice.cloud")};
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(engine->itemText(row), engineTitles[row]);
    f.choose("aiEnginePicker", "cloud");
    EXPECT_EQ(f.ai->defaultEngine(), AIEngineChoice::cloud);
    // The other direction: the controller changes by itself and the picker has to follow.
    f.ai->setDefaultEngine(AIEngineChoice::onDevice);
    EXPECT_EQ(engine->currentData().toString(), "onDevice");

    QComboBox* provider = f.find<QComboBox>("aiProviderPicker");
    const QList<AICloudProvider> providers = allAICloudProviders();
    ASSERT_EQ(provider->count(), providers.size());
    // The picker's rows must keep the order of the provider list, because each row is compared
    // with the provider at the same index.
    for (int row = 0; row < providers.size(); ++row)
        EXPECT_EQ(provider->itemText(row), displayName(providers[row]));
    f.choose("aiProviderPicker", rawValue(AICloudProvider::custom));
    EXPECT_EQ(f.ai->cloudProvider(), AICloudProvider::custom);
    // The choice comes back from the controller into the form, which now needs an address.
    EXPECT_TRUE(f.shown("aiBaseURLRow"));
}

TEST(AISettingsSection, ATypedKeyIsEmptiedWhenTheProviderOrTheStoredBaseURLChanges)
{
    SectionFixture f;
    f.ai->setCloudProvider(AICloudProvider::custom);
    f.ai->setCustomBaseURL("https://a.example.com/v1");
    QLineEdit* key = f.keyField();

    // The address is stored only when its editing finishes; until then the key and the half-typed text stay,
    // even through a redraw for something else.
    QTest::keyClicks(key, "sk-1");
    // Created after the setup, so only writes made from here on are counted.
    QSignalSpy settings(f.ai.get(), &AIController::settingsChanged);
    f.retype(f.baseURLField(), "https://b.example.com/v1");
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(f.ai->customBaseURL(), "https://a.example.com/v1");
    // Causes a redraw that has nothing to do with the address. If it refilled the field from the
    // controller, the stored a.example.com would replace the text being typed.
    emit f.keychain.presenceChanged();
    EXPECT_EQ(f.baseURLField()->text(), "https://b.example.com/v1");
    EXPECT_EQ(key->text(), "sk-1");
    // Return finishes the editing and stores the address. The typed key was meant for the earlier
    // address, so it must go before it could be saved for the new one.
    QTest::keyClick(f.baseURLField(), Qt::Key_Return);
    EXPECT_EQ(f.ai->customBaseURL(), "https://b.example.com/v1");
    EXPECT_EQ(key->text(), "");
    EXPECT_FALSE(f.button("aiSaveKeyButton")->isEnabled());

    // Finishing again without a change writes nothing and keeps the key.
    QTest::keyClicks(key, "sk-2");
    // Forgets the change to b.example.com, which the spy has counted.
    settings.clear();
    // Return reports finished editing even when the text is the same, so a stored address that
    // does not differ must not count as a change.
    QTest::keyClick(f.baseURLField(), Qt::Key_Return);
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(key->text(), "sk-2");

    // Another setting keeps it; a change of address or provider from elsewhere, or from the picker, empties it.
    f.ai->setModel("other-model");
    EXPECT_EQ(key->text(), "sk-2");
    f.ai->setCustomBaseURL("https://c.example.com/v1");
    EXPECT_EQ(key->text(), "");
    EXPECT_EQ(f.baseURLField()->text(), "https://c.example.com/v1");
    // Each change below needs a newly typed key, because the one before it emptied the field.
    QTest::keyClicks(key, "sk-3");
    f.choose("aiProviderPicker", rawValue(AICloudProvider::openai));
    EXPECT_EQ(key->text(), "");
    QTest::keyClicks(key, "sk-4");
    f.ai->setCloudProvider(AICloudProvider::deepseek);
    EXPECT_EQ(key->text(), "");
    EXPECT_TRUE(f.keychain.items.isEmpty()) << "no key was saved on the way";
}

TEST(AISettingsSection, ARedrawLeavesTheFieldBeingTypedInAlone)
{
    SectionFixture f;
    QLineEdit* model = f.find<QLineEdit>("aiModelField");
    f.retype(model, "my-modle");
    // Position 5 lies after the o of my-modle, so Backspace removes that o and leaves the cursor
    // at 4.
    model->setCursorPosition(5);
    QTest::keyClick(model, Qt::Key_Backspace);
    EXPECT_EQ(f.ai->model(), "my-mdle") << "the model is written as it is typed";
    emit f.keychain.presenceChanged();
    // Setting the text again would move the cursor to the end, position 7, even for equal text.
    // Staying at 4 shows that the redraw left the field alone.
    EXPECT_EQ(model->cursorPosition(), 4);

    QPlainTextEdit* instruction = f.find<QPlainTextEdit>("aiCustomInstructionEditor");
    QTest::keyClicks(instruction, "Be brief.");
    EXPECT_EQ(f.ai->customInstruction(), "Be brief.");
    emit f.keychain.presenceChanged();
    // Nine characters were typed, so the cursor is at their end. Replacing the text would have put
    // it back at 0.
    EXPECT_EQ(instruction->textCursor().position(), 9);
    f.ai->setCustomInstruction("Set elsewhere");
    // Leaving the editor alone holds only while its text agrees with the controller; a different
    // value still replaces it.
    EXPECT_EQ(instruction->toPlainText(), "Set elsewhere");
}

TEST(AISettingsSection, SavingAndDeletingAKeyClearTheFieldAndTheEarlierResults)
{
    SectionFixture f;
    // Refreshing the model list needs a saved key, so one is stored before the click.
    f.saveKeyInStore("sk-old");
    f.button("aiRefreshModelsButton")->click();
    EXPECT_TRUE(f.status("aiModelListStatus")->isBusy());
    EXPECT_EQ(f.status("aiModelListStatus")->text(), text("ai.settings.refreshingModels"));
    EXPECT_FALSE(f.button("aiRefreshModelsButton")->isEnabled()) << "no second refresh while one runs";
    ASSERT_EQ(f.catalog.calls.size(), 1u);
    // The catalogue answers only now, which let the lines above look at the busy state. Two models
    // come back, hence the 2 in the message.
    f.catalog.calls[0]->done({{"gpt-a", "gpt-b"}, std::nullopt, std::nullopt});
    EXPECT_EQ(f.status("aiModelListStatus")->text(), aiLocalizedFormat("ai.settings.modelsRefreshed", {"2"}));
    EXPECT_EQ(f.status("aiModelListStatus")->symbol(), "checkmark.circle");
    EXPECT_TRUE(isGreen(f.status("aiModelListStatus")->color()));

    QTest::keyClicks(f.keyField(), "  sk-new  ");
    f.button("aiSaveKeyButton")->click();
    // The spaces around the typed key are trimmed before it is stored.
    EXPECT_EQ(f.keychain.items.value("openai"), "sk-new");
    EXPECT_EQ(f.keyField()->text(), "");
    EXPECT_EQ(f.status("aiModelListStatus")->text(), "") << "the list fetched with the old key is gone";
    EXPECT_TRUE(f.shown("aiDeleteKeyButton"));
    // Kept and read again after the deletion, so the form has to update this label and not replace
    // it.
    auto* keyStatus = f.find<AISymbolLabel>("aiKeyStatus");
    EXPECT_EQ(keyStatus->symbol(), "key.fill");
    EXPECT_TRUE(isGreen(keyStatus->color()));
    EXPECT_EQ(keyStatus->text(), f.ai->apiKeyStatusText());

    f.button("aiRefreshModelsButton")->click();
    // The last call is the refresh just started. This time the third field carries an error, which
    // turns the line into an orange warning.
    f.catalog.calls.back()->done({{}, std::nullopt, QStringLiteral("Host unreachable")});
    EXPECT_EQ(f.status("aiModelListStatus")->symbol(), "exclamationmark.triangle");
    EXPECT_TRUE(isOrange(f.status("aiModelListStatus")->color()));
    EXPECT_FALSE(f.status("aiModelListStatus")->text().isEmpty());

    // A key typed but not saved has to go as well when the saved one is deleted.
    QTest::keyClicks(f.keyField(), "sk-typed");
    f.button("aiDeleteKeyButton")->click();
    EXPECT_FALSE(f.keychain.items.contains("openai"));
    EXPECT_EQ(f.keyField()->text(), "");
    EXPECT_FALSE(f.shown("aiDeleteKeyButton"));
    EXPECT_EQ(f.status("aiModelListStatus")->text(), "");
    EXPECT_EQ(keyStatus->symbol(), "key.slash");
    EXPECT_EQ(keyStatus->text(), aiLocalizedFormat("ai.settings.keyMissingForProvider", {f.ai->providerKeyLabel()}));
}

TEST(AISettingsSection, ThePresetPickerAppearsWithTwoChoicesAndWritesTheModel)
{
    SectionFixture f;
    QComboBox* presets = f.find<QComboBox>("aiModelPresetPicker");
    const QStringList choices = f.ai->modelChoices();
    // Guards the index 1 used below, and two is also the least number of choices for which the
    // picker shows.
    ASSERT_GE(choices.size(), 2);
    EXPECT_TRUE(f.shown("aiModelPresetPicker"));
    ASSERT_EQ(presets->count(), choices.size());
    EXPECT_EQ(presets->currentText(), f.ai->model());
    // Row 1 chosen as a user would choose it. The model must change in the controller and in the
    // text field too.
    emit presets->activated(1);
    EXPECT_EQ(f.ai->model(), choices[1]);
    EXPECT_EQ(f.find<QLineEdit>("aiModelField")->text(), choices[1]);

    // The custom endpoint suggests nothing: its one choice is the model typed.
    f.ai->setCloudProvider(AICloudProvider::custom);
    f.ai->setCustomBaseURL("https://llm.example.com/v1");
    f.ai->setModel("house-model");
    EXPECT_EQ(f.ai->modelChoices(), QStringList{"house-model"});
    EXPECT_FALSE(f.shown("aiModelPresetPicker"));
}

TEST(AISettingsSection, ReviewPromptsOpenOnDemandAndResetToTheirDefault)
{
    SectionFixture f;
    const AIReviewTemplate audit = AIReviewTemplate::nativeChineseAudit;
    // The object names of the editor, its disclosure and its reset button all end in this raw
    // value.
    const QString raw = rawValue(audit);
    for (AIReviewTemplate reviewTemplate : allAIReviewTemplates()) {
        // Asks for real visibility, because an editor inside a folded parent need not be hidden
        // itself.
        EXPECT_FALSE(f.find<QPlainTextEdit>("aiReviewPromptEditor:" + rawValue(reviewTemplate))->isVisible())
            << "closed at first";
    }
    QPlainTextEdit* editor = f.find<QPlainTextEdit>("aiReviewPromptEditor:" + raw);
    f.find<QToolButton>("aiReviewPromptDisclosure:" + raw)->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->toPlainText(), defaultPrompt(audit)) << "the full built-in prompt, role and task";

    // Opening does not have to leave the cursor at the end, and the typed words are expected after
    // the prompt.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " Extra.");
    EXPECT_EQ(f.ai->reviewPrompt(audit), defaultPrompt(audit) + " Extra.");
    f.find<QPushButton>("aiResetPromptButton:" + raw)->click();
    EXPECT_EQ(f.ai->reviewPrompt(audit), defaultPrompt(audit));
    EXPECT_EQ(editor->toPlainText(), defaultPrompt(audit));

    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    // Emptying by hand differs from the reset button: the default must not be written back into
    // the editor while the user is clearing it.
    EXPECT_EQ(f.ai->reviewPrompt(audit), "") << "an emptied prompt is stored empty; requests then use the default";
    EXPECT_EQ(editor->toPlainText(), "");
}

TEST(AISettingsSection, AConnectionTestShowsItsProgressThenItsSuccess)
{
    test::FakeTlsServer server;
    // A single streamed piece of content is enough for the test to count as a success.
    server.setResponse(
        test::ScriptedResponse::streamed(200, {"data: {\"choices\":[{\"delta\":{\"content\":\"OK\"}}]}\n"}, 50));
    SectionFixture f;
    // Provider, address, model and key are entered in this order because storing a new address
    // empties the key field. The key is then saved under the account that belongs to this
    // endpoint.
    f.choose("aiProviderPicker", rawValue(AICloudProvider::custom));
    f.retype(f.baseURLField(), server.baseURL() + "/v1");
    QTest::keyClick(f.baseURLField(), Qt::Key_Return);
    f.retype(f.find<QLineEdit>("aiModelField"), "test-model");
    QTest::keyClicks(f.keyField(), "sk-test");
    f.button("aiSaveKeyButton")->click();
    EXPECT_EQ(f.keychain.items.value(f.ai->keychainAccount()), "sk-test");

    QPushButton* test = f.button("aiTestConnectionButton");
    // Clicking a disabled button does nothing, so the test stops here if some part of the setup
    // did not arrive.
    ASSERT_TRUE(test->isEnabled());
    test->click();
    AISettingsStatusLine* status = f.status("aiConnectionStatus");
    EXPECT_TRUE(status->isBusy());
    EXPECT_EQ(status->text(), text("ai.settings.testTesting"));
    EXPECT_FALSE(test->isEnabled()) << "no second test while one runs";

    // Made after the click without missing the result, since the answer can arrive only once
    // events are processed in the wait below.
    QSignalSpy changed(f.ai.get(), &AIController::statusChanged);
    // The signal may also report other changes, so the kind is checked again each time. A wait of
    // 30 seconds without a signal ends the loop, and the checks below then fail instead of
    // hanging.
    while (f.ai->connectionTestStatus().kind == AIConnectionTestStatus::Kind::testing && changed.wait(30'000)) {
    }
    EXPECT_FALSE(status->isBusy());
    EXPECT_EQ(status->text(), text("ai.settings.testSucceeded"));
    EXPECT_EQ(status->symbol(), "checkmark.circle");
    EXPECT_TRUE(isGreen(status->color()));
    EXPECT_TRUE(test->isEnabled());
    ASSERT_EQ(server.requests().size(), 1);
    // The key saved through the form is the one sent. Header names are looked up in lower case.
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer sk-test");
}

TEST(AISettingsSection, TheOnDeviceLineAndThePrivacyNotesOpenClosed)
{
    SectionFixture f;
    auto* onDevice = f.find<AISymbolLabel>("aiOnDeviceStatus");
    // Follows from the fixture, whose on-device model is never available.
    EXPECT_EQ(onDevice->text(), text("ai.settings.onDeviceUnavailable"));
    EXPECT_EQ(onDevice->symbol(), "exclamationmark.triangle");

    QWidget* body = f.find<QWidget>("aiPrivacyBody");
    EXPECT_FALSE(body->isVisible());
    f.find<QToolButton>("aiPrivacyDisclosure")->click();
    EXPECT_TRUE(body->isVisible());
    // Each note's label carries its string key as object name, so one key finds both the label and
    // its expected text.
    for (const char* key : {"ai.privacy.onDevice", "ai.privacy.cloud", "ai.privacy.byok"})
        EXPECT_EQ(body->findChild<AISymbolLabel*>(QLatin1String(key))->text(), text(key));
    // The link needs the maker's address; a build without one leaves its row out.
    const bool hasAddress = !BuildSettings::compiled().privacyPolicyURL.trimmed().isEmpty();
    // Compared with the build's own setting, so the test holds with or without an address.
    EXPECT_EQ(body->findChild<QToolButton*>("aiPrivacyLink") != nullptr, hasAddress);
}

TEST(AISettingsSection, BothSettingsWindowsShowTheOneForm)
{
    test::WorkspaceFixture w;
    InMemoryAIKeychain keychain;
    test::FakeModelCatalog catalog;
    QNetworkAccessManager manager;
    WorkspaceAIServices services;
    services.network = {&manager, std::nullopt};
    services.keychain = &keychain;
    services.modelCatalogClient = &catalog;
    services.onDeviceModel = std::make_shared<UnavailableOnDeviceLanguageModel>();
    // Comes before the windows are built, since both take their assistant from this workspace.
    w.assistant().installAI(services);

    AppSettingsView settings({w.writingPreferences(), w.announcements(), w.sheets(), w.publishing(), w.language(),
                              w.commands(), w.defaultApplication(), w.assistant(), w.defaults});
    AISettingsWindowView aiSettings(w.assistant(), w.language(), w.announcements());
    // The casts give the two window types the common type that the list needs.
    for (QWidget* window : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&aiSettings)}) {
        const QList<AISettingsSection*> sections = window->findChildren<AISettingsSection*>();
        // Exactly one form per window. This also guards the index on the next line.
        ASSERT_EQ(sections.size(), 1) << window->objectName().toStdString();
        EXPECT_EQ(sections[0]->objectName(), "aiSettingsSection");
    }
}

} // namespace lumaroo
