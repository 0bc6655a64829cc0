/*
 * Runs a region capture from start to finish on a live X server and compares the result with a
 * grab of the screen taken before the application's window was shown. SetUp() shows the backdrop,
 * takes that reference grab and only then shows the coloured window, and the comparison depends on
 * this order. Each test calls start(), which hides the window and waits for the overlays, then
 * drags, cancels or disturbs the capture. It ends in onlyResultWithTheWindowBack(), which restores
 * the window and checks that one result came. Positions are held in points and scaled to pixels
 * just before an image or xdotool needs them.
 */
#include "capture/overlay/OverlayWindow.h"
#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/service/CaptureResultRecorder.h"
#include "capture/service/ScreenCaptureService.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace lumaroo {
namespace {

using test::capturedImage;
using test::CaptureResultRecorder;
using test::failureOf;
using test::isCancelled;

// Four known colours, so that any of it left in a capture shows.
class ColouredWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The right and lower parts take what the halves leave over, so an odd size has no
        // unpainted strip: a width of 301 splits into 150 and 151.
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor(255, 0, 0));
        painter.fillRect(w, 0, width() - w, h, QColor(0, 255, 0));
        painter.fillRect(0, h, w, height() - h, QColor(0, 0, 255));
        painter.fillRect(w, h, width() - w, height() - h, QColor(255, 255, 0));
    }
};

// What lies under our window: a gradient in a window of the kind that never steps aside (tooltips and menus
// stay), shown first so that our window lies above it. Xvfb's own root is plain black, which would hide a
// capture that shows the wrong place, or the overlay's dimming.
class Backdrop final : public QWidget {
public:
    Backdrop() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient across(0, 0, width(), 0);
        across.setColorAt(0, QColor(20, 200, 120));
        across.setColorAt(1, QColor(230, 90, 40));
        painter.fillRect(rect(), across);
        // Going from transparent to nearly opaque blue over the first gradient makes the colours
        // vary down as well as across, so a capture shifted along either axis shows.
        QLinearGradient down(0, 0, 0, height());
        down.setColorAt(0, QColor(0, 0, 160, 0));
        down.setColorAt(1, QColor(0, 0, 160, 200));
        painter.fillRect(rect(), down);
    }
};

// Real input through the X server when xdotool is there (the keyboard grab and the override-redirect overlays
// must work for the user, not only for Qt's own events).
bool xdotool(const QStringList& arguments)
{
    // The lookup is done once per process. execute() blocks until the program ends, and a missing
    // program and a non-zero exit code both give false, on which the tests send Qt's own events
    // instead.
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    return !program.isEmpty() && QProcess::execute(program, arguments) == 0;
}

// Each turn handles what is already queued and does not wait for more, so anything the X server
// may send later needs a loop with a condition, as in activate().
void turns(int count = 10)
{
    for (int turn = 0; turn < count; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Compares each channel by itself and ignores alpha: with the default tolerance a red of 100
// matches 102 but not 103.
bool nearlyEqual(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The colour expected where the overlay darkens the frozen screen: each channel keeps 70 percent,
// rounded, so 200 becomes 140 and 101 becomes 71.
QRgb dimmed(QRgb c)
{
    return qRgb(qRound(qRed(c) * 0.7), qRound(qGreen(c) * 0.7), qRound(qBlue(c) * 0.7));
}

std::filesystem::path outputFolder()
{
    const std::filesystem::path output(LUMAROO_CAPTURE_TEST_OUTPUT_DIR);
    // A folder that is already there is no error; a real failure throws and so fails the test.
    std::filesystem::create_directories(output);
    return output;
}

// The real thing on an X server: our window steps aside, the screen is grabbed, the overlay shows the grab
// dimmed, and the drag gives back the screen as it was under the window.
class X11RegionCapture : public ::testing::Test {
public:
    // The window and the selection, in points; they fit the screen at twice the density too.
    static inline const QRect windowFrame{100, 80, 300, 200};
    // From here to selectionEnd is 200 by 130 points, all of it inside windowFrame, so the window
    // would show in every part of the capture if it had not gone.
    static inline const QPoint selectionStart{120, 100};
    static inline const QPoint selectionEnd{320, 230};

    void SetUp() override
    {
        // A skip leaves SetUp() at once and the test's body is not run. TearDown() still is, with
        // the smart pointers empty, which reset() accepts.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (runs in ctest's capture_region_on_xcb)";
        m_screen = QGuiApplication::primaryScreen();
        m_backdrop = std::make_unique<Backdrop>();
        m_backdrop->setGeometry(0, 0, 640, 400);
        m_backdrop->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_backdrop.get()));
        turns();
        // This must come after the backdrop is painted and before the coloured window exists. The
        // format matters too: QImage's == takes images of different formats as unequal, so the
        // last check of the drag test converts to the same one.
        m_screenBefore = m_screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        m_service = std::make_unique<ScreenCaptureService>(ScreenCaptureService::backendForPlatform(),
                                                           [](const QString&) { return QStringLiteral("Drag"); });
        ASSERT_EQ(m_service->backend(), ScreenCaptureService::Backend::x11FrozenScreens);
        m_window = std::make_unique<ColouredWindow>();
        m_window->setWindowFlag(Qt::FramelessWindowHint);
        m_window->setGeometry(windowFrame);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // The tests later wait for the window to become active again, so it has to be active
        // before the capture starts.
        activate(*m_window);
        turns();
        // The window really is on the screen, so that its absence from the capture means something.
        ASSERT_TRUE(nearlyEqual(screenPixel({windowFrame.left() + 5, windowFrame.top() + 5}), qRgb(255, 0, 0)));
    }

    void TearDown() override
    {
        // The service goes first, while the window it was asked to hide still exists.
        m_service.reset();
        m_window.reset();
        m_backdrop.reset();
        CaptureResultRecorder::settle();
    }

    // Activation on X11 is a request that is granted later, so the loop handles events until Qt
    // reports the window as active. The loop has no limit of its own, hence the guard.
    static void activate(QWidget& window)
    {
        window.activateWindow();
        test::HangGuard guard("a window's activation");
        while (QApplication::activeWindow() != &window)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    double pixelsPerPoint() const { return m_screen->devicePixelRatio(); }

    // Grabs the screen afresh on each call, so it sees whatever is up at that moment, overlays
    // included. At a ratio of 2 the point (120, 100) reads the pixel (240, 200).
    QRgb screenPixel(const QPoint& point) const
    {
        const QImage now = m_screen->grabWindow(0).toImage();
        return now.pixel((QPointF(point) * pixelsPerPoint()).toPoint());
    }
    // Uses the same scaling as screenPixel(), so the two can be compared point for point.
    QRgb pixelBefore(const QPoint& point) const
    {
        return m_screenBefore.pixel((QPointF(point) * pixelsPerPoint()).toPoint());
    }

    // What the screenshot command does: our windows go, and a turn later the capture starts.
    void start()
    {
        // The returned function undoes the hiding; it is kept for onlyResultWithTheWindowBack().
        m_restore = m_service->hideApplicationWindows();
        turns(1);
        m_service->captureScreenRegion(m_recorder.completion());
        ASSERT_NE(controller(), nullptr);
        {
            // The screens are grabbed once the windows beneath ours have repainted.
            test::HangGuard guard("the overlays");
            while (controller()->overlayWindows().isEmpty())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // The tests send mouse input and read pixels right after start(), so every overlay has to
        // be on the screen by then.
        for (OverlayWindow* overlay : controller()->overlayWindows())
            ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
        turns();
    }

    // The cast gives null for a null pointer or a controller of another type; start() checks for
    // that before anything else relies on it.
    ScreenRegionCaptureController* controller() const
    {
        return qobject_cast<ScreenRegionCaptureController*>(m_service->activeCaptureController());
    }
    // Valid only between start() and the end of the capture: constFirst() must not be called on an
    // empty list.
    OverlayWindow* overlay() const { return controller()->overlayWindows().constFirst(); }
    QPoint local(const QPoint& global) const { return overlay()->mapFromGlobal(global); }

    // One result, the slot free, and our window back and active again.
    ScreenCaptureResult onlyResultWithTheWindowBack()
    {
        CaptureResultRecorder::settle();
        m_restore();
        EXPECT_EQ(m_recorder.count(), 1);
        EXPECT_FALSE(m_service->isCapturing());
        EXPECT_TRUE(m_window->isVisible());
        activateWithin();
        // ASSERT macros cannot be used in a function that returns a value, so with no result
        // recorded a failure is returned in place of reading an empty list.
        return m_recorder.results().isEmpty() ? ScreenCaptureResult(ScreenCaptureFailure::captureFailed)
                                              : m_recorder.results().constFirst();
    }

    // Unlike activate(), this does not ask for activation: the restoring alone has to bring it
    // about.
    void activateWithin()
    {
        test::HangGuard guard("the window's return");
        while (QApplication::activeWindow() != m_window.get())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QScreen* m_screen = nullptr;
    std::unique_ptr<Backdrop> m_backdrop;
    QImage m_screenBefore;
    std::unique_ptr<ScreenCaptureService> m_service;
    std::unique_ptr<ColouredWindow> m_window;
    std::function<void()> m_restore;
    CaptureResultRecorder m_recorder;
};

TEST_F(X11RegionCapture, ADragGivesTheScreenUnderTheWindowWithoutTheWindowOrTheOverlay)
{
    start();
    EXPECT_FALSE(m_window->isVisible());
    // xdotool counts in the X server's pixels, while the selection is in points.
    const auto native = [this](const QPoint& point) {
        const QPoint pixels = (QPointF(point) * pixelsPerPoint()).toPoint();
        return QStringList{QStringLiteral("mousemove"), QString::number(pixels.x()), QString::number(pixels.y())};
    };
    // One command moves, presses, passes through the midpoint (220, 165) and stops at the end. The
    // button stays down, so that the selection can be looked at before it is finished.
    const bool realInput =
        xdotool(native(selectionStart) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} +
                native((selectionStart + selectionEnd) / 2) + native(selectionEnd));
    if (realInput) {
        test::HangGuard guard("the drag through the X server");
        // xdotool may return before Qt has read the events, so the wait is for the selection
        // itself to reach its final corners.
        while (controller()->selection() != QRectF(QPointF(selectionStart), QPointF(selectionEnd)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } else {
        QTest::mousePress(overlay(), Qt::LeftButton, {}, local(selectionStart));
        QTest::mouseMove(overlay(), local((selectionStart + selectionEnd) / 2));
        QTest::mouseMove(overlay(), local(selectionEnd));
    }
    turns();

    // Mid-selection the X server shows the frozen screen, not the window: dimmed outside the selection,
    // as it was inside it.
    const QImage midSelection = m_screen->grabWindow(0).toImage();
    // Keeps a run at a higher density from overwriting the picture of a plain one.
    const std::string suffix = pixelsPerPoint() > 1 ? "-scaled" : "";
    midSelection.save(
        QString::fromStdString((outputFolder() / ("overlay-xcb-mid-selection" + suffix + ".png")).string()));
    const QPoint inside = selectionStart + QPoint(40, 40);
    // This is (389, 269), since right() and bottom() are the last points within the frame. It lies
    // past the selection's end at (320, 230) but still where the window's yellow quarter was, so a
    // window left in the grab would fail the check.
    const QPoint outside(windowFrame.right() - 10, windowFrame.bottom() - 10);
    EXPECT_TRUE(nearlyEqual(screenPixel(inside), pixelBefore(inside)));
    EXPECT_TRUE(nearlyEqual(screenPixel(outside), dimmed(pixelBefore(outside)), 3));

    // The release follows the way the press came. After Qt's own press xdotool is not tried at
    // all; after a real press Qt's release steps in only if xdotool fails.
    if (!realInput || !xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}))
        QTest::mouseRelease(overlay(), Qt::LeftButton, {}, local(selectionEnd));
    m_recorder.waitForResult();
    const ScreenCaptureResult result = onlyResultWithTheWindowBack();
    const QImage image = capturedImage(result);
    ASSERT_FALSE(image.isNull()) << "no image; failure "
                                 << static_cast<int>(
                                        failureOf(result).value_or(ScreenCaptureFailure::alreadyCapturing));
    const double scale = pixelsPerPoint();
    // The size comes from plain differences, 200 by 130, because a QRect built from the two
    // corners would count 201 by 131. At a ratio of 2 the expected part is 400 by 260 pixels from
    // (240, 200).
    const QSizeF selectionSize(selectionEnd.x() - selectionStart.x(), selectionEnd.y() - selectionStart.y());
    const QRect pixels((QPointF(selectionStart) * scale).toPoint(), (selectionSize * scale).toSize());
    EXPECT_EQ(image.size(), pixels.size());
    // Dots per metre times 0.0254 is dots per inch: 72 at a ratio of 1 and 144 at 2, so that the
    // image keeps its size in points.
    EXPECT_EQ(qRound(image.dotsPerMeterX() * 0.0254), qRound(72 * scale));
    EXPECT_EQ(qRound(image.dotsPerMeterY() * 0.0254), qRound(72 * scale));
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), m_screenBefore.copy(pixels))
        << "the capture is the screen as it was before the window showed";
}

TEST_F(X11RegionCapture, EscapeCancelsAndTheWindowComesBackActive)
{
    start();
    ASSERT_NE(QWidget::keyboardGrabber(), nullptr);
    // The key must go to the widget that holds the keyboard grab, and that has to be the
    // controller's own overlay.
    EXPECT_EQ(QWidget::keyboardGrabber(), controller()->keyOverlay());
    if (xdotool({QStringLiteral("key"), QStringLiteral("Escape")}))
        m_recorder.waitForResult("Escape through the X server");
    else
        QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Escape);
    EXPECT_TRUE(isCancelled(onlyResultWithTheWindowBack()));
    // The grab has to end with the capture, or the restored window would get no keys.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(X11RegionCapture, EndsEarlyWithOneResult)
{
    struct Case {
        const char* name;
        std::function<void(X11RegionCapture&)> act;
        std::optional<ScreenCaptureFailure> failure; // none: cancelled
    };
    const QList<Case> cases = {
        {"a click without a drag",
         [](X11RegionCapture& t) { QTest::mouseClick(t.overlay(), Qt::LeftButton, {}, t.local(selectionStart)); },
         std::nullopt},
        {"a second start",
         [](X11RegionCapture& t) {
             // The refusal has to arrive within the call, as no events are handled before the
             // count is read. The first capture must go on untouched: no result yet and its
             // overlay still up.
             CaptureResultRecorder second;
             t.m_service->captureScreenRegion(second.completion());
             ASSERT_EQ(second.count(), 1);
             EXPECT_EQ(failureOf(second.results().constFirst()), ScreenCaptureFailure::alreadyCapturing);
             EXPECT_EQ(t.m_recorder.count(), 0);
             EXPECT_TRUE(t.overlay()->isVisible());
             t.controller()->requestCancellation(std::nullopt);
         },
         std::nullopt},
        {"the screens change",
         [](X11RegionCapture& t) { t.m_service->displaySource()->simulateDisplayConfigurationChange(); },
         ScreenCaptureFailure::displayConfigurationChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts its own single result. The service and windows are shared, so each
        // start() also shows that the case before it left the service free.
        m_recorder = {};
        start();
        c.act(*this);
        const ScreenCaptureResult result = onlyResultWithTheWindowBack();
        if (c.failure)
            EXPECT_EQ(failureOf(result), c.failure);
        else
            EXPECT_TRUE(isCancelled(result));
    }
}

} // namespace
} // namespace lumaroo
