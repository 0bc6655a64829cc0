// PDF and long-PNG capture of pages 10,000, 30,000 and 48,000 px tall against loading and settling
// the same page without capturing it (the cost every export pays before its capture). Peak memory
// is the process's resident high-water mark after the run, in MB; the cases run from small to large,
// so each figure includes the ones before it.
#include "export/renderer/WebExportRenderer.h"
#include "support/BenchmarkMain.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace lumaroo;

namespace {

// Generates a page of numbered 100 px lines, loads it into a fresh renderer, settles its layout
// and then captures it as PDF, as PNG or not at all. The benchmarks differ only in the Capture
// value they give runCase, which drives the coroutine to its end and records output size and peak
// memory. Subtracting the baseline from a capture case leaves roughly the cost of the capture.
// main has to finish the web engine's setup before the application object exists.
QString bandsPage(int height)
{
    QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0}"
                                  "p{margin:0;height:100px;font:16px sans-serif}</style></head><body>");
    // A height that is not a multiple of 100 is rounded up: 250 gives three lines and a 300 px
    // page.
    for (int y = 0; y < height; y += 100) {
        html += QStringLiteral("<p style=\"background:hsl(%1,60%%,80%%)\">Line at %2 px</p>").arg(y / 100 % 360).arg(y);
    }
    return html + QStringLiteral("</body></html>");
}

double peakResidentMegabytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports this figure in KiB. It covers this process alone, not the separate processes
    // the web engine may start, and it never falls during a run.
    return double(usage.ru_maxrss) / 1024.0;
}

// Returns the key as it is and drops the arguments, so text the renderer formats through it
// appears as bare keys.
QString plainFormat(const QString& key, const QVariantList&)
{
    return key;
}

enum class Capture { none, pdf, png };

QCoro::Task<qint64> exportOnce(int height, Capture capture)
{
    // Lives in the coroutine's frame across every co_await, and is new on each call, so creating
    // and destroying it is part of each measurement.
    WebExportRenderer renderer(900, 900, plainFormat);
    co_await renderer.load(bandsPage(height), std::nullopt);
    // The settled size is what the captures below use; the baseline ends after this step.
    const QSizeF size = co_await renderer.stabilizeLayout(900, 600);
    if (capture == Capture::pdf) {
        const QByteArray pdf = co_await renderer.pdf(size);
        co_return pdf.size();
    }
    if (capture == Capture::png) {
        const QImage image = co_await renderer.snapshot(size.toSize());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Encoding the PNG is timed together with the snapshot.
        QImageWriter(&buffer, "png").write(image);
        co_return bytes.size();
    }
    co_return 0;
}

void runCase(benchmark::State& state, Capture capture)
{
    const int height = int(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        try {
            // Runs an event loop until the coroutine ends and rethrows its exception here, where
            // the case is marked as failed and left without counters.
            bytes = QCoro::waitFor(exportOnce(height, capture));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["output_MB"] = double(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_LoadAndSettleBaseline(benchmark::State& state)
{
    runCase(state, Capture::none);
}
void BM_PDF(benchmark::State& state)
{
    runCase(state, Capture::pdf);
}
void BM_LongPNG(benchmark::State& state)
{
    runCase(state, Capture::png);
}

} // namespace

BENCHMARK(BM_LoadAndSettleBaseline)->Arg(10000)->Arg(30000)->Arg(48000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PDF)->Arg(10000)->Arg(30000)->Arg(48000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongPNG)->Arg(10000)->Arg(30000)->Arg(48000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    if (::geteuid() == 0) {
        // Chromium refuses to start its sandbox as root, which is common in containers. The
        // variable has to be set before the engine starts.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Qt requires custom URL schemes to be registered, and the context sharing below to be set,
    // before the application object is constructed.
    WebExportRenderer::registerPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
