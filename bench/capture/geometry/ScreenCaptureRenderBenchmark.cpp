// Composing and encoding a 4,096 × 4,096 capture, against encoding the very same finished image alone
// (the floor: the PNG encoder's own time), with the composition alone beside them. Two frozen screens side by side show
// what screens show: window chrome, lines of text, gradients and a photograph-like patch. `BM_RenderCapture` at scale 1
// copies each tile out of its screen at its own size; at scale 2 the right-hand screen has scale 1, so its tile is
// enlarged smoothly into place.

#include "capture/geometry/ScreenCaptureRendering.h"
#include "support/BenchmarkMain.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <cmath>

namespace lumaroo {
namespace {

using ScreenCaptureGeometry::Display;
using ScreenCaptureGeometry::Plan;
using ScreenCaptureGeometry::Tile;

constexpr int side = 4096;

// One screen's worth of pixels: a desktop gradient, two windows with title bars and text, and a photo.
QImage frozenScreen(QSize size, double devicePixelRatio, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(devicePixelRatio, devicePixelRatio);
    const QSizeF points = QSizeF(size) / devicePixelRatio;

    QLinearGradient desktop(0, 0, points.width(), points.height());
    desktop.setColorAt(0, QColor(30, 60 + seed * 20, 120));
    desktop.setColorAt(1, QColor(200, 120, 60 + seed * 30));
    painter.fillRect(QRectF(QPointF(0, 0), points), desktop);

    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    const QRectF windows[] = {
        QRectF(40, 60, points.width() * 0.7, points.height() * 0.55),
        QRectF(points.width() * 0.25, points.height() * 0.45, points.width() * 0.7, points.height() * 0.5)};
    for (const QRectF& window : windows) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(window.translated(4, 6), 10, 10);
        painter.setBrush(QColor(250, 250, 248));
        painter.drawRoundedRect(window, 10, 10);
        QLinearGradient title(window.topLeft(), window.topLeft() + QPointF(0, 36));
        title.setColorAt(0, QColor(236, 236, 236));
        title.setColorAt(1, QColor(214, 214, 214));
        painter.fillRect(QRectF(window.left(), window.top(), window.width(), 36), title);
        painter.setPen(QColor(40, 40, 40));
        painter.setClipRect(window.adjusted(0, 36, 0, 0));
        int line = 0;
        for (double y = window.top() + 60; y < window.bottom() - 20; y += 20, ++line) {
            const QString text = QStringLiteral("%1  Screen capture line %2 of window text, with some words that "
                                                "vary: %3 %4")
                                     .arg(line, 4)
                                     .arg(line * 7 + seed)
                                     .arg(QString::number(std::sin(line) * 1000, 'f', 3))
                                     .arg(QStringLiteral("lorem ipsum dolor sit amet").left(8 + line % 18));
            painter.drawText(QPointF(window.left() + 16, y), text);
        }
        painter.setClipping(false);
    }

    // A photograph: smooth colour fields with fine grain, the part that compresses worst.
    const QRect photo(int(points.width() * 0.55 * devicePixelRatio), int(80 * devicePixelRatio),
                      int(points.width() * 0.35 * devicePixelRatio), int(points.height() * 0.3 * devicePixelRatio));
    painter.end();
    quint32 noise = 2463534242u + quint32(seed);
    for (int y = photo.top(); y <= photo.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = photo.left(); x <= photo.right(); ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = int(noise & 15) - 8;
            const double u = double(x - photo.left()) / photo.width();
            const double v = double(y - photo.top()) / photo.height();
            row[x] = qRgb(qBound(0, int(120 + 100 * std::sin(u * 6) + grain), 255),
                          qBound(0, int(140 + 80 * std::cos(v * 5 + u) + grain), 255),
                          qBound(0, int(90 + 60 * std::sin(u * v * 9) + grain), 255));
        }
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// Two screens side by side making a 4,096-pixel square at the given scale; the right-hand one has scale 1.
struct Setup {
    QList<Display> displays;
    QList<QImage> screens;
    Plan plan;
};

Setup setup(double scale)
{
    const double width = side / scale / 2;
    const double height = side / scale;
    Setup s;
    s.displays = {{1, QRectF(0, 0, width, height), scale}, {2, QRectF(width, 0, width, height), 1}};
    for (const Display& display : s.displays)
        s.screens.append(frozenScreen((display.frame.size() * display.scale).toSize(), display.scale, int(display.id)));
    s.plan = ScreenCaptureGeometry::planScreenCapture(QRectF(0, 0, width * 2, height), s.displays);
    return s;
}

// The tile's part of its frozen screen, in that screen's own pixels: a view into the frozen image, which
// outlives the rendering, so nothing is copied before the drawing.
ScreenCaptureRendering::TileImageSource tilesFrom(const Setup& s)
{
    return [&s](const Tile& tile) {
        const qsizetype index = tile.displayID - 1;
        const QImage& screen = s.screens[index];
        const double ratio = s.displays[index].scale;
        const QRect part = QRectF(tile.sourceRect.topLeft() * ratio, tile.sourceRect.size() * ratio)
                               .toAlignedRect()
                               .intersected(screen.rect());
        return QImage(screen.constScanLine(part.top()) + part.left() * 4, part.width(), part.height(),
                      screen.bytesPerLine(), screen.format());
    };
}

void BM_RenderCapture(benchmark::State& state)
{
    const Setup s = setup(double(state.range(0)));
    const auto tiles = tilesFrom(s);
    qint64 bytes = 0;
    for (auto _ : state) {
        const ScreenCapturePayload payload =
            ScreenCaptureRendering::renderCapturePNG(s.plan, ScreenCaptureRendering::pngByteLimit, tiles);
        bytes = payload.pngData.size();
        benchmark::DoNotOptimize(payload.pngData.constData());
    }
    state.counters["png_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_RenderCapture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Composition alone: the rendering is stopped by the cancellation check that follows the last tile.
void BM_ComposeOnly(benchmark::State& state)
{
    const Setup s = setup(double(state.range(0)));
    const auto tiles = tilesFrom(s);
    const int checksBeforeEncoding = int(s.plan.tiles.size()) + 2;
    for (auto _ : state) {
        int checks = 0;
        try {
            ScreenCaptureRendering::renderCapturePNG(s.plan, ScreenCaptureRendering::pngByteLimit, tiles,
                                                     [&] { return ++checks == checksBeforeEncoding; });
        } catch (const ScreenCaptureError&) {
        }
    }
}
BENCHMARK(BM_ComposeOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The floor: the finished capture, in the form the rendering hands to the encoder, encoded alone.
void BM_EncodeFinishedImage(benchmark::State& state)
{
    const Setup s = setup(double(state.range(0)));
    const QImage finished = QImage::fromData(
        ScreenCaptureRendering::renderCapturePNG(s.plan, ScreenCaptureRendering::pngByteLimit, tilesFrom(s)).pngData,
        "PNG");
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray png = ScreenCaptureRendering::encodePNG(finished, s.plan.scale);
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_EncodeFinishedImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QGuiApplication>(argc, argv);
}
