/*
 * Makes the settings, AI settings and help windows from the current workspace on request and keeps
 * them for later requests. A show method builds its view if it has no window yet, wraps it with
 * makeWindow() and passes the result to bringForward(). setWorkspace() has to come first, since
 * without a workspace no window is made. Another workspace, or the end of the current one's
 * announcements, deletes the windows through dropWindows().
 */
#include "app/menus/AppMenuController.h"

#include "app/help/HelpGuideView.h"
#include "app/settings/AISettingsWindowView.h"
#include "app/settings/AppSettingsView.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace lumaroo {

namespace {

// A top-level window around the view, of the view's fixed size, titled and closable; minimisable only
// when asked. Closing hides it (the window is not deleted on close).
std::unique_ptr<QWidget> makeWindow(QWidget* view, const QString& title, bool minimisable)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (minimisable)
        flags |= Qt::WindowMinimizeButtonHint;
    auto window = std::make_unique<QWidget>(nullptr, flags);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The layout makes the view a child of the window, so deleting the window deletes the view
    // too.
    layout->addWidget(view);
    window->setWindowTitle(title);
    window->setFixedSize(view->size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centring uses the window's size, so it follows setFixedSize(). A 620 by 720 window on a
        // 1920 by 1080 area gets its top left corner at (650, 180). Without a screen the position
        // is left to the platform.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

AppSettingsView::Components settingsComponents(const MenuWorkspace& w)
{
    // Filled by position: the order here has to follow the order in which Components takes its
    // parts.
    return {w.writingPreferences, w.announcements, w.sheets, w.publishing, w.language, w.commands,
            w.defaultApplication, w.assistant, w.defaults};
}

void bringForward(QWidget* window)
{
    window->show();
    // show() leaves a minimised window minimised, so that state is undone before raising.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace

AppMenuController::AppMenuController(QObject* parent) : QObject(parent) {}

AppMenuController::~AppMenuController() = default;

QString AppMenuController::settingsWindowTitle()
{
    QString title = localizedString(QStringLiteral("menuItem.settings"));
    // Takes out both spellings of the ellipsis, three dots and the single character, wherever they
    // stand in the text.
    title.remove(QStringLiteral("...")).remove(QChar(0x2026));
    return title;
}

void AppMenuController::setWorkspace(MenuWorkspace workspace)
{
    // A workspace is recognised by the address of its announcements; handing over the same one
    // again keeps its windows and connections.
    if (m_workspace && &m_workspace->announcements == &workspace.announcements)
        return;
    // The old connections are cut first, so that the old workspace's later destruction cannot drop
    // the windows made for the new one.
    disconnect(m_titleConnection);
    disconnect(m_destroyedConnection);
    for (const QMetaObject::Connection& connection : std::as_const(m_workspaceConnections))
        disconnect(connection);
    m_workspaceConnections.clear();
    // Windows made for another workspace show that one's state; they are made again on request.
    dropWindows();
    // MenuWorkspace holds references, which cannot be rebound by assignment, so the value is
    // constructed anew.
    m_workspace.reset();
    m_workspace.emplace(workspace);
    m_titleConnection =
        connect(&workspace.announcements, &WorkspaceAnnouncements::auxiliaryWindowTitlesRefreshRequested, this,
                &AppMenuController::refreshAuxiliaryWindowTitles);
    // The views hold the workspace's components; they must not outlive them. The announcements go after every
    // other component of the workspace.
    m_destroyedConnection = connect(&workspace.announcements, &QObject::destroyed, this, [this] {
        // Cleared before the windows go, so that nothing running during their deletion finds a
        // workspace here.
        m_workspace.reset();
        dropWindows();
    });
    connectWorkspaceSignals(workspace);
}

void AppMenuController::dropWindows()
{
    m_settingsWindow.reset();
    m_aiSettingsWindow.reset();
    m_helpWindow.reset();
}

void AppMenuController::showSettingsWindow(QObject*)
{
    if (!m_workspace)
        return;
    if (!m_settingsWindow) {
        auto* view = new AppSettingsView(settingsComponents(*m_workspace));
        m_settingsWindow = makeWindow(view, settingsWindowTitle(), false);
    }
    bringForward(m_settingsWindow.get());
}

void AppMenuController::showAISettingsWindow(QObject*)
{
    if (!m_workspace)
        return;
    if (!m_aiSettingsWindow) {
        auto* view =
            new AISettingsWindowView(m_workspace->assistant, m_workspace->language, m_workspace->announcements);
        m_aiSettingsWindow = makeWindow(view, localizedString(QStringLiteral("ai.settings.open")), false);
    }
    bringForward(m_aiSettingsWindow.get());
}

void AppMenuController::showHelpGuideWindow(QObject*)
{
    if (!m_helpWindow) {
        if (!m_workspace)
            return;
        m_helpWindow = makeWindow(new HelpGuideView(m_workspace->writingPreferences, m_workspace->announcements),
                                  localizedString(QStringLiteral("menuItem.helpGuide")), true);
    }
    bringForward(m_helpWindow.get());
}

void AppMenuController::refreshAuxiliaryWindowTitles()
{
    // Closed windows are still held and get their new title as well; one not made yet takes its
    // title when it is made.
    if (m_settingsWindow)
        m_settingsWindow->setWindowTitle(settingsWindowTitle());
    if (m_aiSettingsWindow)
        m_aiSettingsWindow->setWindowTitle(localizedString(QStringLiteral("ai.settings.open")));
    if (m_helpWindow)
        m_helpWindow->setWindowTitle(localizedString(QStringLiteral("menuItem.helpGuide")));
}

} // namespace lumaroo
