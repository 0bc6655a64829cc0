#pragma once

#include "app/dialogs/QtDialogs.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/menus/AppMenuController.h"
#include "app/window/AppWindowCoordinator.h"
#include "capture/service/ScreenCaptureService.h"
#include "editor/source/ScrollDiagnosticsLog.h"
#include "export/service/ExportService.h"
#include "export/service/PrintDialogPresenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/TimerTaskRunner.h"
#include "workspace/core/ApplicationAIOverrides.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lumaroo {

class ApplicationWorkspace;
class MarkdownWorkspace;

// The running application above its QApplication: the real dialogs, the workspace and everything it
// stands on (the user defaults with the stored interface language already applied), and the window
// coordinator. `main()` and the window tests build it the same way.
class LumarooApplication final {
public:
    static inline const QString desktopFileName = QStringLiteral("lumaroo-markdown");
    // The stored switch of the scroll diagnostics trace (the environment can also turn it on).
    static inline const QString scrollDiagnosticsEnabledKey = QStringLiteral("LumarooScrollDiagnosticsEnabled");

    struct Options {
        QString defaultsDirectory = UserDefaults::defaultDirectory();
        // Answers the workspace's questions instead of real dialogs (the window tests script them); it
        // must outlive the application.
        Dialogs* dialogs = nullptr;
        // The assistant's key store and network, for the window tests; production leaves them out.
        ApplicationAIOverrides ai;
        // The files the command line names, as main() opens them once the window shows.
        QStringList launchFiles = {};
        // Screens of the window tests' own for the screenshot to capture; production leaves it out and
        // captures what the desktop offers, or nothing.
        std::function<std::unique_ptr<DisplayCaptureSource>()> captureScreens = {};
    };

    // What must happen before the QApplication exists: how large blocks of memory are given back, the
    // page schemes the web engine serves, and the shared contexts its views need.
    static void prepareBeforeApplication();
    // The web engine's console output down to what ends it, unless the environment asked for more.
    static void quietWebEngine();
    // The application object's identity and look, once it exists.
    static void configureApplication();

    LumarooApplication() : LumarooApplication(Options()) {}
    explicit LumarooApplication(Options options);
    ~LumarooApplication();

    MarkdownWorkspace& workspace();
    UserDefaults& defaults();
    AppWindowCoordinator& coordinator() { return *m_coordinator; }
    // The one quit flow: the window's close button asks it, and main() routes SIGTERM into it.
    QuitCoordinator& quitCoordinator() { return *m_quit; }
    // The menu bar of the main window, its actions and the settings, AI settings and help windows.
    AppMenuController& menus() { return *m_menus; }

private:
    QtDialogs m_dialogs;
    TimerTaskRunner m_tasks;
    // Printing (and the web exports), kept until after the workspace that reaches them.
    QtPrintDialogPresenter m_printDialogs;
    std::unique_ptr<ExportService> m_exports;
    // The screen capture, kept until after the workspace that reaches it.
    std::unique_ptr<ScreenCaptureService> m_screenCapture;
    // The trace the editors, the preview and the workspace write to; it outlives all three.
    std::unique_ptr<ScrollDiagnosticsLog> m_scrollDiagnostics;
    std::unique_ptr<ApplicationWorkspace> m_workspace;
    std::unique_ptr<QuitCoordinator> m_quit;
    std::unique_ptr<AppMenuController> m_menus;
    std::unique_ptr<AppWindowCoordinator> m_coordinator;
};

} // namespace lumaroo
