/*
 * Launches a workspace over a settings store in a real folder and takes it down again. Each
 * start() builds the store, localization, preferences and workspace in that order, because the
 * later ones are made from the earlier ones.
 */
#include "workspace/support/SettingsStoreFixture.h"

#include "platform/defaults/UserDefaultsFile.h"
#include "platform/localization/Localization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/history/WorkspaceHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThreadPool>

namespace lumaroo::test {

SettingsStoreFixture::SettingsStoreFixture()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LumarooMarkdown"))
        .removeRecursively();
}

SettingsStoreFixture::~SettingsStoreFixture()
{
    workspace.reset();
    preferences.reset();
    localization.reset();
    // Cleared before the store goes, so that any write made during its destruction uses the real
    // writer.
    failing = 0;
    defaults.reset();
    installLocalizedStringTable({});
}

void SettingsStoreFixture::start()
{
    // Released in reverse order of building. Here `failing` keeps its value, so a relaunch can
    // happen while writes fail.
    workspace.reset();
    preferences.reset();
    localization.reset();
    defaults.reset();
    defaults =
        std::make_unique<UserDefaults>(folder.path(), runner, [this](const QString& path, const QByteArray& bytes) {
            // Read at each write, so a test can switch failure on and off while the store lives; a
            // non-zero value is returned without touching the file.
            return failing != 0 ? failing : userDefaultsFile::writeAtomically(path, bytes);
        });
    localization = std::make_unique<AppLocalization>(
        *defaults, AppLocalization::SystemLanguages{{QStringLiteral("en-US")}, QLocale(QLocale::English)});
    localization->installStringTable();
    preferences = std::make_unique<WritingPreferences>(*defaults, false, QStringList{QStringLiteral("en-US")});
    MarkdownWorkspace::Services services{*defaults, runner, dialogs, *localization, clock};
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    workspace = std::make_unique<MarkdownWorkspace>(services, *preferences);
    settle();
}

void SettingsStoreFixture::settle()
{
    // Delivering a result can queue more work, so one pass may not be enough.
    for (int round = 0; round < 4; ++round) {
        history().historyPersistenceQueue().waitForIdle();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace lumaroo::test
