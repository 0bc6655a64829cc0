#pragma once

#include "app/menus/MenuMnemonics.h"
#include "app/menus/MenuWorkspace.h"

#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWidget;

namespace lumaroo {

// The one menu controller of the application. It holds the workspace weakly, builds the menu bar of the
// window the shell hands it, keeps that bar installed and its actions enabled by the workspace's state,
// turns every menu action into a workspace operation, and owns the settings, AI settings and help
// windows: each is a top-level window made on first use and kept for the rest of the process; closing
// one hides it, and the next request shows the same window with its state.
//
// The bar is rebuilt from scratch, never patched. A rebuild asked while a menu action runs or a popup is
// open waits for the next turn of the event loop, so that the object whose signal is running is never
// deleted under it; the old bar goes with deleteLater.
class AppMenuController final : public QObject {
    Q_OBJECT
public:
    static constexpr int settingsWidth = 620;
    static constexpr int settingsHeight = 720;
    static constexpr int helpWidth = 640;
    static constexpr int helpHeight = 640;

    explicit AppMenuController(QObject* parent = nullptr);
    ~AppMenuController() override;

    // The workspace the windows show; the windows follow its requests to re-title themselves and go
    // with it when it goes.
    void setWorkspace(MenuWorkspace workspace);
    bool hasWorkspace() const { return m_workspace.has_value(); }

    // Each shows its window, making it on first use, and brings it to the front. Without a workspace the
    // settings windows are not shown at all and the help window is not made (an existing one still shows).
    // The sender (the menu item, or none) plays no part in what is shown.
    void showSettingsWindow(QObject* sender = nullptr);
    void showAISettingsWindow(QObject* sender = nullptr);
    void showHelpGuideWindow(QObject* sender = nullptr);
    // Titles the windows made so far again in the current language.
    void refreshAuxiliaryWindowTitles();

    // The windows, or none before their first showing.
    QWidget* settingsWindow() const { return m_settingsWindow.get(); }
    QWidget* aiSettingsWindow() const { return m_aiSettingsWindow.get(); }
    QWidget* helpWindow() const { return m_helpWindow.get(); }

    // "menuItem.settings" with every "..." removed.
    static QString settingsWindowTitle();

    // ---- The main menu ----
    // The window whose menu bar this controller builds; none leaves installing without effect.
    void setMainWindow(QMainWindow* window);
    QMainWindow* mainWindow() const { return m_mainWindow; }
    // What Quit runs (the application's one quit flow); nothing happens without one.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

    // Builds a complete new bar and installs it on the main window; nothing without a workspace or window.
    void installMainMenu();
    // Rebuilds now, or on the next turn when a menu action runs or a popup is open.
    void requestMainMenuRebuild();
    QMenuBar* installedMainMenu() const { return m_installedMainMenu; }
    // How many bars have been installed so far.
    int mainMenuInstallCount() const { return m_installCount; }

    // The guard: checks the installed bar whenever the application becomes active (once started).
    void startMenuGuard();
    // Reinstalls the bar when the window shows another one or its titles are not in the current language.
    void ensureMainMenuInstalled();
    // The bar names the File, Export and Appearance menus in the current language.
    static bool mainMenuHasExpectedTitles(const QMenuBar* menuBar);

    // Sets every action of the installed bar enabled as the validation rules answer now.
    void validateMenuItems();
    // Puts the Appearance menu's checkmarks on the stored theme and the workspace's language.
    void refreshAppearanceCheckmarks();
    QMenu* appearanceSubmenu() const { return m_appearanceSubmenu; }

    // Runs a menu action by its name ("save:") with the represented object, as choosing the item does.
    void performMenuAction(const QString& action, const QVariant& representedObject = {});

signals:
    void mainMenuInstalled();

private:
    void dropWindows();
    void connectWorkspaceSignals(const MenuWorkspace& workspace);
    // A title in the current language with the English wording its mnemonic is chosen from.
    MenuMnemonics::Title titled(const QString& key) const;
    MenuMnemonics::Title formatted(const QString& key, const QVariantList& arguments) const;
    QAction* addItem(QMenu* menu, const MenuMnemonics::Title& title, const QString& action,
                     const QVariant& representedObject = {});
    QMenu* addTopLevelMenu(QMenuBar* bar, const MenuMnemonics::Title& title);
    void makeApplicationMenu(QMenuBar* bar);
    void makeFileMenu(QMenuBar* bar);
    void makeEditMenu(QMenuBar* bar);
    void makeViewMenu(QMenuBar* bar);
    void makePublishPreviewMenu(QMenuBar* bar);
    void makeEditorMenu(QMenuBar* bar);
    void makeQuickInsertMenu(QMenu* editor);
    void makeExportMenu(QMenuBar* bar);
    void makeWorkspaceMenu(QMenuBar* bar);
    void makeAppearanceMenu(QMenuBar* bar);
    void makeWindowMenu(QMenuBar* bar);
    void makeHelpMenu(QMenuBar* bar);
    void performWorkspaceAction(const MenuWorkspace& workspace, const QString& action, const QVariant& object);
    bool performRepresentedAction(const QString& action, const QVariant& object);
    void performApplicationAction(const QString& action);
    void showAboutBox();

    QPointer<QMainWindow> m_mainWindow;
    QPointer<QMenuBar> m_installedMainMenu;
    QPointer<QMenu> m_appearanceSubmenu;
    std::function<void()> m_quitHandler;
    QList<QMetaObject::Connection> m_workspaceConnections;
    int m_installCount = 0;
    int m_actionDepth = 0;
    bool m_rebuildPending = false;
    bool m_guardStarted = false;
    bool m_isEnsuringInstalled = false;

    std::optional<MenuWorkspace> m_workspace;
    mutable QHash<QString, QString> m_englishTexts;
    QMetaObject::Connection m_titleConnection;
    QMetaObject::Connection m_destroyedConnection;
    std::unique_ptr<QWidget> m_settingsWindow;
    std::unique_ptr<QWidget> m_aiSettingsWindow;
    std::unique_ptr<QWidget> m_helpWindow;
};

} // namespace lumaroo
