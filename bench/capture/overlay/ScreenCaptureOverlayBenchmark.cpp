// What the user waits for after pressing the screenshot button, once our windows have stepped aside: from
// the capture service's call to every overlay shown and painted on the X server (the screens grabbed, one
// frameless window per screen, its frozen image dimmed with the hint). The baseline in the same run shows one
// plain frameless window of the same size and waits for it the same way. Both need an X server; without one
// they say so and measure nothing.

#include "capture/overlay/OverlayWindow.h"
#include "capture/overlay/ScreenRegionCaptureController.h"
#include "capture/service/ScreenCaptureService.h"
#include "capture/service/X11DisplayCaptureSource.h"
#include "support/BenchmarkMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

namespace {

using namespace lumaroo;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Counts the paints a window has finished.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Until every window is exposed and painted, and the X server has taken what was painted: a one-pixel
// grab is a round trip behind every request sent before it.
void waitUntilOnScreen(const QList<QWidget*>& windows, const QList<PaintCounter*>& counters)
{
    const auto ready = [&] {
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const QWindow* handle = windows[i]->windowHandle();
            if (!handle || !handle->isExposed() || counters[i]->paints == 0)
                return false;
        }
        return true;
    };
    while (!ready())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1);
}

void settle()
{
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

void BM_CaptureCallToOverlaysOnTheXServer(benchmark::State& state)
{
    if (!onX11()) {
        state.SkipWithError("needs an X server (xcb)");
        return;
    }
    ScreenCaptureService service(ScreenCaptureService::Backend::x11FrozenScreens,
                                 [](const QString& key) { return key; });
    const int settleMs = X11DisplayCaptureSource::isCompositorRunning()
                             ? X11DisplayCaptureSource::compositorSettleMilliseconds
                             : X11DisplayCaptureSource::repaintSettleMilliseconds;
    QElapsedTimer timer;
    double afterSettleMs = 0;
    double shownSum = 0;
    for (auto _ : state) {
        bool finished = false;
        timer.start();
        service.captureScreenRegion([&finished](const ScreenCaptureResult&) { finished = true; });
        auto* controller = qobject_cast<ScreenRegionCaptureController*>(service.activeCaptureController());
        if (!controller) {
            state.SkipWithError("the capture did not start");
            return;
        }
        double shownAt = -1;
        QObject::connect(controller, &ScreenRegionCaptureController::overlaysShown,
                         [&] { shownAt = double(timer.nsecsElapsed()) / 1e6; });
        while (controller->overlayWindows().isEmpty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        shownSum += shownAt;
        QList<QWidget*> overlays;
        QList<PaintCounter*> counters;
        for (OverlayWindow* overlay : controller->overlayWindows()) {
            overlays.append(overlay);
            counters.append(new PaintCounter(*overlay));
        }
        waitUntilOnScreen(overlays, counters);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        afterSettleMs += double(timer.nsecsElapsed()) / 1e6 - settleMs;
        controller->requestCancellation(std::nullopt);
        while (!finished)
            QApplication::processEvents();
        qDeleteAll(counters);
        settle();
    }
    state.counters["screens"] = double(QGuiApplication::screens().size());
    // The wait for the windows beneath ours to repaint, and what the grab, the overlays and their paint
    // take after it.
    state.counters["settle_ms"] = settleMs;
    state.counters["after_settle_ms"] = afterSettleMs / double(state.iterations());
    state.counters["shown_ms"] = shownSum / double(state.iterations());
}
BENCHMARK(BM_CaptureCallToOverlaysOnTheXServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The part of the above that grabs the screens: the rest is showing and painting the overlays.
void BM_GrabEveryScreen(benchmark::State& state)
{
    if (!onX11()) {
        state.SkipWithError("needs an X server (xcb)");
        return;
    }
    X11DisplayCaptureSource source;
    const QList<ScreenCaptureGeometry::Display> displays = source.captureDisplaySnapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(source.freeze(displays));
}
BENCHMARK(BM_GrabEveryScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

// One plain frameless window over the primary screen, shown and painted.
class PlainWindow final : public QWidget {
public:
    PlainWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkGray); }
};

void BM_BaselinePlainWindowOnTheXServer(benchmark::State& state)
{
    if (!onX11()) {
        state.SkipWithError("needs an X server (xcb)");
        return;
    }
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        auto* window = new PlainWindow;
        window->setGeometry(QGuiApplication::primaryScreen()->geometry());
        PaintCounter counter(*window);
        window->show();
        waitUntilOnScreen({window}, {&counter});
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        window->hide();
        window->deleteLater();
        settle();
    }
}
BENCHMARK(BM_BaselinePlainWindowOnTheXServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
