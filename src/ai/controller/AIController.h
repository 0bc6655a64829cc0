/*
 * Declares the object that ties the assistant together: it holds one request draft, one result and
 * the AI settings, and views start, stop and configure runs through it. Its outside dependencies
 * arrive in AIControllerServices. A draft's input, range and source context match the fields of
 * RunRequest and of AIResultState, which receives the answer. Answers and connection tests arrive
 * through streams the controller owns, and dropping a stream cancels its request. Draft and result
 * are shared QObjects with their own change signals, besides the four signals here.
 */
#pragma once

#include "ai/catalogue/AIModelCatalogClient.h"
#include "ai/controller/AIDelayScheduler.h"
#include "ai/controller/AIRequestState.h"
#include "ai/engines/AINetworkSession.h"
#include "ai/engines/CloudAIEngine.h"
#include "ai/engines/OnDeviceAIEngine.h"
#include "ai/keychain/AIKeychain.h"
#include "ai/providers/AICloudProvider.h"
#include "ai/settings/AIUserDefaults.h"
#include "ai/text/AILocalizedText.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

enum class AIEngineChoice { automatic, onDevice, cloud };
// The size is written out, so a new enumerator needs both the 3 and the list changed. Raising only
// the size to 4 would compile and leave a fourth element equal to `automatic`, because missing
// elements are zero-initialised.
inline constexpr std::array<AIEngineChoice, 3> aiEngineChoiceAllCases{AIEngineChoice::automatic,
                                                                      AIEngineChoice::onDevice, AIEngineChoice::cloud};
QString rawValue(AIEngineChoice choice);
QString title(AIEngineChoice choice);

struct AIConnectionTestStatus {
    enum class Kind { idle, testing, succeeded, failed };
    Kind kind = Kind::idle;
    QString message;
    // Equality covers the message too, so two failures with different texts count as different
    // states.
    bool operator==(const AIConnectionTestStatus&) const = default;
};

struct AIModelCatalogRefreshStatus {
    // `succeeded` comes first and is therefore the zero value, so the explicit `idle` default
    // below matters: a bare `Kind{}` would mean success.
    enum class Kind { succeeded, failed, idle, refreshing };
    Kind kind = Kind::idle;
    int count = 0;
    QString message;
    // The count takes part in the comparison: a success with 12 models differs from a success with
    // 13.
    bool operator==(const AIModelCatalogRefreshStatus&) const = default;
};

// What the controller needs from outside; the workspace fills it in, tests fake each part.
struct AIControllerServices {
    // The raw pointers are borrowed. This struct deletes none of them, and copying it copies only
    // the addresses, so the objects have to outlive the controller that keeps the copy.
    AIUserDefaults* defaults = nullptr;
    AIModelCatalogFetching* modelCatalogClient = nullptr;
    AIKeychain* keychain = nullptr;
    AIDelayScheduler* scheduler = nullptr;
    AINetworkSession network;
    std::shared_ptr<const OnDeviceLanguageModel> onDeviceModel;
    // Reads "LumarooAIDiagnosticsEnabled" of the standard user defaults at the moment of each line.
    AIDiagnosticsSwitch diagnosticsEnabled;
};

// The one assistant controller: the request draft, the result of the current run, the settings and their actions.
// Lives on the main thread; every refusal is a state with a localised message, never an exception.
class AIController final : public QObject {
    Q_OBJECT

public:
    // The concrete outcome of a choice: AIEngineChoice can be `automatic`, while this names the
    // engine to use, or `none`.
    enum class ResolvedEngine { none, cloud, onDevice };

    explicit AIController(AIControllerServices services, QObject* parent = nullptr);
    ~AIController() override;

    // Request and result.
    const std::shared_ptr<AIRequestDraftState>& draft() const { return m_draft; }
    // Returns a reference to the member, which follows any later replacement. Copy the pointer to
    // keep hold of one particular result, and check it for null.
    const std::shared_ptr<AIResultState>& session() const { return m_session; }
    void setDraft(std::shared_ptr<AIRequestDraftState> draft);
    void clearSession();
    // Supplies the active document, or nothing when there is none, which
    // AIApplicationContext::validate reports as `unavailable`. An empty std::function throws when
    // called, so test it before use.
    std::function<std::optional<AIDocumentSnapshot>()> currentSourceSnapshot;

    void cancelPendingTasks();
    AISourceValidation validateRequestContext(const std::shared_ptr<AIRequestDraftState>& draft) const;
    void startDraftRun();
    void cancelDraft();
    AISourceValidation validateResultApplication(const std::shared_ptr<AIResultState>& state) const;
    void acceptCloudConsent();
    void retrySession();
    void stopStreaming();
    void dismissSession();

    // Settings.
    AIEngineChoice defaultEngine() const { return m_defaultEngine; }
    AICloudProvider cloudProvider() const { return m_cloudProvider; }
    const QString& customBaseURL() const { return m_customBaseURL; }
    const QString& model() const { return m_model; }
    const QString& customInstruction() const { return m_customInstruction; }
    QString reviewPrompt(AIReviewTemplate reviewTemplate) const;
    bool cloudConsentGiven() const { return m_cloudConsentGiven; }
    void setDefaultEngine(AIEngineChoice choice);
    void setCloudProvider(AICloudProvider provider);
    void setCustomBaseURL(const QString& url);
    void setModel(const QString& model);
    void setCustomInstruction(const QString& instruction);
    void setReviewPrompt(const QString& text, AIReviewTemplate reviewTemplate);
    void setCloudConsentGiven(bool given);

    const AIConnectionTestStatus& connectionTestStatus() const { return m_connectionTestStatus; }
    const QStringList& discoveredModels() const { return m_discoveredModels; }
    const AIModelCatalogRefreshStatus& modelCatalogStatus() const { return m_modelCatalogStatus; }

    QString effectiveBaseURL() const;
    QString keychainAccount() const;
    QString cloudConfigurationIdentity() const;
    QString cloudRunIdentity() const;
    std::optional<QString> baseURLError() const;
    // Missing configuration in the order base URL, model, key; the key is looked up without waiting.
    std::optional<QString> cloudConfigurationError() const;
    // Reads the stored key, so it may wait for the keyring: for the user's own actions, not for redraws.
    ResolvedEngine resolveEngine() const;

    // Configuration actions.
    QString providerKeyLabel() const;
    QString apiKeyStatusText() const;
    // Whether a key is stored for the current configuration, asked without waiting for the keyring (redraws ask).
    bool hasSavedAPIKey() const { return hasStoredKey(false); }
    void saveAPIKey(const QString& key);
    void deleteAPIKey();
    void clearModelCatalogCache();
    void useRecommendedModel();
    QStringList modelChoices() const;
    bool canRefreshModelCatalog() const;
    std::optional<QString> modelWarning() const;
    void refreshModelCatalog();
    void testConnection();

signals:
    // Edits inside a draft or result are announced by that object's own `changed()`. A listener
    // connected to one of them stays with the old object after a replacement and has to connect
    // again.
    void draftChanged();
    void sessionChanged();
    void settingsChanged();
    void statusChanged();

private:
    // Holds values instead of a pointer to the draft, so editing the draft afterwards cannot alter
    // a run already requested. AIResultState has a counterpart for each field.
    struct RunRequest {
        AITextAction action;
        QString input;
        AITextRange sourceRange;
        std::optional<QString> instructionOverride;
        // Empty when the draft could not tie its input to a ready document; see
        // AIRequestDraftState::applicationContext.
        std::optional<AIApplicationContext> context;
    };

    void run(const RunRequest& request);
    std::shared_ptr<AIResultState> newResultState(const RunRequest& request) const;
    std::optional<AIDocumentSnapshot> currentSnapshot() const;
    AISourceValidation checkRunSource(const RunRequest& request) const;
    std::unique_ptr<AIEngine> makeEngine(ResolvedEngine engine) const;
    std::unique_ptr<CloudAIEngine> makeCloudEngine() const;
    // Takes the engine by value, so ownership moves into the call and the caller's pointer is null
    // afterwards.
    void startStream(const std::shared_ptr<AIResultState>& state, std::unique_ptr<AIEngine> engine);
    void beginStreaming(const std::shared_ptr<AIResultState>& state, ResolvedEngine resolved);
    void cancelStream();
    void diagnostic(const QString& line) const;
    std::optional<QString> cloudConfigurationError(bool waitForKey) const;
    // `false` is for redraws, which must not block on the keyring; hasSavedAPIKey passes it.
    // `true` accepts the wait and suits actions the user starts.
    bool hasStoredKey(bool waitForKey) const;
    void prefetchKeyPresence();

    void initialise();
    QString loadCustomBaseURL();
    QString loadReviewPromptOverride(AIReviewTemplate reviewTemplate) const;
    void migrateCustomKeychainAccount(const QString& baseURL);
    void persistCloudConsent();
    void revokeConsentIfConfigurationChanged();
    void resetConnectionTest();
    void reloadModelForProvider();
    void persistModel();
    void cancelModelCatalogTask();
    QStringList cachedModels() const;

    // Declared first and so destroyed last: members go in reverse order, which means the streams
    // below are dropped, and their requests cancelled, while the services copy and the result
    // still exist. Moving it under the streams would lose that.
    AIControllerServices m_services;
    std::shared_ptr<AIRequestDraftState> m_draft;
    std::shared_ptr<AIResultState> m_session;

    AIEngineChoice m_defaultEngine = AIEngineChoice::automatic;
    AICloudProvider m_cloudProvider = AICloudProvider::openai;
    QString m_customBaseURL;
    QString m_model;
    QString m_customInstruction;
    QHash<AIReviewTemplate, QString> m_reviewPrompts;
    bool m_cloudConsentGiven = false;
    AIConnectionTestStatus m_connectionTestStatus;
    QStringList m_discoveredModels;
    AIModelCatalogRefreshStatus m_modelCatalogStatus;

    // Owns the running request: resetting or replacing this pointer cancels it.
    std::unique_ptr<AIStream> m_stream;
    // Has the shape of the cancel function that AIDelayScheduler::schedule returns. It is empty by
    // default, and calling an empty one throws, so check it first.
    std::function<void()> m_cancelPendingDraftStart;
    // Kept apart from m_stream, so replacing the test's stream does not drop an answer in
    // progress.
    std::unique_ptr<AIStream> m_connectionTest;
    std::function<void()> m_cancelModelCatalogTask;
    quint64 m_modelCatalogGeneration = 0;
};

} // namespace lumaroo
