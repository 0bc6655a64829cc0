/*
 * Plays region captures from start to result on fake screens, with mouse and key events sent to
 * the overlay windows. The fixture hands a fake source to a ScreenCaptureService; start() opens a
 * capture, controller() reaches the one in progress, and press(), drag(), release() and
 * pressEscape() act as the user. onlyResult() then checks that the recorder got one result and
 * that the service is free again. A capture first lets the user choose and then, after the
 * release, runs on its own, and several tests turn on which of these two phases an event falls in.
 * The tests without the fixture cover a failed grab and the place of the hint badge.
 */
#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/overlay/OverlayWindow.h"
#include "capture/service/CaptureResultRecorder.h"
#include "capture/service/ScreenCaptureService.h"
#include "support/FakeDisplayCaptureSource.h"

#include <QApplication>
#include <QCursor>
#include <QSignalSpy>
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
using Display = ScreenCaptureGeometry::Display;

// Two screens side by side: a plain one and a smaller one at twice the density.
const Display leftDisplay{1, QRectF(0, 0, 800, 600), 1};
// 400 x 300 points at scale 2 make an image of 800 x 600 pixels. The screen is only half as high
// as the left one, so points such as 900, 400 lie on no screen.
const Display rightDisplay{2, QRectF(800, 0, 400, 300), 2};

// A gentle gradient, different on each screen, so that a pixel shows where it came from even after scaling.
QImage patternedScreen(const Display& display, int blue)
{
    // Colours step once every four pixels, so a neighbouring pixel differs by at most 1 in red and
    // green. The widest image has 800 pixels and reaches 799 / 4 = 199, so red does not wrap round
    // at 256.
    const QSize pixels(qRound(display.frame.width() * display.scale), qRound(display.frame.height() * display.scale));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            image.setPixel(x, y, qRgb((x / 4) % 256, (y / 4) % 256, blue));
    }
    return image;
}

// Allows 2 steps per colour for scaling and rounding, but the alpha must match exactly.
bool nearlyEqual(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2 && qAlpha(a) == qAlpha(b);
}

class ScreenRegionCapture : public ::testing::Test {
public:
    void SetUp() override
    {
        auto source = std::make_unique<FakeDisplayCaptureSource>();
        // The plain pointer is taken before the source moves into the service, so that tests can
        // still change the screens during a capture.
        m_source = source.get();
        m_source->setDisplays({leftDisplay, rightDisplay});
        m_source->setImage(leftDisplay.id, patternedScreen(leftDisplay, 64));
        m_source->setImage(rightDisplay.id, patternedScreen(rightDisplay, 192));
        // The text lookup returns the key itself in angle brackets, so a test sees which text was
        // asked for without any translation being loaded.
        m_service = std::make_unique<ScreenCaptureService>(
            std::move(source), [](const QString& key) { return QStringLiteral("<%1>").arg(key); });
    }

    void TearDown() override
    {
        // From here on m_source must not be used, since the source was handed over to the service.
        m_service.reset();
        CaptureResultRecorder::settle();
    }

    ScreenRegionCaptureController* controller() const
    {
        // Null when no capture is active or the active controller is of another type, so tests
        // assert on it before they use it.
        return qobject_cast<ScreenRegionCaptureController*>(m_service->activeCaptureController());
    }

    OverlayWindow* overlayAt(const QPointF& global) const
    {
        // QRectF::contains counts the edges as inside, so a point at x = 800 fits both screens and
        // the first overlay wins. A point on no screen also goes to the first overlay, with local
        // coordinates outside it; there must be at least one overlay.
        for (OverlayWindow* overlay : controller()->overlayWindows()) {
            if (overlay->screenFrame().contains(global))
                return overlay;
        }
        return controller()->overlayWindows().first();
    }

    void start() { m_service->captureScreenRegion(m_recorder.completion()); }

    // The mouse as the user moves it, on the overlay under it.
    void press(const QPointF& global)
    {
        OverlayWindow* overlay = overlayAt(global);
        m_pressed = overlay;
        QTest::mousePress(overlay, Qt::LeftButton, {}, overlay->mapFromGlobal(global.toPoint()));
    }
    // Moves go to the overlay that was pressed, even over another screen, as a window keeps the
    // mouse while its button is down. Needs an earlier press() whose overlay still exists.
    void drag(const QPointF& global) { QTest::mouseMove(m_pressed, m_pressed->mapFromGlobal(global.toPoint())); }
    void release(const QPointF& global)
    {
        // Without a living pressed overlay the event goes to the one under the point, which lets a
        // test release without a press.
        OverlayWindow* overlay = m_pressed ? m_pressed.data() : overlayAt(global);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, overlay->mapFromGlobal(global.toPoint()));
    }
    // The key goes to whichever widget has grabbed the keyboard, so this works only while a
    // capture holds the grab.
    void pressEscape() { QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Escape); }

    // Exactly one result, and the slot free for the next capture.
    ScreenCaptureResult onlyResult()
    {
        CaptureResultRecorder::settle();
        EXPECT_EQ(m_recorder.count(), 1);
        EXPECT_FALSE(m_service->isCapturing());
        EXPECT_EQ(m_service->activeCaptureController(), nullptr);
        return m_recorder.results().isEmpty() ? ScreenCaptureResult(ScreenCaptureFailure::captureFailed)
                                              : m_recorder.results().constFirst();
    }

    FakeDisplayCaptureSource* m_source = nullptr;
    std::unique_ptr<ScreenCaptureService> m_service;
    CaptureResultRecorder m_recorder;
    // Not cleared by release(); it turns null by itself when the overlay is destroyed, so the next
    // capture does not meet an old window.
    QPointer<OverlayWindow> m_pressed;
};

TEST_F(ScreenRegionCapture, CoversEveryScreenWithAFramelessStayOnTopOverlayThatHoldsTheKeyboard)
{
    start();
    ASSERT_NE(controller(), nullptr);
    const QList<OverlayWindow*> overlays = controller()->overlayWindows();
    ASSERT_EQ(overlays.size(), 2);
    // Pairs by position, so the overlays must come in the order of the screens.
    for (const auto& [overlay, display] : {std::pair{overlays[0], leftDisplay}, std::pair{overlays[1], rightDisplay}}) {
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(QRectF(overlay->geometry()), display.frame);
        EXPECT_TRUE(overlay->windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                     Qt::X11BypassWindowManagerHint));
        EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
        EXPECT_EQ(overlay->accessibleName(), "<screenshot.selection.hint>");
    }
    EXPECT_EQ(m_source->freezeCount(), 1);
    // Checked on its own because the comparison after it would also pass if both sides were null.
    EXPECT_NE(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), controller()->keyOverlay());

    // Taken while the overlays are alive: these pointers turn null on deletion, while the plain
    // ones in the list would dangle after Escape.
    const QList<QPointer<OverlayWindow>> tracked(overlays.cbegin(), overlays.cend());
    pressEscape();
    EXPECT_TRUE(isCancelled(onlyResult()));
    for (const QPointer<OverlayWindow>& overlay : tracked)
        EXPECT_EQ(overlay, nullptr) << "the overlays are dropped once the capture ends";
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(ScreenRegionCapture, ThePointersScreenTakesTheKeysAndWithoutOneTheFirst)
{
    struct Case {
        QPoint pointer;
        quint32 keyDisplay;
    };
    // The first two points lie on the right and left screens. The third, 1100, 500, is below the
    // right screen, which ends at y = 300, so the first screen gets the keys.
    for (const Case& c :
         {Case{{900, 100}, rightDisplay.id}, Case{{100, 100}, leftDisplay.id}, Case{{1100, 500}, leftDisplay.id}}) {
        QCursor::setPos(c.pointer);
        if (QCursor::pos() != c.pointer)
            GTEST_SKIP() << "this platform does not move the pointer";
        CaptureResultRecorder recorder;
        m_service->captureScreenRegion(recorder.completion());
        ASSERT_NE(controller(), nullptr);
        ASSERT_NE(controller()->keyOverlay(), nullptr);
        EXPECT_EQ(controller()->keyOverlay()->screenFrame(),
                  (c.keyDisplay == rightDisplay.id ? rightDisplay : leftDisplay).frame)
            << c.pointer.x() << "," << c.pointer.y();
        // No failure is named, so this counts as the user's own cancellation. It also frees the
        // service for the next round.
        controller()->requestCancellation(std::nullopt);
        recorder.waitForResult();
        EXPECT_EQ(recorder.count(), 1);
    }
}

TEST_F(ScreenRegionCapture, ADragAcrossTwoScreensGivesOneImageAtTheSharperScaleFromTheFrozenScreens)
{
    start();
    press({700, 100});
    // So far 200 x 100 points are selected. The right screen's scale of 2 applies to the whole,
    // hence 400 x 200 pixels in the label, the left screen's share included.
    drag({900, 200});
    // Both overlays label the whole selection the same way.
    EXPECT_EQ(controller()->selectionSizeLabel(), QStringLiteral("400 \u00D7 200 px"));
    EXPECT_EQ(controller()->hintText(), QStringLiteral("<screenshot.selection.hint>   400 \u00D7 200 px"));
    release({1000, 250});
    EXPECT_EQ(m_recorder.count(), 0) << "the capture runs after the release, not inside it";
    m_recorder.waitForResult();

    const ScreenCaptureResult result = onlyResult();
    const auto* payload = std::get_if<ScreenCapturePayload>(&result);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->pointSize, QSizeF(300, 150));
    const QImage image = capturedImage(result);
    // The selection runs from 700, 100 to 1000, 250, so 300 x 150 points at scale 2.
    ASSERT_EQ(image.size(), QSize(600, 300));
    EXPECT_EQ(qRound(image.dotsPerMeterX() * 0.0254), 144);

    // The right screen's part comes pixel for pixel; the left one's is scaled up from its own points.
    const QImage right = patternedScreen(rightDisplay, 192);
    const QImage left = patternedScreen(leftDisplay, 64);
    // The left screen's 100 points fill columns 0 to 199, so the right screen starts at column
    // 200. The selection's top at 100 points is row 200 of the right image: 350, 40 in the result
    // is 150, 240 there.
    for (const QPoint& p : {QPoint(0, 0), QPoint(150, 40), QPoint(399, 299)})
        EXPECT_EQ(image.pixel(200 + p.x(), p.y()), right.pixel(p.x(), 200 + p.y())) << p.x() << "," << p.y();
    for (const QPoint& p : {QPoint(10, 10), QPoint(100, 150), QPoint(190, 290)}) {
        // Two result pixels stand for one left point: 100, 150 comes from 700 + 50, 100 + 75. The
        // enlargement may blend neighbours, hence the tolerance.
        const QPoint source(700 + p.x() / 2, 100 + p.y() / 2);
        EXPECT_TRUE(nearlyEqual(image.pixel(p), left.pixel(source))) << p.x() << "," << p.y();
    }
}

TEST_F(ScreenRegionCapture, ASecondStartIsRefusedAtOnceAndLeavesTheFirstChoosing)
{
    start();
    ScreenRegionCaptureController* first = controller();
    CaptureResultRecorder second;
    m_service->captureScreenRegion(second.completion());
    // Counted without settling first, so the refusal must arrive inside the call itself.
    ASSERT_EQ(second.count(), 1);
    EXPECT_EQ(failureOf(second.results().constFirst()), ScreenCaptureFailure::alreadyCapturing);
    EXPECT_EQ(controller(), first);
    EXPECT_EQ(first->lifecycle().state, ScreenCaptureLifecycle::State::selecting);
    EXPECT_EQ(m_recorder.count(), 0);

    pressEscape();
    EXPECT_TRUE(isCancelled(onlyResult()));
    // The end of the first capture must not reach the refused caller a second time.
    EXPECT_EQ(second.count(), 1);
}

TEST_F(ScreenRegionCapture, WithoutScreensTheCaptureFailsBeforeTheCallReturns)
{
    m_source->setDisplays({});
    start();
    // Read before onlyResult() settles anything, since the failure has to be delivered within
    // start().
    ASSERT_EQ(m_recorder.count(), 1);
    EXPECT_FALSE(m_service->isCapturing());
    EXPECT_EQ(failureOf(onlyResult()), ScreenCaptureFailure::noDisplays);
    // With no screens there is nothing to freeze, so the source must not even be asked.
    EXPECT_EQ(m_source->freezeCount(), 0);
}

// The ways a capture ends while the user is still choosing, each with its one result.
TEST_F(ScreenRegionCapture, EndingWhileChoosingGivesOneResult)
{
    struct Case {
        const char* name;
        std::function<void(ScreenRegionCapture&)> act;
        std::optional<ScreenCaptureFailure> failure; // none: cancelled
        QList<Display> displays = {leftDisplay, rightDisplay};
    };
    const auto escapeOnKeyOverlay = [](ScreenRegionCapture& t) {
        QTest::keyClick(t.controller()->keyOverlay(), Qt::Key_Escape);
    };
    const QList<Case> cases = {
        {"Escape twice",
         [](ScreenRegionCapture& t) {
             const QPointer<OverlayWindow> key = t.controller()->keyOverlay();
             QTest::keyClick(key, Qt::Key_Escape);
             // The first Escape may already have destroyed the overlay, so the second key is sent
             // only if it is still there.
             if (key)
                 QTest::keyClick(key, Qt::Key_Escape);
         },
         std::nullopt},
        {"Escape, then the screens change",
         [escapeOnKeyOverlay](ScreenRegionCapture& t) {
             escapeOnKeyOverlay(t);
             // While the user is choosing, the first ending wins: a screen change after Escape
             // does not turn the cancellation into a failure.
             t.m_source->simulateDisplayConfigurationChange();
         },
         std::nullopt},
        {"the screens change", [](ScreenRegionCapture& t) { t.m_source->simulateDisplayConfigurationChange(); },
         ScreenCaptureFailure::displayConfigurationChanged},
        {"the screens change twice mid-drag",
         [](ScreenRegionCapture& t) {
             t.press({100, 100});
             t.drag({200, 200});
             t.m_source->simulateDisplayConfigurationChange();
             t.m_source->simulateDisplayConfigurationChange();
         },
         ScreenCaptureFailure::displayConfigurationChanged},
        {"a click without a drag",
         [](ScreenRegionCapture& t) {
             t.press({300, 300});
             t.release({300, 300});
         },
         std::nullopt},
        {"a drag under three points",
         [](ScreenRegionCapture& t) {
             t.press({300, 300});
             // 2 points wide but 50 high: one side that is too short is enough to make it a
             // cancellation.
             t.release({302, 350});
         },
         std::nullopt},
        {"a drag off every screen",
         [](ScreenRegionCapture& t) {
             t.press({900, 400});
             // From 900, 400 to 1000, 500 the selection is below the right screen and to the right
             // of the left one, so it covers neither.
             t.release({1000, 500});
         },
         ScreenCaptureFailure::noDisplays},
        {"a drag that ends on a rearranged screen",
         [](ScreenRegionCapture& t) {
             t.press({100, 100});
             // The screens change here without a notice, so the capture has to compare them
             // itself. The selection lies wholly on the left screen, yet the right one's new scale
             // still ends it.
             t.m_source->setDisplays({leftDisplay, Display{2, QRectF(800, 0, 400, 300), 1}});
             t.release({300, 300});
         },
         ScreenCaptureFailure::displayConfigurationChanged},
        {"a drag past the pixel limits",
         [](ScreenRegionCapture& t) {
             t.press({100, 100});
             // 8900 points wide and touching the scale-2 screen, so the image would be 17800 x 200
             // pixels.
             t.release({9000, 200});
         },
         ScreenCaptureFailure::selectionTooLarge,
         {leftDisplay, rightDisplay, Display{3, QRectF(1200, 0, 8000, 600), 1}}},
    };
    // A tiny image will do for the 8000-point-wide screen: its case ends in selectionTooLarge, so
    // its pixels are not compared.
    m_source->setImage(3, QImage(8, 8, QImage::Format_RGB32));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, as onlyResult() expects a count of exactly one. Setting
        // the screens again undoes the change made by the case before.
        m_recorder = {};
        m_source->setDisplays(c.displays);
        start();
        ASSERT_NE(controller(), nullptr);
        c.act(*this);
        const ScreenCaptureResult result = onlyResult();
        if (c.failure)
            EXPECT_EQ(failureOf(result), c.failure);
        else
            EXPECT_TRUE(isCancelled(result));
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    }
}

TEST_F(ScreenRegionCapture, AReleaseWithoutAPressDoesNothingAndASecondPressStartsAfresh)
{
    start();
    release({500, 500});
    CaptureResultRecorder::settle();
    EXPECT_EQ(m_recorder.count(), 0);
    EXPECT_EQ(controller()->lifecycle().state, ScreenCaptureLifecycle::State::selecting);
    EXPECT_EQ(controller()->selection(), std::nullopt);
    EXPECT_EQ(controller()->hintText(), "<screenshot.selection.hint>");

    press({10, 10});
    drag({400, 400});
    press({100, 100});
    // The second press throws away the unfinished drag and anchors an empty selection at its own
    // point.
    EXPECT_EQ(controller()->selection(), QRectF(100, 100, 0, 0));
    release({150, 120});
    m_recorder.waitForResult();
    // 50 x 20 points on the left screen, whose scale is 1.
    EXPECT_EQ(capturedImage(onlyResult()).size(), QSize(50, 20));
}

TEST_F(ScreenRegionCapture, LeavingTheApplicationCancelsOnlyOnceAnOverlayWasActive)
{
    start();
    // The report of our own windows going away may come late, before any overlay was active.
    if (!controller()->keyOverlay()->isActiveWindow()) {
        // Sent by hand, as the test never really leaves the application. Before the overlay has
        // been active this must not end the capture.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_EQ(m_recorder.count(), 0);
    }
    {
        test::HangGuard guard("the overlay's activation");
        // Activation arrives through the event loop, so events are run in turns of at most 10 ms
        // until the overlay is the active window.
        while (!controller()->keyOverlay()->isActiveWindow())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(m_recorder.count(), 0);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(isCancelled(onlyResult()));
}

TEST_F(ScreenRegionCapture, LeavingTheApplicationWhileCapturingDoesNotCancel)
{
    start();
    {
        test::HangGuard guard("the overlay's activation");
        while (!controller()->keyOverlay()->isActiveWindow())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    press({100, 100});
    release({200, 200});
    // The release has hidden the overlays, so the application can turn inactive through the
    // capture's own doing. The same signal that cancels during choosing must be ignored now.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    m_recorder.waitForResult();
    EXPECT_EQ(capturedImage(onlyResult()).size(), QSize(100, 100));
}

// What happens between the release and the image: the capture is already under way.
TEST_F(ScreenRegionCapture, WhileCapturingTheFirstNamedFailureDecides)
{
    struct Case {
        const char* name;
        std::function<void(ScreenRegionCapture&)> act;
        std::optional<ScreenCaptureFailure> failure; // none: cancelled
    };
    const QList<Case> cases = {
        {"Escape", [](ScreenRegionCapture& t) { t.controller()->requestCancellation(std::nullopt); }, std::nullopt},
        {"Escape, then the screens change",
         [](ScreenRegionCapture& t) {
             t.controller()->requestCancellation(std::nullopt);
             // Unlike during choosing, a cancellation does not settle the result at once here, so
             // a failure named later replaces it.
             t.m_source->simulateDisplayConfigurationChange();
         },
         ScreenCaptureFailure::displayConfigurationChanged},
        {"the screens rearranged under a capture that succeeded",
         [](ScreenRegionCapture& t) {
             // The same two screens in another order, and no notice sent: this alone must count as
             // a changed configuration, even though the images were taken before.
             t.m_source->setDisplays({rightDisplay, leftDisplay});
         },
         ScreenCaptureFailure::displayConfigurationChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder = {};
        m_source->setDisplays({leftDisplay, rightDisplay});
        start();
        press({100, 100});
        release({200, 200});
        // The state changes within the release itself, which gives each case a moment to act
        // before the event loop runs the capture.
        ASSERT_EQ(controller()->lifecycle().state, ScreenCaptureLifecycle::State::capturing);
        EXPECT_FALSE(controller()->overlayWindows().first()->isVisible());
        c.act(*this);
        m_recorder.waitForResult();
        const ScreenCaptureResult result = onlyResult();
        if (c.failure)
            EXPECT_EQ(failureOf(result), c.failure);
        else
            EXPECT_TRUE(isCancelled(result));
    }
}

TEST_F(ScreenRegionCapture, ACompletionMayStartTheNextCapture)
{
    std::optional<ScreenCaptureResult> second;
    // The second capture is started from inside the first one's completion, so the service must
    // have freed its slot before it calls back.
    m_service->captureScreenRegion([this, &second](const ScreenCaptureResult&) {
        m_service->captureScreenRegion([&second](const ScreenCaptureResult& result) { second = result; });
    });
    pressEscape();
    CaptureResultRecorder::settle();
    ASSERT_TRUE(m_service->isCapturing()) << "the first capture's slot was free for the second";
    // This Escape belongs to the second capture, whose overlays now hold the keyboard.
    pressEscape();
    CaptureResultRecorder::settle();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(isCancelled(*second));
    EXPECT_FALSE(m_service->isCapturing());
}

// Screens that are there but give no image, as a refused grab does.
class UngrabbableScreens final : public DisplayCaptureSource {
public:
    QList<Display> captureDisplaySnapshot() const override { return {leftDisplay, rightDisplay}; }
    FrozenDisplays freeze(const QList<Display>& displays) override
    {
        FrozenDisplays frozen;
        // Only the first screen gets an image. One missing screen is enough to fail the capture,
        // although the selection might never have touched it.
        frozen.screens.insert(displays.first().id, {displays.first().frame, patternedScreen(leftDisplay, 0)});
        return frozen;
    }
};

TEST(ScreenRegionCaptureWithoutAGrab, FailsBeforeAnyOverlayShowsABlackScreen)
{
    ScreenCaptureService service(std::make_unique<UngrabbableScreens>(), {});
    CaptureResultRecorder recorder;
    service.captureScreenRegion(recorder.completion());
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(failureOf(recorder.results().constFirst()), ScreenCaptureFailure::captureFailed);
    EXPECT_FALSE(service.isCapturing());
    // Looks through all top-level windows of the application, because after the failure there is
    // no controller left to ask for its overlays.
    for (const QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<const OverlayWindow*>(window) && window->isVisible());
}

TEST(OverlayWindowLayout, TheHintBadgeSitsCentredNearTheTopAndStaysOnScreen)
{
    struct Case {
        QSizeF view;
        QSizeF text;
        QRectF badge;
    };
    // The badge adds 24 to the text's width and 16 to its height: 200 x 16 becomes 224 x 32, and
    // (1000 - 224) / 2 = 388 centres it. In the narrow view the width is 100 - 2 * 8 = 84, and in
    // the low one the top is 60 - 8 - 32 = 20.
    const Case cases[] = {
        {{1000, 800}, {200, 16}, {388, 54, 224, 32}},
        // Narrower than the text: pinned 8 from the left and shortened to stay on screen.
        {{100, 800}, {200, 16}, {8, 54, 84, 32}},
        // Too low for 54 points: kept 8 above the bottom edge.
        {{1000, 60}, {200, 16}, {388, 20, 224, 32}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverlayWindow::hintBadgeRect(c.view, c.text), c.badge) << c.view.width() << "x" << c.view.height();
}

TEST_F(ScreenRegionCapture, AnOverlayShowsItsScreenDimmedWithItsPartOfTheSelectionClearAndOutlined)
{
    start();
    press({700, 300});
    // The selection spans 700 to 900 across and 300 to 500 down, so the left overlay shows its
    // columns from 700 to 800 and the right overlay has no part of it drawn below y = 300.
    drag({900, 500});
    OverlayWindow* left = controller()->overlayWindows().at(0);
    const QImage shown = left->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage frozen = patternedScreen(leftDisplay, 64);
    // Dimming keeps 70 % of each colour, as a black layer at 30 % would.
    const auto dimmed = [](QRgb c) {
        return qRgb(qRound(qRed(c) * 0.7), qRound(qGreen(c) * 0.7), qRound(qBlue(c) * 0.7));
    };
    // Inside the selection the screen as it was; outside it, dimmed; the badge's corner is left alone.
    EXPECT_TRUE(nearlyEqual(shown.pixel(750, 400), frozen.pixel(750, 400)));
    EXPECT_TRUE(nearlyEqual(shown.pixel(600, 400), dimmed(frozen.pixel(600, 400))));
    EXPECT_TRUE(nearlyEqual(shown.pixel(20, 580), dimmed(frozen.pixel(20, 580))));
    // The outline runs along the selection's edge on this screen only (the right edge is on the other one).
    const QRgb accent = left->palette().color(QPalette::Highlight).rgb();
    // The first point is on the left edge and the second on the top edge, both away from the
    // corners.
    EXPECT_TRUE(nearlyEqual(shown.pixel(700, 400), accent));
    EXPECT_TRUE(nearlyEqual(shown.pixel(750, 300), accent));

    const std::filesystem::path output = std::filesystem::path(LUMAROO_CAPTURE_TEST_OUTPUT_DIR);
    // Does nothing when the directory already exists. The picture is kept for looking at; no
    // expectation depends on it.
    std::filesystem::create_directories(output);
    shown.save(QString::fromStdString((output / "overlay-offscreen-selection.png").string()));
    // The button is still down, so Escape ends the drag; onlyResult() is called for its checks and
    // its value is not needed.
    pressEscape();
    onlyResult();
}

} // namespace
} // namespace lumaroo
