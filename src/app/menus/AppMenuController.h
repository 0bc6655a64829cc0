#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace lumaroo {

class MarkdownWorkspace;

// The one menu controller of the application. It holds the workspace weakly and owns the settings,
// AI settings and help windows: each is a top-level window made on first use and kept for the rest of
// the process; closing one hides it, and the next request shows the same window with its state.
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
    void setWorkspace(MarkdownWorkspace* workspace);
    MarkdownWorkspace* workspace() const;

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

private:
    void dropWindows();

    QPointer<MarkdownWorkspace> m_workspace;
    QMetaObject::Connection m_titleConnection;
    QMetaObject::Connection m_destroyedConnection;
    std::unique_ptr<QWidget> m_settingsWindow;
    std::unique_ptr<QWidget> m_aiSettingsWindow;
    std::unique_ptr<QWidget> m_helpWindow;
};

} // namespace lumaroo
