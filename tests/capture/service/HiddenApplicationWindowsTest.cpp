#include "capture/service/CaptureResultRecorder.h"
#include "capture/service/ScreenCaptureService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

namespace lumaroo {
namespace {

// A window that may refuse to close, as the main window does when it turns its close into a quit request.
class RefusingWindow final : public QWidget {
public:
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (refuseClose)
            event->ignore();
        else
            event->accept();
    }
};

void waitUntilActive(QWidget& window)
{
    test::HangGuard guard("a window's activation");
    while (QApplication::activeWindow() != &window)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class HiddenWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto* window : {&main, &inspector, &palette, &closing, &refusing}) {
            window->resize(200, 150);
            window->show();
        }
        closing.setAttribute(Qt::WA_DeleteOnClose, false);
        refusing.refuseClose = true;
        inspector.activateWindow();
        waitUntilActive(inspector);
    }

    ScreenCaptureService service{ScreenCaptureService::Backend::unavailable, {}};
    RefusingWindow main, inspector, palette, closing, refusing;
    QWidget neverShown;
};

TEST_F(HiddenWindows, StepAsideAndComeBackWithTheActiveOneActive)
{
    std::function<void()> restore = service.hideApplicationWindows();
    for (const QWidget* window : {&main, &inspector, &palette, &closing, &refusing})
        EXPECT_FALSE(window->isVisible());

    // Meanwhile: one window closes, one refuses its close, one is minimised.
    EXPECT_TRUE(closing.close());
    EXPECT_FALSE(refusing.close());
    palette.setWindowState(Qt::WindowMinimized);

    restore();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(inspector.isVisible());
    EXPECT_TRUE(refusing.isVisible()) << "a refused close keeps the window";
    EXPECT_FALSE(closing.isVisible()) << "a closed window stays closed";
    EXPECT_TRUE(palette.isMinimized()) << "a minimised window stays minimised";
    EXPECT_FALSE(neverShown.isVisible());
    waitUntilActive(inspector);
    EXPECT_EQ(QApplication::activeWindow(), &inspector);

    // The closure brings the windows back once; a window hidden since stays hidden.
    main.hide();
    restore();
    EXPECT_FALSE(main.isVisible());
}

TEST_F(HiddenWindows, AWindowDeletedMeanwhileIsForgotten)
{
    auto* transient = new QWidget;
    transient->show();
    std::function<void()> restore = service.hideApplicationWindows();
    delete transient;
    restore();
    EXPECT_TRUE(main.isVisible());
}

TEST_F(HiddenWindows, MenusAndAlreadyMinimisedWindowsAreLeftAlone)
{
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    menu.popup(QPoint(10, 10));
    palette.setWindowState(Qt::WindowMinimized);
    std::function<void()> restore = service.hideApplicationWindows();
    EXPECT_TRUE(palette.isVisible());
    EXPECT_TRUE(palette.isMinimized());
    restore();
    EXPECT_TRUE(palette.isMinimized());
    menu.close();
}

TEST(ScreenCaptureBackend, FollowsThePlatformAndTheSession)
{
    using Backend = ScreenCaptureService::Backend;
    struct Case {
        const char* platform;
        const char* waylandDisplay;
        const char* sessionType;
        Backend backend;
    };
    const Case cases[] = {
        {"xcb", "", "x11", Backend::x11FrozenScreens},
        {"xcb", "", "", Backend::x11FrozenScreens},
        // An X client under Wayland grabs only other X clients, or black.
        {"xcb", "wayland-0", "", Backend::portal},
        {"xcb", "", "wayland", Backend::portal},
        {"wayland", "wayland-0", "wayland", Backend::portal},
        {"wayland-egl", "wayland-0", "wayland", Backend::portal},
        // No platform without an X server or a compositor can capture: a picture of our own windows would
        // be inserted as if it were the screen.
        {"offscreen", "", "", Backend::unavailable},
        {"minimal", "wayland-0", "wayland", Backend::unavailable},
        {"vnc", "", "", Backend::unavailable},
        {"eglfs", "", "", Backend::unavailable},
        {"linuxfb", "", "x11", Backend::unavailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenCaptureService::backendFor(c.platform, c.waylandDisplay, c.sessionType), c.backend)
            << c.platform << " " << c.waylandDisplay << " " << c.sessionType;
}

// Where nothing can be captured the service says so beforehand, and a capture asked for anyway is refused at
// once with that reason.
TEST(ScreenCaptureBackend, AnUnavailableDesktopRefusesEveryCapture)
{
    for (const auto backend :
         {ScreenCaptureService::Backend::unavailable, ScreenCaptureService::Backend::givenScreens}) {
        ScreenCaptureService service(backend, {});
        EXPECT_EQ(service.backend(), ScreenCaptureService::Backend::unavailable);
        EXPECT_FALSE(service.isScreenCaptureAvailable());
        EXPECT_EQ(service.displaySource(), nullptr);
        std::optional<ScreenCaptureResult> result;
        service.captureScreenRegion([&](const ScreenCaptureResult& r) { result = r; });
        EXPECT_EQ(result, ScreenCaptureResult(ScreenCaptureFailure::unavailable));
        EXPECT_FALSE(service.isCapturing());
    }
}

} // namespace
} // namespace lumaroo
