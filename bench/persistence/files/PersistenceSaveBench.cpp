// A verified save (read and compare the baseline, write a temporary file, sync it, rename it into
// place, sync the folder, read back and compare) against the least a durable save must do: write
// the same bytes over the file and sync them.

#include "persistence/files/MarkdownFileStore.h"
#include "support/PlainWriteBaseline.h"

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using lumaroo::MarkdownFileSnapshot;
using lumaroo::MarkdownFileStore;
using lumaroo::MarkdownFileWriteExpectation;
using lumaroo::bench::ScratchFolder;

constexpr qint64 megabyte = 1024 * 1024;

// Two versions of a document of the size that differ in one byte, so that every save writes. The
// byte is an ASCII one near the middle, so that both stay valid UTF-8.
std::pair<QByteArray, QByteArray> versions(qint64 size)
{
    const QByteArray text = lumaroo::bench::markdownBytes(size);
    QByteArray other = text;
    qsizetype middle = size / 2;
    while (static_cast<unsigned char>(other[middle]) >= 0x80)
        ++middle;
    other[middle] = other[middle] == 'x' ? 'y' : 'x';
    return {text, other};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

void verifiedSave(benchmark::State& state)
{
    const auto [first, second] = versions(state.range(0) * megabyte);
    const ScratchFolder folder;
    const QString path = folder.path() + QStringLiteral("/document.md");
    const QUrl url = QUrl::fromLocalFile(path);
    writeFile(path, first);
    const MarkdownFileStore store;
    MarkdownFileSnapshot baseline = store.readFileSnapshot(url);
    bool writeSecond = true;
    for (auto _ : state) {
        const auto result =
            store.storeWrite(writeSecond ? second : first, url, MarkdownFileWriteExpectation::replace(baseline));
        if (!result.didWrite)
            std::abort();
        baseline = result.snapshot;
        writeSecond = !writeSecond;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * megabyte);
}

void plainWriteAndSync(benchmark::State& state)
{
    const auto [first, second] = versions(state.range(0) * megabyte);
    const ScratchFolder folder;
    const QByteArray path = QFile::encodeName(folder.path() + QStringLiteral("/document.md"));
    bool writeSecond = true;
    for (auto _ : state) {
        lumaroo::bench::writeAndSync(path, writeSecond ? second : first);
        writeSecond = !writeSecond;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * megabyte);
}

} // namespace

BENCHMARK(verifiedSave)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(plainWriteAndSync)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
