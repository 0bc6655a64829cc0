// A history write runs a few seconds after every pause in typing and on close and quit, for every
// open document: it proves the checkpoint by restoring it, encodes it, writes and syncs the record,
// reads it back (proving it once more) and removes the document's previous record after proving
// that one unchanged. Compared with a plain write and fsync of the same record bytes, which is what
// the disk alone costs.

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/session/MarkdownEditingSession.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "support/PlainWriteBaseline.h"

#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace lumaroo {
namespace {

using bench::ScratchFolder;

// A document with a full undo history: 512 separate edits spread over the whole text.
MarkdownEditingCheckpoint checkpointWithFullHistory(qsizetype size)
{
    const QByteArray bytes = bench::markdownBytes(size);
    MarkdownFileSnapshot file{QUrl::fromLocalFile(QStringLiteral("/home/writer/Long.md")), bytes, std::nullopt,
                              bytes.size()};
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(file, QUuid::createUuid());
    const qint64 length = session.history.textStorage().utf16Count();
    for (int i = 0; i < 512; ++i) {
        const qint64 location = length * i / 512;
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = session.documentID();
        transaction.baseRevision = session.revision();
        transaction.patch = {{location, 1}, session.history.textStorage().text(location, 1), QStringLiteral("word ")};
        transaction.selectionBefore = {location, 0};
        transaction.selectionAfter = {location + 5, 0};
        session.applySessionEdit(transaction);
    }
    return makeEditingCheckpoint(session);
}

void saveCheckpoint(benchmark::State& state)
{
    const ScratchFolder folder;
    const MarkdownEditingCheckpoint checkpoint = checkpointWithFullHistory(state.range(0));
    MarkdownHistoryCheckpointStore store(QUrl::fromLocalFile(folder.path() + QStringLiteral("/DocumentHistory")));
    MarkdownHistoryCheckpointStore::Context context;
    context.shouldRestoreOnLaunch = true;
    context.displayName = QStringLiteral("Long.md");
    std::optional<MarkdownHistoryCheckpointStore::RecordSnapshot> latest;
    for (auto _ : state)
        latest = store.saveCheckpoint(checkpoint, context, latest);
    state.counters["recordBytes"] = static_cast<double>(latest->identity.size);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void plainWriteAndFsyncOfTheRecord(benchmark::State& state)
{
    const ScratchFolder folder;
    QByteArray record;
    {
        MarkdownHistoryCheckpointStore store(QUrl::fromLocalFile(folder.path() + QStringLiteral("/DocumentHistory")));
        const auto written = store.saveCheckpoint(checkpointWithFullHistory(state.range(0)), {}, std::nullopt);
        QFile file(folder.path() + QStringLiteral("/DocumentHistory/") + written.fileName);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        record = file.readAll();
    }
    bench::measurePlainWriteAndFsync(state, folder, record);
    state.counters["recordBytes"] = static_cast<double>(record.size());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t oneMegabyte = 1 << 20;

BENCHMARK(plainWriteAndFsyncOfTheRecord)
    ->Arg(oneMegabyte)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// A document's history is written after every pause in typing, so nearly every write finds the
// document's previous record to prove and remove: of ten writes, only the first finds none.
BENCHMARK(saveCheckpoint)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace lumaroo

BENCHMARK_MAIN();
