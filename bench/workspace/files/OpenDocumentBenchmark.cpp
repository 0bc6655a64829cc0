// The main-thread cost of opening a file into a new tab (read, tab, bookmark, recent files, open-tab
// persistence, search and derived-state scheduling) against reading the same file alone, through the
// document store and through a plain QFile, at 1 MB and 12 MB: a document above 12,575,193 bytes (what the pending-save
// journal can still record) is refused at open, so 12 MB is the largest size that opens.

#include "persistence/files/MarkdownFileStore.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

// A Markdown file of exactly `bytes` bytes, Latin and CJK prose mixed, in a folder kept for the run.
QUrl markdownFile(qint64 bytes)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("open-%1.md").arg(bytes));
    if (!QFile::exists(path)) {
        const QByteArray section = QByteArrayLiteral("## Section\n\nA paragraph with **bold**, *italic* and `code`. "
                                                     "中文段落用于测试多字节字符。\n\n- one\n- two\n\n");
        QByteArray data("# Title\n\n");
        while (data.size() + section.size() <= bytes)
            data += section;
        // Pads with ASCII so that no character is cut.
        data += QByteArray(bytes - data.size(), '\n');
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
    }
    return QUrl::fromLocalFile(path);
}

void drainBackgroundWork()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void BM_OpenDocumentInNewTab(benchmark::State& state)
{
    const QUrl url = markdownFile(state.range(0) * 1'000'000);
    bench::BenchWorkspace workspace;
    for (auto _ : state) {
        state.PauseTiming();
        workspace.tabs().setSessions({});
        workspace.tabs().setActiveSessionID(std::nullopt);
        drainBackgroundWork();
        state.ResumeTiming();
        if (!workspace.documentOperations().openDocument(url))
            state.SkipWithError("the file did not open");
    }
    drainBackgroundWork();
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1'000'000);
}
BENCHMARK(BM_OpenDocumentInNewTab)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// Baseline: the store's read of the same file, with its checks, alone.
void BM_ReadFileSnapshot(benchmark::State& state)
{
    const QUrl url = markdownFile(state.range(0) * 1'000'000);
    const MarkdownFileStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.readFileSnapshot(url));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1'000'000);
}
BENCHMARK(BM_ReadFileSnapshot)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// The share of building the tab from bytes already read: buffer, history and editing state.
void BM_InitLoadedFile(benchmark::State& state)
{
    const QUrl url = markdownFile(state.range(0) * 1'000'000);
    const MarkdownFileSnapshot snapshot = MarkdownFileStore().readFileSnapshot(url);
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentSession::initLoadedFile(snapshot, url, std::nullopt, {}));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1'000'000);
}
BENCHMARK(BM_InitLoadedFile)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// Baseline: the bytes alone through a plain QFile.
void BM_ReadWithQFile(benchmark::State& state)
{
    const QUrl url = markdownFile(state.range(0) * 1'000'000);
    for (auto _ : state) {
        QFile file(url.toLocalFile());
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 1'000'000);
}
BENCHMARK(BM_ReadWithQFile)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
