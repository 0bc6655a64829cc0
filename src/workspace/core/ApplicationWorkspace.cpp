#include "workspace/core/ApplicationWorkspace.h"

#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/files/WorkspaceSaving.h"

namespace lumaroo {

ApplicationWorkspace::ApplicationWorkspace(Dialogs& dialogs, const QString& defaultsDirectory)
    : m_defaults(defaultsDirectory, m_tasks, {}, UserDefaults::Writing::onQueue), m_localization(m_defaults)
{
    const BuildSettings& build = BuildSettings::compiled();
    m_localization.applyAppLanguageToSystem(m_localization.currentAppLanguage());
    m_localization.installStringTable();
    m_qtTranslations = AppLocalization::installQtTranslations(m_defaults);
    m_preferences = std::make_unique<WritingPreferences>(m_defaults, build.isExperimentalVisualEnabled(),
                                                         AppLocalization::SystemLanguages::current().uiLanguages);
    MarkdownWorkspace::Services services{m_defaults, m_tasks, dialogs, m_localization, m_clock, build};
    services.draftWriting = AutosavedDraftWriter::Thread::queue;
    m_workspace = std::make_unique<MarkdownWorkspace>(services, *m_preferences);
    m_workspace->saving().setDocumentSnapshotStore(&m_snapshots);
    m_workspace->pasteboard = &m_pasteboard;
    WorkspaceAIServices ai;
    ai.network = {&m_network, std::nullopt};
    ai.keychain = &m_keychain;
    ai.modelCatalogClient = &m_modelCatalog;
    ai.onDeviceModel = std::make_shared<UnavailableOnDeviceLanguageModel>();
    ai.snapshotStore = &m_snapshots;
    m_workspace->installAI(ai);
}

} // namespace lumaroo
