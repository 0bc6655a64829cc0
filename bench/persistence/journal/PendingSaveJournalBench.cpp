// Every save records its attempted bytes in the pending-save journal before the save runs, so the
// record write lands on every save: building the record, encoding it, hashing it, the capacity
// check and two fsyncs. Measured against the plain write and fsync of the same bytes, which is
// what the save itself costs at the least. A finished save then reads its record back, verifies
// and removes it.

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "support/PlainWriteBaseline.h"

#include <QFile>
#include <QUuid>

#include <chrono>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace lumaroo {
namespace {

using bench::markdownBytes;
using bench::ScratchFolder;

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

// A journal with the application's limits in the folder.
MarkdownPendingSaveJournal journalIn(const ScratchFolder& folder)
{
    return MarkdownPendingSaveJournal(
        QUrl::fromLocalFile(folder.path() + "/PendingFileSaves"), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
}

void plainWriteAndFsync(benchmark::State& state)
{
    const ScratchFolder folder;
    const QByteArray bytes = markdownBytes(state.range(0));
    bench::measurePlainWriteAndFsync(state, folder, bytes);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The target the journal is held to: a plain write and fsync of the attempt record's own bytes,
// which are about four times the document's (its bytes and the baseline's twice, as Base64).
void plainWriteAndFsyncOfTheRecord(benchmark::State& state)
{
    const ScratchFolder folder;
    const MarkdownPendingSaveJournal journal = journalIn(folder);
    MarkdownSaveRequest request = saveRequest(markdownBytes(state.range(0)), folder.path());
    request.id = QUuid::createUuid();
    const QByteArray record = journal::encodeEnvelope(journal.recordAttempt(request));
    bench::measurePlainWriteAndFsync(state, folder, record);
    state.SetBytesProcessed(state.iterations() * record.size());
    state.counters["recordBytes"] = double(record.size());
}

void recordAttempt(benchmark::State& state)
{
    const ScratchFolder folder;
    const MarkdownPendingSaveJournal journal = journalIn(folder);
    const QByteArray bytes = markdownBytes(state.range(0));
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
    const MarkdownPendingSaveJournal journal = journalIn(folder);
    const QByteArray bytes = markdownBytes(state.range(0));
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

// What a reader pays for each record before believing it, without the file work: decoding the
// envelope and proving its digest, which is that of the record's encoding. The work runs on
// several threads, so the process time behind bytes_per_second counts them all; the wall-clock
// rate, what a reader waits for, is reported beside it.
void verifyAttemptRecord(benchmark::State& state)
{
    const ScratchFolder folder;
    const MarkdownPendingSaveJournal journal = journalIn(folder);
    MarkdownSaveRequest request = saveRequest(markdownBytes(state.range(0)), folder.path());
    request.id = QUuid::createUuid();
    const QByteArray record = journal::encodeEnvelope(journal.recordAttempt(request));
    std::chrono::duration<double> wall{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto verified = journal::decodeVerifiedEnvelope<journal::Entry>(record);
        benchmark::DoNotOptimize(verified.digestMatches);
        wall += std::chrono::steady_clock::now() - start;
    }
    state.SetBytesProcessed(state.iterations() * record.size());
    state.counters["wall_bytes_per_second"] = double(state.iterations() * record.size()) / wall.count();
}

constexpr int64_t oneMegabyte = 1 << 20;

// A few iterations of the large case, so that the first one's fresh memory does not stand alone.
BENCHMARK(plainWriteAndFsync)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(plainWriteAndFsyncOfTheRecord)
    ->Arg(oneMegabyte)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
// Large records are digested on a second thread beside the main pass, so their CPU time counts
// every thread of the process.
BENCHMARK(recordAttempt)->Arg(oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3)->MeasureProcessCPUTime();
BENCHMARK(recordAttempt)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(removeAttempt)->Arg(oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3)->MeasureProcessCPUTime();
BENCHMARK(removeAttempt)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(verifyAttemptRecord)->Arg(oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.3)->MeasureProcessCPUTime();
BENCHMARK(verifyAttemptRecord)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime();

} // namespace
} // namespace lumaroo

BENCHMARK_MAIN();
