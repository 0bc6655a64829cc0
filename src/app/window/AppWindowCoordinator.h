#pragma once

#include "app/window/MainWindow.h"
#include "platform/tasks/DelayedTask.h"
#include "ui/content/ContentView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumaroo {

class MarkdownWorkspace;

// Makes the one main window, shows it, keeps its frame across launches and its title in step with the
// workspace. Only the coordinator makes a main window; a closed window is kept and shown again.
class AppWindowCoordinator final : public QObject {
    Q_OBJECT
public:
    static inline const QString savedMainWindowFrameKey = QStringLiteral("LumarooMarkdown2.MainWindowFrame");
    static inline const QString applicationName = QStringLiteral("Lumaroo Markdown");
    // How long a move or resize must rest before its frame is stored, so a drag writes once.
    static constexpr double frameSettleDelay = 0.4;

    struct Services {
        ContentView::Services content;
        DelayedTaskRunner& tasks;
        // Whether the window may close now; the application answers through its quit flow.
        std::function<bool()> shouldClose;
        // Runs once the main window exists, before it first shows: the menu bar goes onto it.
        std::function<void(MainWindow*)> windowMade;
    };

    AppWindowCoordinator(MarkdownWorkspace& workspace, Services services, QObject* parent = nullptr);
    ~AppWindowCoordinator() override;

    void showMainWindow();
    // A later launch's files: the window comes forward, then each file is opened in turn.
    void openExternalFiles(const QStringList& paths);
    // Opens one file handed over from outside (a second launch, the file manager, a drop).
    void openExternalFile(const QUrl& url);

    MainWindow* window() const { return m_window; }
    ContentView* contentView() const { return m_content; }

    // The application name with no tab, else the active tab's title, with " *" while it needs saving.
    QString windowTitle() const;
    void applyInterfaceThemeToWindow();
    // Stores the window's frame unless it is minimised or full screen.
    void saveMainWindowFrame();

private:
    MainWindow* makeMainWindow();
    void restoreMainWindowFrame();
    void startObserving();
    void refreshTitle();

    MarkdownWorkspace& m_workspace;
    Services m_services;
    QPointer<MainWindow> m_window;
    QPointer<ContentView> m_content;
    DelayedTask m_frameSettle;
};

} // namespace lumaroo
