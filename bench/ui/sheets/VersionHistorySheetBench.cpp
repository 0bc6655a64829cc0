// Choosing a version as large as the largest document (MarkdownFileStore::maximumDocumentBytes) in the
// version history sheet: the longest the main thread went without turning its event loop, from the choice
// until the preview holds the whole text, and the time until then. The baselines in the same run read the
// same file alone on the main thread (the least a synchronous preview would hold the window), and read it
// and hand it to a text view at once.

#include "persistence/files/MarkdownFileStore.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "ui/sheets/VersionHistorySheet.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace lumaroo;

// A file tab, two versions of it of the largest size, and the sheet over them with the newest shown.
struct LargeVersions {
    bench::BenchWorkspace w{bench::BenchWorkspace::History::scratchFolder};
    DocumentSnapshotStore store{w.folder.path() + QStringLiteral("/Snapshots"), w.clock};
    QUrl file = QUrl::fromLocalFile(w.folder.path() + QStringLiteral("/large.md"));
    std::unique_ptr<VersionHistorySheet> sheet;

    LargeVersions()
    {
        const QByteArray bytes = bench::markdownBytes(MarkdownFileStore::maximumDocumentBytes);
        bench::writeAndSync(QFile::encodeName(file.toLocalFile()), bytes);
        QString text = QString::fromUtf8(bytes);
        store.saveSnapshotNow(text, file, QDateTime(QDate(2026, 3, 4), QTime(5, 0)));
        text[0] = QLatin1Char('B');
        store.saveSnapshotNow(text, file, QDateTime(QDate(2026, 3, 4), QTime(6, 0)));
        w.saving().setDocumentSnapshotStore(&store);
        DocumentSession tab(QStringLiteral("current\n"), file, false);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        sheet = std::make_unique<VersionHistorySheet>(w.tabs(), w.sheets(), w.history(), w.saving(), w.defaults,
                                                      w.localization, w.announcements());
        sheet->show();
        while (sheet->isLoading() || !sheet->isPreviewShown())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    ~LargeVersions()
    {
        sheet.reset();
        w.saving().setDocumentSnapshotStore(nullptr);
    }
};

// Runs `step` and the event loop until `done`; answers the longest gap between two turns of a 0 ms timer
// (the call itself counts as one) and the time until `done`, both in milliseconds.
std::pair<double, double> longestStall(const std::function<void()>& step, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    step();
    while (!done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 total = clock.nsecsElapsed();
    longest = std::max(longest, total - last);
    return {double(longest) / 1e6, double(total) / 1e6};
}

void BM_ChooseLargestVersion(benchmark::State& state)
{
    LargeVersions f;
    double longest = 0;
    double untilShown = 0;
    int round = 0;
    for (auto _ : state) {
        const DocumentSnapshot next = f.sheet->snapshots()[++round % 2];
        const auto [stall, total] =
            longestStall([&] { f.sheet->setSelectedSnapshot(next); }, [&] { return f.sheet->isPreviewShown(); });
        state.SetIterationTime(stall / 1e3);
        longest = std::max(longest, stall);
        untilShown = std::max(untilShown, total);
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["until_shown_ms"] = untilShown;
}

QString readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(file.readAll());
}

void BM_ReadTheFileAlone(benchmark::State& state)
{
    LargeVersions f;
    const QString path = f.sheet->snapshots()[0].fileURL.toLocalFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(readWhole(path));
}

void BM_ReadAndShowAtOnce(benchmark::State& state)
{
    LargeVersions f;
    const QString path = f.sheet->snapshots()[0].fileURL.toLocalFile();
    QPlainTextEdit view;
    view.resize(530, 400);
    view.setReadOnly(true);
    view.show();
    for (auto _ : state) {
        view.setPlainText(readWhole(path));
        QApplication::processEvents();
        state.PauseTiming();
        view.clear();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ChooseLargestVersion)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTheFileAlone)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndShowAtOnce)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
