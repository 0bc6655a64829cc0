#pragma once

#include "ai/catalogue/AIModelCatalogClient.h"
#include "ai/keychain/SecretServiceAIKeychain.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/TimerTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/commands/ClipboardPasteboard.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/ApplicationAIOverrides.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QTranslator>
#include <QUrl>

#include <memory>
#include <optional>

namespace lumaroo {

// Everything the application's one workspace stands on, made in the order the workspace needs it:
// the user defaults kept under the configuration folder, written through timers; the interface
// language passed to the system, its texts and Qt's own translations installed; the writing
// preferences with the visual editor's availability from the build and the system's languages;
// then the workspace, and its assistant over the one network manager, the Secret Service and the
// shared version snapshots. The application makes one after its QApplication and passes the workspace on.
class ApplicationWorkspace final {
public:

    // `launchDocuments`: the files the command line names, which the launch opens once its window shows.
    explicit ApplicationWorkspace(Dialogs& dialogs,
                                  const QString& defaultsDirectory = UserDefaults::defaultDirectory(),
                                  ApplicationAIOverrides ai = {}, QList<QUrl> launchDocuments = {});

    UserDefaults& defaults() { return m_defaults; }
    AppLocalization& localization() { return m_localization; }
    WritingPreferences& preferences() { return *m_preferences; }
    MarkdownWorkspace& workspace() { return *m_workspace; }

    // The image-folder authorisation of the folder command: the active document's first refused image, else
    // its own folder, asked for in the folder panel.
    static void installImageAuthorization(MarkdownWorkspace& workspace);

private:
    void installQtTranslations();

    SystemClock m_clock;
    TimerTaskRunner m_tasks;
    UserDefaults m_defaults;
    AppLocalization m_localization;
    std::unique_ptr<QTranslator> m_qtTranslations;
    std::unique_ptr<WritingPreferences> m_preferences;
    QNetworkAccessManager m_network;
    SecretServiceAIKeychain m_keychain;
    std::unique_ptr<AIModelCatalogClient> m_modelCatalog;
    DocumentSnapshotStore m_snapshots{DocumentSnapshotStore::defaultRootDirectory(), m_clock};
    ClipboardPasteboard m_pasteboard;
    std::unique_ptr<MarkdownWorkspace> m_workspace;
};

} // namespace lumaroo
