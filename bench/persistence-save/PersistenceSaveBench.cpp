// A verified save (read and compare the baseline, write a temporary file, sync it, rename it into
// place, sync the folder, read back and compare) against the least a durable save must do: write
// the same bytes over the file and sync them.

#include "persistence/MarkdownFileStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using lumaroo::MarkdownFileSnapshot;
using lumaroo::MarkdownFileStore;
using lumaroo::MarkdownFileWriteExpectation;

constexpr qint64 megabyte = 1024 * 1024;

// Two versions of a document of the size that differ in one byte, so that every save writes.
std::pair<QByteArray, QByteArray> versions(qint64 size)
{
    QByteArray text;
    text.reserve(size);
    const QByteArray line = "A line of Markdown prose with **emphasis**, `code` and a [link](https://example.com).\n";
    while (text.size() < size)
        text.append(line);
    text.truncate(size);
    QByteArray other = text;
    other[size / 2] = other[size / 2] == 'x' ? 'y' : 'x';
    return {text, other};
}

// A folder of its own under TMPDIR (or /tmp), removed at the end.
class BenchFolder final {
public:
    BenchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumaroo-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = QString::fromStdString(pattern);
    }
    ~BenchFolder() { QDir(m_path).removeRecursively(); }
    QString filePath(const char* name) const { return m_path + QLatin1Char('/') + QLatin1String(name); }

private:
    QString m_path;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

void verifiedSave(benchmark::State& state)
{
    const auto [first, second] = versions(state.range(0) * megabyte);
    const BenchFolder folder;
    const QString path = folder.filePath("document.md");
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
    const BenchFolder folder;
    const QByteArray path = QFile::encodeName(folder.filePath("document.md"));
    bool writeSecond = true;
    for (auto _ : state) {
        const QByteArray& bytes = writeSecond ? second : first;
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0 || ::write(descriptor, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
            ::fsync(descriptor) != 0 || ::close(descriptor) != 0)
            std::abort();
        writeSecond = !writeSecond;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * megabyte);
}

} // namespace

BENCHMARK(verifiedSave)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(plainWriteAndSync)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
