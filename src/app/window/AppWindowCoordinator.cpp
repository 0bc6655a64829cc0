#include "app/window/AppWindowCoordinator.h"

#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "app/window/ThemePalette.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/content/MainToolbar.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QApplication>
#include <QScreen>

namespace lumaroo {

AppWindowCoordinator::AppWindowCoordinator(MarkdownWorkspace& workspace, Services services, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_services(std::move(services)), m_frameSettle(m_services.tasks)
{
}

AppWindowCoordinator::~AppWindowCoordinator()
{
    // The content goes first, while the window around it is whole: its editor commits its last typing
    // as it is dismantled.
    delete m_content;
    delete m_window;
}

void AppWindowCoordinator::showMainWindow()
{
    MainWindow* window = m_window ? m_window.data() : makeMainWindow();
    if (window->isMinimized())
        window->showNormal();
    refreshTitle();
    window->show();
    window->raise();
    window->activateWindow();
}

void AppWindowCoordinator::openExternalFiles(const QStringList& paths)
{
    showMainWindow();
    m_workspace.openExternalArguments(paths);
}

void AppWindowCoordinator::openExternalFile(const QUrl& url)
{
    // Drops and the editor's open requests take the workspace's drop route: folders become the
    // project, documents open in tabs, runnable files are refused.
    m_workspace.handleDroppedFile(url);
}

QString AppWindowCoordinator::windowTitle() const
{
    return m_workspace.windowTitle();
}

MainWindow* AppWindowCoordinator::makeMainWindow()
{
    MainWindow::Hooks hooks;
    hooks.shouldClose = m_services.shouldClose;
    hooks.frameChanged = [this] { m_frameSettle.start(frameSettleDelay, [this] { saveMainWindowFrame(); }); };
    hooks.willClose = [this] {
        m_frameSettle.cancel();
        saveMainWindowFrame();
    };
    auto* window = new MainWindow(hooks);
    ContentView::Services content = m_services.content;
    if (!content.openFile)
        content.openFile = [this](const QUrl& url) { openExternalFile(url); };
    m_content = new ContentView(m_workspace, content, window);
    window->setCentralWidget(m_content);
    window->addToolBar(Qt::TopToolBarArea, new MainToolbar(m_workspace, *m_content, window));
    window->setMinimumSize(MainWindowFrame::minimumWidth, MainWindowFrame::minimumHeight);
    window->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
    window->setWindowTitle(windowTitle());
    m_window = window;
    restoreMainWindowFrame();
    // Restoring moved the window; that is not a frame the user chose.
    m_frameSettle.cancel();
    applyInterfaceThemeToWindow();
    startObserving();
    if (m_services.windowMade)
        m_services.windowMade(window);
    return window;
}

void AppWindowCoordinator::restoreMainWindowFrame()
{
    QList<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    std::optional<QRect> mainArea;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        mainArea = primary->availableGeometry();
    const QString saved = m_workspace.services().defaults.string(savedMainWindowFrameKey).value_or(QString());
    const QRect frame = MainWindowFrame::restored(saved, areas, mainArea);
    // Wayland lets no client place its own window; only the size can come back.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        m_window->resize(frame.size());
    else
        m_window->setGeometry(frame);
}

void AppWindowCoordinator::saveMainWindowFrame()
{
    if (!m_window || m_window->isMinimized() || m_window->isFullScreen())
        return;
    m_workspace.services().defaults.set(savedMainWindowFrameKey, MainWindowFrame::format(m_window->geometry()));
}

void AppWindowCoordinator::applyInterfaceThemeToWindow()
{
    if (!m_window)
        return;
    const InterfaceTheme theme = storedInterfaceTheme(m_workspace.services().defaults);
    m_window->setPalette(themePalette(theme));
    // A see-through window only looks right where a compositor blends it; elsewhere it stays opaque.
    const bool translucent = theme == InterfaceTheme::crystal && QGuiApplication::platformName() != "offscreen" &&
                             m_window->screen() && m_window->screen()->depth() == 32;
    m_window->setAttribute(Qt::WA_TranslucentBackground, translucent);
}

void AppWindowCoordinator::startObserving()
{
    // The workspace signals after it has stored a change, so the title read here is already current.
    for (auto signal : {&MarkdownWorkspace::sessionsChanged, &MarkdownWorkspace::languageChanged,
                        &MarkdownWorkspace::fileOperationsChanged})
        connect(&m_workspace, signal, this, &AppWindowCoordinator::refreshTitle);
}

void AppWindowCoordinator::refreshTitle()
{
    if (m_window)
        m_window->setWindowTitle(windowTitle());
}

} // namespace lumaroo
