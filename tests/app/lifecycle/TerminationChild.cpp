// Opens a workspace with a file tab and an untitled tab, both holding unsaved text, prints "ready"
// and waits to be ended by SIGTERM. The first argument is the file to open. The test that starts it
// gives it private HOME and XDG folders.

#include "app/lifecycle/QuitCoordinator.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/TimerTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDeadlineTimer>
#include <QGuiApplication>

#include <cstdio>

using namespace lumaroo;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TimerTaskRunner runner;
    SystemClock clock;
    UserDefaults defaults(UserDefaults::defaultDirectory(), runner);
    ScriptedDialogs dialogs;
    AppLocalization localization(defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)});
    WritingPreferences preferences(defaults, false, QStringList{QStringLiteral("en-US")});
    MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
    services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
    MarkdownWorkspace workspace(services, preferences);
    QuitCoordinator coordinator(workspace);
    if (!coordinator.installTerminationSignalHandler())
        return 3;
    // The launch's history read runs on the history queue; the tabs below come after it, as a user's would.
    QDeadlineTimer launch(30'000);
    while (workspace.history().isRestoringPersistentHistory() && !launch.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const QUrl fileURL = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    DocumentSession file =
        DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(fileURL), std::nullopt, std::nullopt, {});
    const DocumentSession untitled(QStringLiteral("untitled words"), std::nullopt, true);
    workspace.tabs().setSessions({file, untitled});
    workspace.tabs().setActiveSessionID(file.id);
    const QString edited = file.text() + QStringLiteral("unsaved words");
    if (!workspace.editing().updateSessionCursor(edited, {edited.size(), 0}, file.id))
        return 4;

    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
