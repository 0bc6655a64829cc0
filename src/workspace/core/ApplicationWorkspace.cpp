/*
 * Builds the services the application runs on and wires them into one workspace. The language is
 * settled before the preferences and the workspace are made, so that texts are available to both,
 * and the assistant is installed last, on the finished workspace. The services stay owned here and
 * are handed on by pointer or reference. A later change of language comes back as a signal, which
 * replaces Qt's translator.
 */
#include "workspace/core/ApplicationWorkspace.h"

#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/files/WorkspaceSaving.h"

namespace lumaroo {

// The order of the member declarations matters as much as this body: m_tasks exists before
// m_defaults, which takes it, and m_workspace, declared last, is destroyed first, while the
// services it points to are still alive.
ApplicationWorkspace::ApplicationWorkspace(Dialogs& dialogs, const QString& defaultsDirectory,
                                           ApplicationAIOverrides overrides, QList<QUrl> launchDocuments)
    : m_defaults(defaultsDirectory, m_tasks, {}, UserDefaults::Writing::onQueue), m_localization(m_defaults)
{
    const BuildSettings& build = BuildSettings::compiled();
    m_localization.applyAppLanguageToSystem(m_localization.currentAppLanguage());
    m_localization.installStringTable();
    installQtTranslations();
    m_preferences = std::make_unique<WritingPreferences>(m_defaults, build.isExperimentalVisualEnabled(),
                                                         AppLocalization::SystemLanguages::current().uiLanguages);
    MarkdownWorkspace::Services services{m_defaults, m_tasks, dialogs, m_localization, m_clock, build};
    services.draftWriting = AutosavedDraftWriter::Thread::queue;
    services.launchDocuments = std::move(launchDocuments);
    services.asksDefaultApplicationInBackground = true;
    m_workspace = std::make_unique<MarkdownWorkspace>(services, *m_preferences);
    m_workspace->saving().setDocumentSnapshotStore(&m_snapshots);
    m_workspace->copies().setPasteboard(&m_pasteboard);
    WorkspaceAIServices ai;
    // Without an override the session uses the network manager owned here. An override's key store
    // is borrowed, not owned.
    ai.network = overrides.network.value_or(AINetworkSession{&m_network, std::nullopt});
    ai.keychain = overrides.keychain ? overrides.keychain : &m_keychain;
    m_modelCatalog = std::make_unique<AIModelCatalogClient>(ai.network);
    ai.modelCatalogClient = m_modelCatalog.get();
    ai.onDeviceModel = std::make_shared<UnavailableOnDeviceLanguageModel>();
    ai.snapshotStore = &m_snapshots;
    m_workspace->assistant().installAI(ai);
    installImageAuthorization(*m_workspace);
    // Qt's own texts change language with ours, without a restart.
    QObject::connect(&m_workspace->announcements(), &WorkspaceAnnouncements::languageChanged, m_workspace.get(),
                     [this] { installQtTranslations(); });
}

void ApplicationWorkspace::installQtTranslations()
{
    // The translator of the language before goes first: while installed it would still answer.
    m_qtTranslations.reset();
    // For English this yields null, and Qt shows its built-in English texts.
    m_qtTranslations =
        AppLocalization::installQtTranslations(m_localization.stringTableLanguage(m_localization.currentAppLanguage()));
}

void ApplicationWorkspace::installImageAuthorization(MarkdownWorkspace& workspace)
{
    // The stored function refers to the workspace whose services hold it, so a copy must not
    // outlive that workspace.
    workspace.commands().services().presentImageAuthorization = [&workspace](const QUuid& documentID) {
        // Without a resource context no image counts as refused, and the document's own folder is asked for.
        WorkspaceAssets& assets = workspace.assets();
        const std::optional<MacVisualImageResourceContext> context = assets.imageResourceContext(documentID);
        const WorkspaceAssets::ImageAccessRequest access = assets.makeImageAccessRequestForActiveDocument(
            context ? context->baseURL : std::nullopt, [&assets, &context](const QString& destination) {
                return assets.permissionDeniedImageURL(destination, context);
            });
        if (access.request)
            assets.presentImageDirectoryPanel(*access.request);
        // The first value says that there was a folder to ask for, not that the user granted
        // access.
        return ImageAuthorizationAttempt{access.request.has_value(), access.referencedImageLacksAccess};
    };
}

} // namespace lumaroo
