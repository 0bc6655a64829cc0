/*
 * Keeps the AI settings, the current draft and the one result session, and drives each request to
 * an engine. A draft becomes a run request, waits for a scheduled start, has its source text
 * checked, is given an engine, may stop for cloud consent, and then streams into the session's
 * state. Settings are written to the user defaults as they change, and most keys, accounts and the
 * consent scope derive from the current provider and base URL, so those two must be set before
 * anything that depends on them. Replacing or dropping a stream object is what cancels it.
 */
#include "ai/controller/AIController.h"

#include "ai/catalogue/AIModelStorage.h"
#include "ai/checks/LocalMarkdownChecks.h"
#include "ai/engines/CloudAIEngine.h"

#include <QPointer>
#include <QUrl>

namespace lumaroo {

namespace {

const QString defaultEngineKey = QStringLiteral("ai.defaultEngine");
const QString cloudProviderKey = QStringLiteral("ai.cloudProvider");
const QString customBaseURLKey = QStringLiteral("ai.customBaseURL.v2");
// Read only while the ".v2" key is absent; loadCustomBaseURL then writes that key and does not
// come back to this one.
const QString legacyCustomBaseURLKey = QStringLiteral("ai.customBaseURL");
const QString customInstructionKey = QStringLiteral("ai.customInstruction");
// The flag counts only together with the scope below it, which names the provider and endpoint the
// user agreed to.
const QString consentKey = QStringLiteral("ai.cloudConsentGiven.v2");
const QString consentScopeKey = QStringLiteral("ai.cloudConsentScope.v2");

// The wording only keeps the reply short: testConnection accepts any text that is not blank, not
// just "OK".
const QString connectionTestSystemPrompt = QStringLiteral("You are a connection test endpoint. Reply with OK only.");
const QString connectionTestUserPrompt = QStringLiteral("Reply with OK.");

QString reviewPromptKey(AIReviewTemplate reviewTemplate)
{
    return QStringLiteral("ai.reviewPrompt.") + rawValue(reviewTemplate);
}

// Makes two prompts comparable that differ only in outer white space or line ends: "a\r\nb" and
// "a\nb" both become "a\nb".
QString withLineFeeds(const QString& text)
{
    QString result = text.trimmed();
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result.trimmed();
}

} // namespace

// These strings are stored in the settings and also end the localisation keys in title(), so
// changing one loses saved choices and breaks a lookup. The automatic choice is written as "auto",
// and initialise() reads every text other than "cloud" and "onDevice" as automatic.
QString rawValue(AIEngineChoice choice)
{
    switch (choice) {
    case AIEngineChoice::automatic:
        return QStringLiteral("auto");
    case AIEngineChoice::onDevice:
        return QStringLiteral("onDevice");
    case AIEngineChoice::cloud:
        return QStringLiteral("cloud");
    }
    return {};
}

QString title(AIEngineChoice choice)
{
    return aiLocalized(QStringLiteral("ai.engineChoice.") + rawValue(choice));
}

AIController::AIController(AIControllerServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // The settings come first because the keychain account asked for below depends on the provider
    // and the custom URL. The signal is connected before the question, so that the answer of the
    // background read reaches the settings view.
    initialise();
    connect(m_services.keychain, &AIKeychain::presenceChanged, this, &AIController::settingsChanged);
    prefetchKeyPresence();
}

// Redraws ask whether a key is stored without waiting; asking once per account starts the background read.
void AIController::prefetchKeyPresence()
{
    m_services.keychain->hasAPIKey(keychainAccount());
}

AIController::~AIController()
{
    cancelStream();
    if (m_cancelPendingDraftStart)
        m_cancelPendingDraftStart();
    m_connectionTest.reset();
    cancelModelCatalogTask();
}

// ---- Initialiser and migrations

void AIController::initialise()
{
    AIUserDefaults& defaults = *m_services.defaults;
    const QString engine = defaults.string(defaultEngineKey).value_or(QString());
    m_defaultEngine = engine == QLatin1String("cloud")      ? AIEngineChoice::cloud
                      : engine == QLatin1String("onDevice") ? AIEngineChoice::onDevice
                                                            : AIEngineChoice::automatic;
    m_cloudProvider = aiCloudProviderFromRawValue(defaults.string(cloudProviderKey).value_or(QString()))
                          .value_or(AICloudProvider::openai);
    // The order matters from here on: the migration needs the provider and must precede loadModel,
    // a custom provider's model key needs the URL, and the cached list is looked up by provider
    // and URL.
    migrateModelStorage(defaults, m_cloudProvider);
    m_customBaseURL = loadCustomBaseURL();
    m_model =
        loadModel(defaults, m_cloudProvider, m_cloudProvider == AICloudProvider::custom ? m_customBaseURL : QString());
    m_discoveredModels = cachedModels();
    m_customInstruction = defaults.string(customInstructionKey).value_or(QString());
    for (const AIReviewTemplate reviewTemplate : allAIReviewTemplates())
        m_reviewPrompts.insert(reviewTemplate, loadReviewPromptOverride(reviewTemplate));
    m_cloudConsentGiven = defaults.boolean(consentKey).value_or(false);
    // A missing scope also differs from the identity, so a flag stored without one is withdrawn as
    // well.
    if (m_cloudConsentGiven && defaults.string(consentScopeKey) != cloudConfigurationIdentity()) {
        m_cloudConsentGiven = false;
        defaults.setBoolean(consentKey, false);
        defaults.remove(consentScopeKey);
    }
    // Its failure shows as the connection-test status, so it starts once that status is in place.
    migrateCustomKeychainAccount(m_customBaseURL);
}

QString AIController::loadCustomBaseURL()
{
    AIUserDefaults& defaults = *m_services.defaults;
    // Once the newer key exists it wins, even when it holds an empty text; that is how a cleared
    // URL stays cleared.
    if (const auto stored = defaults.string(customBaseURLKey))
        return *stored;
    QString value = defaults.string(legacyCustomBaseURLKey).value_or(QString()).trimmed();
    if (const auto normalized = normalizedAIBaseURL(value)) {
        for (const AICloudProvider provider : allAICloudProviders()) {
            // An old custom URL that is just the standard endpoint of a listed provider is
            // dropped, since that provider can be chosen directly. A provider whose default URL
            // does not normalise yields no value, which cannot equal the one found here.
            if (provider != AICloudProvider::custom && normalizedAIBaseURL(defaultBaseURL(provider)) == normalized) {
                value.clear();
                break;
            }
        }
    }
    // Written even when empty, so that the old key is not looked at again on the next start.
    defaults.setString(customBaseURLKey, value);
    return value;
}

// Blank text and an unedited copy of a retired default both give the current default, so users who
// never changed the prompt receive the newer one. Nothing is written back; the comparison is
// repeated at each start.
QString AIController::loadReviewPromptOverride(AIReviewTemplate reviewTemplate) const
{
    const QString stored = m_services.defaults->string(reviewPromptKey(reviewTemplate)).value_or(QString());
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty())
        return defaultPrompt(reviewTemplate);
    const auto retired = retiredDefaultPrompt(reviewTemplate);
    if (retired && withLineFeeds(trimmed) == withLineFeeds(*retired))
        return defaultPrompt(reviewTemplate);
    return trimmed;
}

void AIController::migrateCustomKeychainAccount(const QString& baseURL)
{
    const auto normalized = normalizedAIBaseURL(baseURL);
    if (!normalized)
        return;
    // Rebuilds the account name as it used to be formed: trimmed, without slashes at either end,
    // and all in lower case. For example " /Abc/V1/ " gives "custom|abc/v1". The new name must
    // match the one keychainAccount() builds, or the moved key would not be found.
    QString older = baseURL.trimmed();
    while (older.startsWith(QLatin1Char('/')))
        older.remove(0, 1);
    while (older.endsWith(QLatin1Char('/')))
        older.chop(1);
    const QString olderAccount = QStringLiteral("custom|") + older.toLower();
    const QString currentAccount = QStringLiteral("custom|") + *normalized;
    if (olderAccount == currentAccount)
        return;
    // The move runs beside the GUI: a keyring may ask the user to unlock it, which must not stop start-up or typing.
    QPointer<AIController> self(this);
    // The URL is captured to tell whether the answer still concerns the current endpoint. If the
    // user has typed another one meanwhile, a failed move must not overwrite the status that
    // belongs to the new URL.
    m_services.keychain->moveAPIKey(olderAccount, currentAccount, [self, baseURL](bool moved) {
        if (!self || moved || self->m_customBaseURL != baseURL)
            return;
        self->m_connectionTestStatus = {AIConnectionTestStatus::Kind::failed,
                                        aiLocalized(QStringLiteral("ai.error.keychainSaveFailed"))};
        emit self->statusChanged();
    });
}

// ---- Settings

QString AIController::reviewPrompt(AIReviewTemplate reviewTemplate) const
{
    return m_reviewPrompts.value(reviewTemplate, defaultPrompt(reviewTemplate));
}

void AIController::setDefaultEngine(AIEngineChoice choice)
{
    m_defaultEngine = choice;
    m_services.defaults->setString(defaultEngineKey, rawValue(choice));
    emit settingsChanged();
}

// The provider is assigned first because the model key, the base URL, the consent identity and the
// keychain account used by the following calls are all computed from it.
void AIController::setCloudProvider(AICloudProvider provider)
{
    m_cloudProvider = provider;
    m_services.defaults->setString(cloudProviderKey, rawValue(provider));
    reloadModelForProvider();
    revokeConsentIfConfigurationChanged();
    resetConnectionTest();
    prefetchKeyPresence();
    emit settingsChanged();
}

// The URL is saved whichever provider is selected, but the model, its list and the keychain
// account follow it only while the custom provider is in use.
void AIController::setCustomBaseURL(const QString& url)
{
    m_customBaseURL = url;
    m_services.defaults->setString(customBaseURLKey, url);
    if (m_cloudProvider == AICloudProvider::custom) {
        // The model has to be reloaded before persistModel(): that call already writes under the
        // new URL's key, and with the old m_model it would overwrite the model remembered for this
        // endpoint.
        m_model = loadModel(*m_services.defaults, AICloudProvider::custom, url);
        persistModel();
        m_discoveredModels = cachedModels();
        // A request still under way was made for the previous endpoint, so its answer must not
        // fill the new endpoint's list.
        cancelModelCatalogTask();
        m_modelCatalogStatus = {};
        revokeConsentIfConfigurationChanged();
        resetConnectionTest();
        migrateCustomKeychainAccount(url);
    } else {
        // With another provider selected the identity does not contain the custom URL, so editing
        // that URL alone leaves a matching consent in place.
        revokeConsentIfConfigurationChanged();
        resetConnectionTest();
    }
    prefetchKeyPresence();
    emit settingsChanged();
    emit statusChanged();
}

// Changing the model discards the connection test, which was run with the former model, but keeps
// the cloud consent, whose scope holds only provider and endpoint. A consent question already on
// screen does notice the change, through cloudRunIdentity().
void AIController::setModel(const QString& model)
{
    m_model = model;
    persistModel();
    emit settingsChanged();
}

void AIController::setCustomInstruction(const QString& instruction)
{
    m_customInstruction = instruction;
    m_services.defaults->setString(customInstructionKey, instruction);
    emit settingsChanged();
}

void AIController::setReviewPrompt(const QString& text, AIReviewTemplate reviewTemplate)
{
    m_reviewPrompts.insert(reviewTemplate, text);
    m_services.defaults->setString(reviewPromptKey(reviewTemplate), text);
    emit settingsChanged();
}

void AIController::setCloudConsentGiven(bool given)
{
    m_cloudConsentGiven = given;
    persistCloudConsent();
    emit settingsChanged();
}

// Flag and scope are written together: the scope records what was agreed to, and a withdrawn
// consent leaves no scope behind that a later start could match.
void AIController::persistCloudConsent()
{
    m_services.defaults->setBoolean(consentKey, m_cloudConsentGiven);
    if (m_cloudConsentGiven)
        m_services.defaults->setString(consentScopeKey, cloudConfigurationIdentity());
    else
        m_services.defaults->remove(consentScopeKey);
}

// Compares the stored scope with the present configuration instead of withdrawing on every call,
// so setting the same provider or an equivalent URL again does not make the user consent twice.
void AIController::revokeConsentIfConfigurationChanged()
{
    if (m_cloudConsentGiven && m_services.defaults->string(consentScopeKey) != cloudConfigurationIdentity()) {
        m_cloudConsentGiven = false;
        persistCloudConsent();
    }
}

// Destroying the stream also ends its signal connections, so a test of the former configuration
// cannot report into the cleared status.
void AIController::resetConnectionTest()
{
    m_connectionTest.reset();
    m_connectionTestStatus = {};
    emit statusChanged();
}

void AIController::reloadModelForProvider()
{
    cancelModelCatalogTask();
    m_modelCatalogStatus = {};
    // loadModel returns the provider's own stored or recommended model, so the model of the
    // provider just left is not carried over.
    m_model = loadModel(*m_services.defaults, m_cloudProvider, effectiveBaseURL());
    persistModel();
    m_discoveredModels = cachedModels();
}

void AIController::persistModel()
{
    // The key comes from the current provider and URL, so callers must have updated both, and
    // m_model, beforehand.
    m_services.defaults->setString(modelStorageKey(m_cloudProvider, effectiveBaseURL()), m_model);
    resetConnectionTest();
}

void AIController::cancelModelCatalogTask()
{
    // Cancelling is not relied on alone: a callback that still arrives carries the older number
    // and is ignored by refreshModelCatalog's check. For example, a request started at 4 is stale
    // once this makes it 5.
    ++m_modelCatalogGeneration;
    // The member is emptied before the call, so a cancel function that leads back here is not
    // called a second time.
    if (m_cancelModelCatalogTask)
        std::exchange(m_cancelModelCatalogTask, nullptr)();
}

QStringList AIController::cachedModels() const
{
    return m_services.defaults->stringList(modelCatalogStorageKey(m_cloudProvider, effectiveBaseURL()))
        .value_or(QStringList());
}

QString AIController::effectiveBaseURL() const
{
    return m_cloudProvider == AICloudProvider::custom ? m_customBaseURL : defaultBaseURL(m_cloudProvider);
}

// Custom endpoints each have their own key, named by normalised URL or, failing that, by the text
// as typed; the other providers have one key each. Renaming an account here makes stored keys
// unreachable unless they are moved, as migrateCustomKeychainAccount does.
QString AIController::keychainAccount() const
{
    if (m_cloudProvider != AICloudProvider::custom)
        return rawValue(m_cloudProvider);
    return QStringLiteral("custom|") + normalizedAIBaseURL(m_customBaseURL).value_or(m_customBaseURL);
}

// The scope of a consent: provider and normalised endpoint. Spellings of a URL that normalise
// alike count as the same, and the model is left out on purpose of the comparison, so choosing
// another model asks no new question.
QString AIController::cloudConfigurationIdentity() const
{
    const QString base = effectiveBaseURL();
    return (m_cloudProvider == AICloudProvider::custom ? QStringLiteral("custom") : rawValue(m_cloudProvider)) +
           QLatin1Char('|') + normalizedAIBaseURL(base).value_or(base);
}

// Adds the model to the consent scope, because the consent question names the model in its label
// and must be answered for the one that will run.
QString AIController::cloudRunIdentity() const
{
    return cloudConfigurationIdentity() + QLatin1Char('|') + m_model.trimmed();
}

// The first problem found decides the message. The host is checked before the scheme, so "abc/v1",
// which parses as a relative URL without a host, is called invalid, while an address with a host
// but the scheme "http" is called insecure.
std::optional<QString> AIController::baseURLError() const
{
    const QString base = effectiveBaseURL().trimmed();
    const QString invalid = aiLocalized(QStringLiteral("ai.error.invalidBaseURL"));
    const QString insecure = aiLocalized(QStringLiteral("ai.error.insecureBaseURL"));
    if (base.isEmpty())
        return invalid;
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid())
        return invalid;
    if (url.host().isEmpty())
        return invalid;
    if (url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https"))
        return insecure;
    // Catches what the normaliser rejects although the checks above passed.
    if (!normalizedAIBaseURL(base))
        return invalid;
    return std::nullopt;
}

// Without waiting, the answer comes from hasAPIKey and suits code that runs on every redraw. With
// waiting, the key itself is read, which is needed before a request; a key stored as empty text
// then counts as missing.
bool AIController::hasStoredKey(bool waitForKey) const
{
    if (!waitForKey)
        return m_services.keychain->hasAPIKey(keychainAccount());
    return !m_services.keychain->readAPIKey(keychainAccount()).value_or(QString()).isEmpty();
}

// Returns only the first problem. The key is checked last, so a keyring is not consulted while the
// URL or the model already rules the cloud out.
std::optional<QString> AIController::cloudConfigurationError(bool waitForKey) const
{
    if (auto error = baseURLError())
        return error;
    if (m_model.trimmed().isEmpty())
        return aiLocalized(QStringLiteral("ai.error.modelMissing"));
    if (!hasStoredKey(waitForKey))
        return aiLocalized(QStringLiteral("ai.error.apiKeyMissing"));
    return std::nullopt;
}

std::optional<QString> AIController::cloudConfigurationError() const
{
    return cloudConfigurationError(false);
}

AIController::ResolvedEngine AIController::resolveEngine() const
{
    const bool onDeviceAvailable = m_services.onDeviceModel && m_services.onDeviceModel->isAvailable();
    // Evaluated only in the branches that call it, so the waiting key read is skipped when the
    // on-device model is chosen. An explicit choice has no fallback: with onDevice selected and no
    // local model the result is none, even if the cloud is fully configured.
    const auto cloudUsable = [&] { return !cloudConfigurationError(true).has_value(); };
    switch (m_defaultEngine) {
    case AIEngineChoice::automatic:
        if (onDeviceAvailable)
            return ResolvedEngine::onDevice;
        return cloudUsable() ? ResolvedEngine::cloud : ResolvedEngine::none;
    case AIEngineChoice::onDevice:
        return onDeviceAvailable ? ResolvedEngine::onDevice : ResolvedEngine::none;
    case AIEngineChoice::cloud:
        return cloudUsable() ? ResolvedEngine::cloud : ResolvedEngine::none;
    }
    return ResolvedEngine::none;
}

// ---- Request and run

void AIController::setDraft(std::shared_ptr<AIRequestDraftState> draft)
{
    m_draft = std::move(draft);
    emit draftChanged();
}

void AIController::clearSession()
{
    m_session.reset();
    emit sessionChanged();
}

void AIController::diagnostic(const QString& line) const
{
    writeAIDiagnostic(m_services.diagnosticsEnabled, line);
}

std::optional<AIDocumentSnapshot> AIController::currentSnapshot() const
{
    // The function is supplied from outside and is cleared by dismissSession(), so it may be
    // empty.
    return currentSourceSnapshot ? currentSourceSnapshot() : std::nullopt;
}

// Destroying the stream cuts its connections, so a replaced run can no longer write into its
// state. The state keeps its status; stopStreaming() is the call that also settles it.
void AIController::cancelStream()
{
    m_stream.reset();
}

void AIController::cancelPendingTasks()
{
    if (m_cancelPendingDraftStart)
        std::exchange(m_cancelPendingDraftStart, nullptr)();
    cancelStream();
}

AISourceValidation AIController::validateRequestContext(const std::shared_ptr<AIRequestDraftState>& draft) const
{
    // Compared by identity: only the draft now held can be started, not an earlier one that a view
    // still refers to.
    if (!draft || draft != m_draft)
        return AISourceValidation::unavailable;
    if (const auto context = draft->applicationContext())
        return context->validate(currentSnapshot());
    // A range that splits a character is reported as such, not as a missing document.
    const auto& snapshot = draft->sourceSnapshot;
    // Reached when the draft yields no context. One is put together here only so that validate()
    // can name the problem with the range; it is not used for a run.
    if (snapshot && !snapshot->documentID.isEmpty() && snapshot->isReadyForAI &&
        !aiRangeConverts(snapshot->text, draft->effectiveRange()))
        return AIApplicationContext{draft->id, *snapshot, draft->effectiveRange()}.validate(currentSnapshot());
    return AISourceValidation::unavailable;
}

// Works in two steps. First the state must agree with itself: it is the current session, and its
// input is exactly the text its range selects in the saved source. Then the context is validated
// against the document as it is now.
AISourceValidation AIController::validateResultApplication(const std::shared_ptr<AIResultState>& state) const
{
    if (!state || state != m_session || !state->applicationContext)
        return AISourceValidation::unavailable;
    const AIApplicationContext& context = *state->applicationContext;
    if (state->sourceRange != context.sourceRange || !aiRangeConverts(context.source.text, context.sourceRange) ||
        aiTextInRange(context.source.text, context.sourceRange) != state->input)
        return AISourceValidation::unavailable;
    return context.validate(currentSnapshot());
}

void AIController::startDraftRun()
{
    if (!m_draft || !m_draft->canStart() || validateRequestContext(m_draft) != AISourceValidation::valid)
        return;
    // Everything the run needs is copied out before setDraft(nullptr) lets go of the draft.
    RunRequest request{m_draft->action, m_draft->effectiveInput(), m_draft->effectiveRange(),
                       m_draft->trimmedCustomInstruction(), m_draft->applicationContext()};
    setDraft(nullptr);
    // At most one start may be waiting; a newer one replaces it.
    if (m_cancelPendingDraftStart)
        std::exchange(m_cancelPendingDraftStart, nullptr)();
    QPointer<AIController> self(this);
    // The document can change during the delay, so the validation above does not settle the matter
    // and run() checks the source again.
    m_cancelPendingDraftStart = m_services.scheduler->schedule(0.25, [self, request] {
        if (!self)
            return;
        // The start has happened, so its cancel function is spent and must not be called later.
        self->m_cancelPendingDraftStart = nullptr;
        self->run(request);
    });
}

void AIController::cancelDraft()
{
    if (!m_draft)
        return;
    if (m_cancelPendingDraftStart)
        std::exchange(m_cancelPendingDraftStart, nullptr)();
    setDraft(nullptr);
}

// The same two steps as validateResultApplication, applied to a request that is not yet a session.
AISourceValidation AIController::checkRunSource(const RunRequest& request) const
{
    const auto& context = request.context;
    if (!context || context->sourceRange != request.sourceRange ||
        !aiRangeConverts(context->source.text, request.sourceRange) ||
        aiTextInRange(context->source.text, request.sourceRange) != request.input)
        return AISourceValidation::unavailable;
    return context->validate(currentSnapshot());
}

std::shared_ptr<AIResultState> AIController::newResultState(const RunRequest& request) const
{
    auto state = std::make_shared<AIResultState>();
    state->action = request.action;
    state->input = request.input;
    state->sourceRange = request.sourceRange;
    state->customInstructionOverride = request.instructionOverride;
    state->applicationContext = request.context;
    return state;
}

// A run that cannot start still becomes the session, with a failed or waiting state, so the user
// sees the reason. The diagnostic line records the length of the input, not its text.
void AIController::run(const RunRequest& request)
{
    diagnostic(QStringLiteral("run action=%1 inputLength=%2").arg(request.action.id()).arg(request.input.size()));
    auto state = newResultState(request);
    const AISourceValidation validation = checkRunSource(request);
    if (validation != AISourceValidation::valid) {
        state->setStatus(AIResultState::Status::failed);
        state->setErrorMessage(aiLocalized(localizationKey(validation)));
        m_session = state;
        emit sessionChanged();
        return;
    }
    const ResolvedEngine resolved = resolveEngine();
    if (resolved == ResolvedEngine::none) {
        state->setStatus(AIResultState::Status::failed);
        state->setErrorMessage(aiLocalized(QStringLiteral("ai.error.notConfigured")));
        m_session = state;
        emit sessionChanged();
        diagnostic(QStringLiteral("failed before stream: not configured"));
        return;
    }
    if (resolved == ResolvedEngine::cloud && !m_cloudConsentGiven) {
        state->setStatus(AIResultState::Status::needsConsent);
        state->setEngineLabel(aiLocalizedFormat(QStringLiteral("ai.engine.cloud"), {m_model}));
        // Remembers what the question was about; acceptCloudConsent compares it with the
        // configuration at the time of the answer.
        state->pendingCloudConfigurationIdentity = cloudRunIdentity();
        m_session = state;
        emit sessionChanged();
        diagnostic(QStringLiteral("waiting for cloud consent action=") + request.action.id());
        return;
    }
    // Published before streaming begins, so listeners already hold the state when its status and
    // text start to change.
    m_session = state;
    emit sessionChanged();
    beginStreaming(state, resolved);
}

// Callers check cloudConfigurationError(true) first, directly or through resolveEngine(), so the
// key and model are expected to be there; a key that has vanished since is passed on as empty
// text.
std::unique_ptr<CloudAIEngine> AIController::makeCloudEngine() const
{
    auto engine = std::make_unique<CloudAIEngine>();
    engine->baseURL = effectiveBaseURL();
    engine->apiKey = m_services.keychain->readAPIKey(keychainAccount()).value_or(QString());
    engine->model = m_model.trimmed();
    engine->apiStyle = apiStyle(m_cloudProvider);
    // Uses engine->model, so it must follow the assignment of the trimmed model.
    engine->requestProfile = AICloudRequestProfile::profile(engine->model, m_cloudProvider);
    engine->session = m_services.network;
    return engine;
}

std::unique_ptr<AIEngine> AIController::makeEngine(ResolvedEngine engine) const
{
    if (engine == ResolvedEngine::onDevice)
        return std::make_unique<OnDeviceAIEngine>(m_services.onDeviceModel);
    return makeCloudEngine();
}

void AIController::beginStreaming(const std::shared_ptr<AIResultState>& state, ResolvedEngine resolved)
{
    std::unique_ptr<AIEngine> engine = makeEngine(resolved);
    // A retry reuses the same state, so the text, error and truncation mark of the previous
    // attempt are cleared before the status says streaming.
    state->setText(QString());
    state->setErrorMessage(std::nullopt);
    state->setTruncated(false);
    state->setEngineLabel(engine->label());
    state->setStatus(AIResultState::Status::streaming);
    diagnostic(QStringLiteral("start stream action=%1 engine=%2").arg(state->action.id(), engine->label()));
    startStream(state, std::move(engine));
}

void AIController::startStream(const std::shared_ptr<AIResultState>& state, std::unique_ptr<AIEngine> engine)
{
    cancelStream();
    const AITextAction action = state->action;
    const QStringList findings = action == AITextAction::markdown(AIMarkdownCommand::qualitySuggestions)
                                     ? localMarkdownFindings(state->input)
                                     : QStringList();
    // An instruction given with the request wins over the one in the settings, even if it is
    // empty; the setting applies only when none was given.
    const std::optional<QString> instruction =
        state->customInstructionOverride ? state->customInstructionOverride : std::optional(m_customInstruction);
    const auto reviewTemplate = action.reviewTemplate();
    const std::optional<QString> review = reviewTemplate ? std::optional(reviewPrompt(*reviewTemplate)) : std::nullopt;
    const QString system = reviewTemplate ? aiReviewSystemPrompt() : aiWritingSystemPrompt();
    const QString user = action.userPrompt(state->input, instruction, findings, review);

    // The engine is destroyed when this method returns, while the stream runs on, so a stream must
    // not depend on the engine that created it.
    m_stream = engine->stream(system, user);
    AIStream* stream = m_stream.get();
    connect(stream, &AIStream::received, this, [state](const QString& text) { state->setText(text); });
    // The lambdas share ownership of the state, which therefore outlives a change of session.
    // Setting the status can run listeners that start another stream, so m_stream is released only
    // if it still holds this one. deleteLater() is used because the stream is in the middle of
    // emitting this signal.
    connect(stream, &AIStream::finished, this, [this, state, stream](bool truncated) {
        state->setTruncated(truncated);
        state->setStatus(AIResultState::Status::done);
        diagnostic(QStringLiteral("stream done action=") + state->action.id());
        if (m_stream.get() == stream)
            m_stream.release()->deleteLater();
    });
    connect(stream, &AIStream::failed, this, [this, state, stream](const AIStreamFailure& failure) {
        const QString description = failure.localizedDescription();
        state->setStatus(AIResultState::Status::failed);
        state->setErrorMessage(description);
        diagnostic(QStringLiteral("stream failed action=%1 error=%2").arg(state->action.id(), description));
        if (m_stream.get() == stream)
            m_stream.release()->deleteLater();
    });
}

void AIController::acceptCloudConsent()
{
    const auto state = m_session;
    if (!state || state->status() != AIResultState::Status::needsConsent)
        return;
    const QString identity = cloudRunIdentity();
    // Provider, endpoint or model changed while the question was open. The answer is not taken;
    // the question is updated to the new configuration and the status stays needsConsent, so
    // accepting once more without a further change goes through.
    if (state->pendingCloudConfigurationIdentity != identity) {
        state->pendingCloudConfigurationIdentity = identity;
        state->setEngineLabel(aiLocalizedFormat(QStringLiteral("ai.engine.cloud"), {m_model}));
        state->setErrorMessage(aiLocalized(QStringLiteral("ai.consent.configurationChanged")));
        return;
    }
    const AISourceValidation validation = validateResultApplication(state);
    if (validation != AISourceValidation::valid) {
        state->setStatus(AIResultState::Status::failed);
        state->setErrorMessage(aiLocalized(localizationKey(validation)));
        return;
    }
    const ResolvedEngine resolved = resolveEngine();
    if (resolved == ResolvedEngine::none) {
        state->setStatus(AIResultState::Status::failed);
        // Prefers the exact cause, such as a missing key; the general text is left for cases where
        // the cloud itself has no error, for instance when only the on-device engine is selected.
        state->setErrorMessage(
            cloudConfigurationError(true).value_or(aiLocalized(QStringLiteral("ai.error.notConfigured"))));
        return;
    }
    // The engine is resolved afresh and may now be on-device; in that case the run goes ahead
    // without recording a cloud consent.
    if (resolved == ResolvedEngine::cloud) {
        m_services.defaults->setString(consentScopeKey, cloudConfigurationIdentity());
        m_cloudConsentGiven = true;
        persistCloudConsent();
        emit settingsChanged();
    }
    beginStreaming(state, resolved);
}

// Runs the same request again in the same state, with engine and consent decided anew, so settings
// changed since the last attempt take effect.
void AIController::retrySession()
{
    const auto state = m_session;
    if (!state)
        return;
    const AISourceValidation validation = validateResultApplication(state);
    if (validation != AISourceValidation::valid) {
        // Only the message is set; the text and status of the earlier result are left as they
        // were.
        state->setErrorMessage(aiLocalized(localizationKey(validation)));
        return;
    }
    const ResolvedEngine resolved = resolveEngine();
    if (resolved == ResolvedEngine::none) {
        cancelStream();
        state->setText(QString());
        state->setStatus(AIResultState::Status::failed);
        state->setErrorMessage(aiLocalized(QStringLiteral("ai.error.notConfigured")));
        return;
    }
    if (resolved == ResolvedEngine::cloud && !m_cloudConsentGiven) {
        // A retry can come while the state is still streaming, and the old stream must not add
        // text behind the consent question. The path through beginStreaming needs no such call,
        // because startStream cancels for itself.
        cancelStream();
        state->setText(QString());
        state->setErrorMessage(std::nullopt);
        state->setEngineLabel(aiLocalizedFormat(QStringLiteral("ai.engine.cloud"), {m_model}));
        state->pendingCloudConfigurationIdentity = cloudRunIdentity();
        state->setStatus(AIResultState::Status::needsConsent);
        return;
    }
    beginStreaming(state, resolved);
}

void AIController::stopStreaming()
{
    cancelStream();
    const auto state = m_session;
    if (!state || state->status() != AIResultState::Status::streaming)
        return;
    diagnostic(QStringLiteral("stop streaming action=") + state->action.id());
    // Partial text is kept and counts as a finished result; a run stopped before any visible text
    // becomes a failure with its own message.
    if (!state->text().trimmed().isEmpty()) {
        state->setStatus(AIResultState::Status::done);
    } else {
        state->setStatus(AIResultState::Status::failed);
        state->setErrorMessage(aiLocalized(QStringLiteral("ai.result.stopped")));
    }
}

void AIController::dismissSession()
{
    // Logged first, because the action is read from the session that is about to be dropped.
    diagnostic(m_session ? QStringLiteral("dismiss action=") + m_session->action.id()
                         : QStringLiteral("dismiss empty session"));
    cancelPendingTasks();
    m_draft.reset();
    m_session.reset();
    // The source must be supplied again before another draft can be validated. The signals follow
    // only after all members are cleared, so no listener sees half of the old session.
    currentSourceSnapshot = nullptr;
    emit draftChanged();
    emit sessionChanged();
}

// ---- Configuration actions

QString AIController::providerKeyLabel() const
{
    const QString name = displayName(m_cloudProvider);
    // Keys of custom endpoints are stored separately, so the host is added to tell them apart; a
    // URL without a usable host leaves the plain name.
    if (m_cloudProvider == AICloudProvider::custom) {
        const QUrl url(m_customBaseURL.trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            return name + QStringLiteral(" \u00b7 ") + url.host();
    }
    return name;
}

QString AIController::apiKeyStatusText() const
{
    // Does not wait for the keyring; when the presence becomes known, presenceChanged leads to
    // settingsChanged and the text can be asked for again.
    const QString key = hasStoredKey(false) ? QStringLiteral("ai.settings.keySavedForProvider")
                                            : QStringLiteral("ai.settings.keyMissingForProvider");
    return aiLocalizedFormat(key, {providerKeyLabel()});
}

void AIController::saveAPIKey(const QString& key)
{
    // The model list and the test result were obtained with the former key, so a new key discards
    // both. If saving fails they stay, and the failure is shown as the test status.
    if (m_services.keychain->saveAPIKey(key, keychainAccount())) {
        clearModelCatalogCache();
        resetConnectionTest();
    } else {
        m_connectionTestStatus = {AIConnectionTestStatus::Kind::failed,
                                  aiLocalized(QStringLiteral("ai.error.keychainSaveFailed"))};
    }
    emit settingsChanged();
    emit statusChanged();
}

void AIController::deleteAPIKey()
{
    m_services.keychain->deleteAPIKey(keychainAccount());
    clearModelCatalogCache();
    resetConnectionTest();
    emit settingsChanged();
}

void AIController::clearModelCatalogCache()
{
    // Cancelled before the removal, so that a late answer does not write the list back.
    cancelModelCatalogTask();
    m_services.defaults->remove(modelCatalogStorageKey(m_cloudProvider, effectiveBaseURL()));
    m_discoveredModels.clear();
    m_modelCatalogStatus = {};
    emit statusChanged();
}

void AIController::useRecommendedModel()
{
    if (m_cloudProvider == AICloudProvider::custom)
        return;
    setModel(recommendedModel(m_cloudProvider));
}

QStringList AIController::modelChoices() const
{
    // The qualifier is needed because this method hides the free function of the same name.
    return lumaroo::modelChoices(m_cloudProvider, m_model, m_discoveredModels);
}

bool AIController::canRefreshModelCatalog() const
{
    // refreshModelCatalog refuses the same three providers; the two lists have to be kept alike,
    // or the button would offer a refresh that fails.
    if (m_cloudProvider == AICloudProvider::qwenUS || m_cloudProvider == AICloudProvider::qwen ||
        m_cloudProvider == AICloudProvider::custom)
        return false;
    return !baseURLError() && hasStoredKey(false) &&
           m_modelCatalogStatus.kind != AIModelCatalogRefreshStatus::Kind::refreshing;
}

std::optional<QString> AIController::modelWarning() const
{
    const QString trimmed = m_model.trimmed();
    if (m_cloudProvider != AICloudProvider::custom && retiredModels(m_cloudProvider).contains(trimmed.toLower()))
        return aiLocalized(QStringLiteral("ai.settings.currentModelRetired"));
    // The catalogue is used for a warning only after a successful refresh; a list merely loaded
    // from the settings may be out of date. This comparison respects case, while the one for
    // retired models uses lower case.
    if (m_modelCatalogStatus.kind != AIModelCatalogRefreshStatus::Kind::succeeded || trimmed.isEmpty() ||
        m_discoveredModels.contains(trimmed))
        return std::nullopt;
    return aiLocalized(QStringLiteral("ai.settings.currentModelNotInCatalog"));
}

void AIController::refreshModelCatalog()
{
    // Also raises the generation, so the number captured below belongs to this request alone.
    cancelModelCatalogTask();
    const auto fail = [this](const QString& message) {
        m_modelCatalogStatus = {AIModelCatalogRefreshStatus::Kind::failed, 0, message};
        emit statusChanged();
    };
    if (m_cloudProvider == AICloudProvider::qwenUS || m_cloudProvider == AICloudProvider::qwen ||
        m_cloudProvider == AICloudProvider::custom)
        return fail(aiLocalized(QStringLiteral("ai.settings.modelRefreshUnsupported")));
    if (const auto error = baseURLError())
        return fail(*error);
    const QString key = m_services.keychain->readAPIKey(keychainAccount()).value_or(QString());
    if (key.isEmpty())
        return fail(aiLocalized(QStringLiteral("ai.error.apiKeyMissing")));
    const AICloudProvider provider = m_cloudProvider;
    const QString baseURL = effectiveBaseURL();
    const QString identity = rawValue(provider) + QLatin1Char('|') + normalizedAIBaseURL(baseURL).value_or(baseURL);
    m_modelCatalogStatus = {AIModelCatalogRefreshStatus::Kind::refreshing, 0, {}};
    emit statusChanged();
    const quint64 generation = m_modelCatalogGeneration;
    QPointer<AIController> self(this);
    m_cancelModelCatalogTask = m_services.modelCatalogClient->fetchModels(
        provider, baseURL, key, [self, generation, identity, provider, baseURL](AIModelCatalogOutcome outcome) {
            // Two separate checks: the generation rejects a request that was cancelled or
            // replaced, and the identity rejects an answer for a provider or endpoint that is no
            // longer the current one.
            if (!self || generation != self->m_modelCatalogGeneration)
                return;
            const QString base = self->effectiveBaseURL();
            const QString now =
                rawValue(self->m_cloudProvider) + QLatin1Char('|') + normalizedAIBaseURL(base).value_or(base);
            if (now != identity)
                return;
            self->m_cancelModelCatalogTask = nullptr;
            if (outcome.succeeded()) {
                const QStringList models = outcome.models.mid(0, AIModelCatalogClient::maximumModels);
                self->m_services.defaults->setStringList(modelCatalogStorageKey(provider, baseURL), models);
                self->m_discoveredModels = outcome.models;
                self->m_modelCatalogStatus = {
                    AIModelCatalogRefreshStatus::Kind::succeeded, static_cast<int>(outcome.models.size()), {}};
            } else {
                self->m_modelCatalogStatus = {AIModelCatalogRefreshStatus::Kind::failed, 0,
                                              outcome.failureDescription()};
            }
            emit self->statusChanged();
        });
}

void AIController::testConnection()
{
    m_connectionTest.reset();
    if (const auto error = cloudConfigurationError(true)) {
        m_connectionTestStatus = {AIConnectionTestStatus::Kind::failed, *error};
        emit statusChanged();
        return;
    }
    m_connectionTestStatus = {AIConnectionTestStatus::Kind::testing, {}};
    emit statusChanged();
    m_connectionTest = makeCloudEngine()->stream(connectionTestSystemPrompt, connectionTestUserPrompt);
    AIStream* stream = m_connectionTest.get();
    const auto succeed = [this, stream] {
        // Runs at most once per test: after "OK" has arrived and the stream is released, a
        // following finished signal finds another pointer and returns. Releasing before cancel()
        // likewise makes this test ignore signals that cancelling may cause, and deleteLater()
        // keeps the object alive through both.
        if (m_connectionTest.get() != stream)
            return;
        m_connectionTest.release()->deleteLater();
        stream->cancel();
        m_connectionTestStatus = {AIConnectionTestStatus::Kind::succeeded, {}};
        emit statusChanged();
    };
    connect(stream, &AIStream::received, this, [succeed](const QString& text) {
        if (!text.trimmed().isEmpty())
            succeed();
    });
    // A stream that ends without any text also counts as a success, since the endpoint accepted
    // the request.
    connect(stream, &AIStream::finished, this, succeed);
    connect(stream, &AIStream::failed, this, [this, stream](const AIStreamFailure& failure) {
        if (m_connectionTest.get() != stream)
            return;
        m_connectionTest.release()->deleteLater();
        m_connectionTestStatus = {AIConnectionTestStatus::Kind::failed, failure.localizedDescription()};
        emit statusChanged();
    });
}

} // namespace lumaroo
