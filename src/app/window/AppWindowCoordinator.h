#pragma once

#include "app/window/MainWindow.h"
#include "platform/instance/LaunchActivationToken.h"
#include "platform/tasks/DelayedTask.h"
#include "ui/content/ContentView.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumaroo {

class AppMenuController;
class MarkdownWorkspace;

// Makes the one main window, shows it, keeps its frame across launches, its title in step with the
// workspace and the look of every window with the interface theme. Only the coordinator makes a main
// window; a closed window is kept and shown again. When the content first comes on screen it installs the
// main menu and schedules the offer to become the default Markdown application; each time the application
// becomes active it refreshes the default-application state, makes sure the main menu is installed and has
// the active tab's file checked for changes made by other programs.
class AppWindowCoordinator final : public QObject {
    Q_OBJECT
public:
    static inline const QString savedMainWindowFrameKey = QStringLiteral("LumarooMarkdown2.MainWindowFrame");
    // How long a move or resize must rest before its frame is stored, so a drag writes once.
    static constexpr double frameSettleDelay = 0.4;

    struct Services {
        ContentView::Services content;
        DelayedTaskRunner& tasks;
        // Whether the window may close now; the application answers through its quit flow.
        std::function<bool()> shouldClose;
        // The menu controller that builds and guards the window's menu bar; none leaves the window bare.
        AppMenuController* menus = nullptr;
        // The sheets of other components, presented over the window by their state.
        MainWindowSheetMakers sheets;
    };

    AppWindowCoordinator(MarkdownWorkspace& workspace, Services services, QObject* parent = nullptr);
    ~AppWindowCoordinator() override;

    // Shows, raises and activates the window; `activation` is what the desktop gave the launch that asked.
    void showMainWindow(const LaunchActivationToken& activation = {});
    // A later launch's files: the window comes forward, then each file is opened in turn.
    void openExternalFiles(const QStringList& paths, const LaunchActivationToken& activation = {});
    // Opens one file handed over from outside (a second launch, the file manager, a drop).
    void openExternalFile(const QUrl& url);

    MainWindow* window() const { return m_window; }
    ContentView* contentView() const { return m_content; }

    // The application name with no tab, else the active tab's title, with " *" while it needs saving.
    QString windowTitle() const;
    // The stored theme's palette for the whole application (every window, dialog and prompt) and the main
    // window's see-through look.
    void applyInterfaceTheme();
    // The system's font with the Han faces of the interface language (ApplicationFont), for every window.
    void applyInterfaceFont();
    // Stores the window's frame unless it is minimised or full screen.
    void saveMainWindowFrame();

    // The content came on screen.
    void mainContentDidAppear();
    // The application became active.
    void handleApplicationActivation();

private:
    MainWindow* makeMainWindow();
    void restoreMainWindowFrame();
    void startObserving();
    void refreshTitle();
    void installMainMenu();

    MarkdownWorkspace& m_workspace;
    Services m_services;
    QPointer<MainWindow> m_window;
    QPointer<ContentView> m_content;
    DelayedTask m_frameSettle;
    // The application's palette before the theme took it over, given back when the coordinator goes.
    QPalette m_paletteBefore;
    QFont m_fontBefore;
};

} // namespace lumaroo
