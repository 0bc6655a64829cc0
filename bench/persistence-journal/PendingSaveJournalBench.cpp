// Every save records its attempted bytes in the pending-save journal before the save runs, so the
// record write lands on every save: building the record, encoding it, hashing it, the capacity
// check and two fsyncs. Measured against the plain write and fsync of the same bytes, which is
// what the save itself costs at the least.

#include "document/MarkdownDocumentBuffer.h"
#include "persistence/JournalFilePrimitives.h"
#include "persistence/MarkdownPendingSaveJournal.h"

#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace lumaroo {
namespace {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumaroo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = QString::fromStdString(pattern);
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path.toStdString()); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Markdown of the given size, with a few non-ASCII characters so the text is no pure ASCII run.
QByteArray documentBytes(qsizetype size)
{
    const QByteArray line = "A line of Markdown with *emphasis*, a [link](https://example.com/a/b) and \xC3\xBC.\n";
    QByteArray bytes;
    bytes.reserve(size + line.size());
    while (bytes.size() < size)
        bytes.append(line);
    bytes.truncate(size - size % line.size());
    return bytes;
}

// A save over an existing file: the attempted bytes plus the file's old bytes twice (as the
// source baseline and as the destination the save expects to replace), as the workspace makes it.
MarkdownSaveRequest saveRequest(const QByteArray& bytes, const QString& folder)
{
    const MarkdownFileSnapshot baseline{.url = QUrl::fromLocalFile(folder + "/Draft.md"),
                                        .data = bytes,
                                        .modificationDate = QDateTime::currentDateTimeUtc(),
                                        .fileSize = bytes.size()};
    MarkdownSaveRequest request;
    request.documentID = QUuid::createUuid();
    request.revision = 42;
    request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(bytes).snapshot();
    request.destination = baseline.url;
    request.expectation = MarkdownFileWriteExpectation::replace(baseline);
    request.sourceBaseline = baseline;
    return request;
}

void plainWriteAndFsync(benchmark::State& state)
{
    const ScratchFolder folder;
    const QByteArray bytes = documentBytes(state.range(0));
    const QByteArray path = QFile::encodeName(folder.path() + "/plain.md");
    for (auto _ : state) {
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        journal::writeAll(bytes, file);
        ::fsync(file);
        ::close(file);
        state.PauseTiming();
        ::unlink(path.constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void recordAttempt(benchmark::State& state)
{
    const ScratchFolder folder;
    const MarkdownPendingSaveJournal journal(
        QUrl::fromLocalFile(folder.path() + "/PendingFileSaves"), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
    const QByteArray bytes = documentBytes(state.range(0));
    MarkdownSaveRequest request = saveRequest(bytes, folder.path());
    const QByteArray journalPath = QFile::encodeName(folder.path() + "/PendingFileSaves/");
    for (auto _ : state) {
        request.id = QUuid::createUuid();
        benchmark::DoNotOptimize(journal.recordAttempt(request));
        state.PauseTiming();
        ::unlink((journalPath + request.id.toByteArray(QUuid::WithoutBraces).toUpper() + ".json").constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// What a finished save pays afterwards: the attempt is read back, verified and removed.
void removeAttempt(benchmark::State& state)
{
    const ScratchFolder folder;
    const MarkdownPendingSaveJournal journal(
        QUrl::fromLocalFile(folder.path() + "/PendingFileSaves"), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
    const QByteArray bytes = documentBytes(state.range(0));
    MarkdownSaveRequest request = saveRequest(bytes, folder.path());
    for (auto _ : state) {
        state.PauseTiming();
        request.id = QUuid::createUuid();
        journal.recordAttempt(request);
        state.ResumeTiming();
        journal.removeAttempt(request.id);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

constexpr int64_t oneMegabyte = 1 << 20;

// A few iterations of the large case, so that the first one's fresh memory does not stand alone.
BENCHMARK(plainWriteAndFsync)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(recordAttempt)->Arg(oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(recordAttempt)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(removeAttempt)->Arg(oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(removeAttempt)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace lumaroo

BENCHMARK_MAIN();
