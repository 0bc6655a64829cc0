// The file recovery manager's reload over a full pending-save journal (128 records, nearly 512 MiB on
// disk): the wall time from the request to the published rows, the main thread's share of it (the
// request, and applying the rows, which also lets go of the previous ones), and the process's peak
// memory, against the journal's inventory of the same folder alone (on the calling thread and on a
// queue) and the rows built without the workspace's queue. Everything lives in a private data folder.
// Run each benchmark in a process of its own (--benchmark_filter) for its own peak.

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/tasks/SerialQueue.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

namespace lumaroo {
namespace {

constexpr int recordCount = MarkdownPendingSaveJournal::defaultMaximumEntries;
// Each record holds its bytes in Base64 (a third more); 128 of them fill the journal's 512 MiB.
constexpr qsizetype documentBytes = 3'080'000;

QTemporaryDir& dataFolder()
{
    static QTemporaryDir folder;
    return folder;
}

double peakMemoryMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// 128 interrupted saves of about 3 MB of Markdown each, written by the journal's own writer. Made once.
void prepareJournal()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    const QByteArray section = QByteArrayLiteral("## Section\n\nA paragraph with **bold**, *italic* and `code`. "
                                                 "中文段落用于测试多字节字符。\n\n- one\n- two\n\n");
    QByteArray data("# Title\n\n");
    while (data.size() + section.size() <= documentBytes)
        data += section;
    data += QByteArray(documentBytes - data.size(), '\n');
    const MarkdownDocumentBuffer::Snapshot snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(data).snapshot();
    const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
    for (int i = 0; i < recordCount; ++i) {
        MarkdownSaveRequest request;
        request.id = QUuid::createUuid();
        request.documentID = QUuid::createUuid();
        request.revision = 1;
        request.snapshot = snapshot;
        request.destination = QUrl::fromLocalFile(dataFolder().filePath(QStringLiteral("doc-%1.md").arg(i)));
        journal.recordAttempt(request);
    }
}

void BM_ReloadOfAFullJournal(benchmark::State& state)
{
    // Made over an empty journal: a launch would reopen every interrupted save as a tab, which is the
    // launch's cost and not the reload's.
    bench::BenchWorkspace bench;
    prepareJournal();
    double mainSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer main;
        main.start();
        bench.fileRecovery().reloadFileRecoveryItems(true);
        mainSeconds += double(main.nsecsElapsed()) / 1e9;
        bench.fileRecovery().fileRecoveryQueue().waitForIdle();
        main.restart();
        QCoreApplication::sendPostedEvents();
        mainSeconds += double(main.nsecsElapsed()) / 1e9;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (bench.fileRecovery().fileRecoveryItems().size() != recordCount ||
            bench.fileRecovery().isFileRecoveryLoading())
            state.SkipWithError("the reload did not publish every record");
    }
    state.counters["main_ms"] = benchmark::Counter(mainSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = peakMemoryMiB();
}
// A fixed count: the library calls a benchmark again for each of its runs, and a workspace made over
// the full journal would reopen every record as a tab at its launch.
BENCHMARK(BM_ReloadOfAFullJournal)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_InventoryOfTheSameJournal(benchmark::State& state)
{
    prepareJournal();
    const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
    for (auto _ : state) {
        const MarkdownPendingSaveJournal::Inventory inventory = journal.inventory();
        if (inventory.records.size() != recordCount)
            state.SkipWithError("the journal does not hold the 128 records");
        benchmark::DoNotOptimize(inventory.records.data());
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_InventoryOfTheSameJournal)->Iterations(8)->Unit(benchmark::kMillisecond);

// The rows alone, built on the calling thread from a fresh inventory each time.
void BM_RowsOfAFullJournal(benchmark::State& state)
{
    bench::BenchWorkspace bench;
    prepareJournal();
    const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
    for (auto _ : state) {
        const FileRecoveryListing listing =
            WorkspaceFileRecovery::makeFileRecoveryItems(journal, journal.directory(), bench.localization);
        if (listing.items.size() != recordCount)
            state.SkipWithError("the journal does not hold the 128 records");
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_RowsOfAFullJournal)->Iterations(8)->Unit(benchmark::kMillisecond);

// The inventory alone on a queue thread of its own, as the reload reads it.
void BM_InventoryOnAQueue(benchmark::State& state)
{
    prepareJournal();
    const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
    SerialQueue queue(QStringLiteral("bench.inventory"));
    for (auto _ : state) {
        qsizetype count = 0;
        queue.async([&] { count = journal.inventory().records.size(); });
        queue.waitForIdle();
        if (count != recordCount)
            state.SkipWithError("the journal does not hold the 128 records");
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_InventoryOnAQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    // The journal lies under the data folder; a private one keeps the real one untouched.
    ::setenv("XDG_DATA_HOME", qPrintable(lumaroo::dataFolder().filePath(QStringLiteral("data"))), 1);
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
