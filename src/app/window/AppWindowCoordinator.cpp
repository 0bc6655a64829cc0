#include "app/window/AppWindowCoordinator.h"

#include "app/menus/AppMenuController.h"
#include "app/palette/CommandPaletteView.h"
#include "app/window/AltKeyTextGuard.h"
#include "app/window/ApplicationFont.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "app/window/ThemePalette.h"
#include "app/window/WindowActivation.h"
#include "capture/service/X11DisplayCaptureSource.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/content/MainToolbar.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QScreen>

namespace lumaroo {

AppWindowCoordinator::AppWindowCoordinator(MarkdownWorkspace& workspace, Services services, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_services(std::move(services)), m_frameSettle(m_services.tasks),
      m_paletteBefore(QApplication::palette()), m_fontBefore(QApplication::font())
{
    // The theme is the application's, not only the main window's: the settings windows, alerts and
    // launch prompts are windows of their own and take the application's palette, not their parent's.
    applyInterfaceTheme();
    applyInterfaceFont();
    connect(&m_workspace.announcements(), &WorkspaceAnnouncements::languageChanged, this,
            &AppWindowCoordinator::applyInterfaceFont);
    new AltKeyTextGuard(this);
    // A theme chosen anywhere (the menu, the toolbar, the settings window) recolours every window at once.
    connect(&m_workspace.services().defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("interfaceTheme"))
            applyInterfaceTheme();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            handleApplicationActivation();
    });
}

AppWindowCoordinator::~AppWindowCoordinator()
{
    // The content goes first, while the window around it is whole: its editor commits its last typing
    // as it is dismantled.
    delete m_content;
    delete m_window;
    QApplication::setPalette(m_paletteBefore);
    QApplication::setFont(m_fontBefore);
}

void AppWindowCoordinator::showMainWindow(const LaunchActivationToken& activation)
{
    MainWindow* window = m_window ? m_window.data() : makeMainWindow();
    installMainMenu();
    if (window->isMinimized())
        window->showNormal();
    refreshTitle();
    window->show();
    window->raise();
    WindowActivation::bringForward(*window, activation);
}

void AppWindowCoordinator::openExternalFiles(const QStringList& paths, const LaunchActivationToken& activation)
{
    showMainWindow(activation);
    m_workspace.openExternalArguments(paths);
}

void AppWindowCoordinator::openExternalFile(const QUrl& url)
{
    // Drops and the editor's open requests take the workspace's drop route: folders become the
    // project, documents open in tabs, runnable files are refused.
    m_workspace.handleDroppedFile(url);
}

void AppWindowCoordinator::installMainMenu()
{
    AppMenuController* menus = m_services.menus;
    if (!menus)
        return;
    // The application gave the controller this workspace when it made both.
    menus->setMainWindow(m_window);
    menus->startMenuGuard();
    // The window shows again for every file handed over and once its content has appeared: a bar it already
    // carries, in the current language, stays rather than being made again, item by item.
    QMenuBar* installed = menus->installedMainMenu();
    if (installed && m_window && m_window->menuWidget() == installed &&
        AppMenuController::mainMenuHasExpectedTitles(installed))
        return;
    menus->installMainMenu();
}

void AppWindowCoordinator::mainContentDidAppear()
{
    installMainMenu();
    m_workspace.defaultApplication().scheduleDefaultMarkdownAppPrompt();
}

void AppWindowCoordinator::handleApplicationActivation()
{
    m_workspace.defaultApplication().refreshDefaultMarkdownAppState();
    if (m_services.menus)
        m_services.menus->ensureMainMenuInstalled();
    if (const std::optional<QUuid> active = m_workspace.tabs().activeSessionID())
        m_workspace.externalChanges().scheduleExternalChangeCheck(*active);
}

QString AppWindowCoordinator::windowTitle() const
{
    return m_workspace.tabs().windowTitle();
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
    // The preview's web page draws through a texture-based child that appears only once the page has loaded,
    // after the window is on screen. A window first made for plain raster drawing is then destroyed and made
    // again for OpenGL, and the focus and the keys the writer typed into the first one are lost with it. A
    // hidden child of the same kind, there before the window is first made, gives it that surface from the start.
    // Without working OpenGL the page draws in software and the window stays a raster one; the offscreen platform
    // has no window to make again, and its backing store cannot present an OpenGL child.
    if (const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        shared && shared->isValid() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto* surfaceReservation = new QOpenGLWidget(window);
        surfaceReservation->setObjectName(QStringLiteral("openGLSurfaceReservation"));
        surfaceReservation->hide();
    }
    ContentView::Services content = m_services.content;
    if (!content.openFile)
        content.openFile = [this](const QUrl& url) { openExternalFile(url); };
    m_content = new ContentView(m_workspace, content, window);
    ContentView::Presenters presenters;
    presenters.commandPalette = [this](QWidget* parent) {
        return new CommandPaletteView(m_workspace.commands(), m_workspace.sheets(), m_workspace.announcements(),
                                      m_workspace.services().defaults, m_workspace.services().localization, parent);
    };
    presenters.showSettingsWindow = [this] {
        if (m_services.menus)
            m_services.menus->showSettingsWindow();
    };
    presenters.showAISettingsWindow = [this] {
        if (m_services.menus)
            m_services.menus->showAISettingsWindow();
    };
    presenters.sheets = m_services.sheets;
    m_content->setPresenters(std::move(presenters));
    connect(m_content, &ContentView::appeared, this, &AppWindowCoordinator::mainContentDidAppear);
    window->setCentralWidget(m_content);
    window->addToolBar(
        Qt::TopToolBarArea,
        new MainToolbar({m_workspace.tabs(), m_workspace.sheets(), m_workspace.commands(), m_workspace.documentSaves(),
                         m_workspace.find(), m_workspace.publishing(), m_workspace.copies(), m_workspace.exporting(),
                         m_workspace.formattedEdits(), m_workspace.editorContent(), m_workspace.language(),
                         m_workspace.writingPreferences(), m_workspace.announcements(), m_workspace.services().defaults,
                         m_workspace.services().localization},
                        *m_content, window));
    window->setMinimumSize(MainWindowFrame::minimumWidth, MainWindowFrame::minimumHeight);
    window->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
    window->setWindowTitle(windowTitle());
    m_window = window;
    restoreMainWindowFrame();
    // Restoring moved the window; that is not a frame the user chose.
    m_frameSettle.cancel();
    applyInterfaceTheme();
    startObserving();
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

void AppWindowCoordinator::applyInterfaceTheme()
{
    const InterfaceTheme theme = storedInterfaceTheme(m_workspace.services().defaults);
    const QPalette palette = themePalette(theme);
    QApplication::setPalette(palette);
    if (!m_window)
        return;
    m_window->setPalette(palette);
    // A see-through window only looks right where a compositor blends it: without one the X server shows what the
    // window leaves clear as black. Its visual is chosen when the window is made, so a window already on the
    // screen cannot turn see-through (the theme's glass waits for the next launch); it can always turn opaque.
    // The compositor is asked only for the glass theme: the question costs a round trip to the X server.
    const auto composited = [] {
        const QString platform = QGuiApplication::platformName();
        return platform.startsWith(QLatin1String("wayland")) ||
               (platform == QLatin1String("xcb") && X11DisplayCaptureSource::isCompositorRunning());
    };
    const bool translucent = theme == InterfaceTheme::crystal &&
                             (!m_window->windowHandle() || m_window->testAttribute(Qt::WA_TranslucentBackground)) &&
                             composited();
    m_window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    // Qt turns this on with translucency and leaves it on after: an opaque window paints its background again.
    m_window->setAttribute(Qt::WA_NoSystemBackground, translucent);
}

void AppWindowCoordinator::applyInterfaceFont()
{
    const AppLocalization& localization = m_workspace.services().localization;
    const QString language = localization.stringTableLanguage(localization.currentAppLanguage());
    QApplication::setFont(ApplicationFont::forLanguage(m_fontBefore, language));
}

void AppWindowCoordinator::startObserving()
{
    // The workspace signals after it has stored a change, so the title read here is already current.
    for (auto signal : {&WorkspaceAnnouncements::sessionsChanged, &WorkspaceAnnouncements::languageChanged,
                        &WorkspaceAnnouncements::fileOperationsChanged})
        connect(&m_workspace.announcements(), signal, this, &AppWindowCoordinator::refreshTitle);
}

void AppWindowCoordinator::refreshTitle()
{
    if (m_window)
        m_window->setWindowTitle(windowTitle());
}

} // namespace lumaroo
