#include "app/launch/LumarooApplication.h"
#include "app/launch/StartupTrace.h"
#include "app/launch/WindowSnapshot.h"
#include "app/window/MainWindow.h"
#include "editor/visual/images/MacVisualRemoteImageLoader.h"
#include "platform/instance/SingleInstanceGuard.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace lumaroo;
    LumarooApplication::prepareBeforeApplication();
    // Before the application object: the X11 platform takes the startup id out of the environment as it connects.
    const LaunchActivationToken activation = LaunchActivationToken::fromEnvironment();
    QApplication application(argc, argv);
    LumarooApplication::configureApplication();

    // Only one process may write the stores: a later launch hands its files over and ends before it
    // touches them.
    SingleInstanceGuard guard(LumarooApplication::desktopFileName);
    const QStringList files =
        SingleInstanceGuard::normalizedArguments(QApplication::arguments().mid(1), QDir::currentPath());
    const SingleInstanceGuard::Outcome outcome = guard.start(files, activation);
    if (outcome.role == SingleInstanceGuard::Role::handedOver)
        return 0;
    if (outcome.role == SingleInstanceGuard::Role::failed) {
        std::fprintf(stderr, "lumaroo-markdown: %s\n", qPrintable(outcome.errorMessage));
        return 1;
    }

    LumarooApplication::Options options;
    options.launchFiles = files;
    LumarooApplication app(options);
    AppWindowCoordinator& coordinator = app.coordinator();
    QObject::connect(&guard, &SingleInstanceGuard::argumentsReceived, &coordinator,
                     [&coordinator](const QStringList& paths, const LaunchActivationToken& launchActivation) {
                         coordinator.openExternalFiles(paths, launchActivation);
                     });
    app.quitCoordinator().installTerminationSignalHandler();
    coordinator.showMainWindow();
    // Once the window and its preview exist; nothing has painted yet.
    StartupTrace::installFromEnvironment(coordinator, files.value(0));
    WindowSnapshot::scheduleFromEnvironment(coordinator.window());
    if (!files.isEmpty())
        coordinator.openExternalFiles(files);
    const int status = QApplication::exec();
    // The web images' downloads run on a thread of their own; it must end while the application object, whose
    // network it uses, still exists.
    MacVisualRemoteImageLoader::shared().shutDown();
    return status;
}
