// One keystroke's worth of history work (commit, undo, redo) on a history that is full on every
// limit at once (512 transactions, 4096 revision entries, 8 MiB of retention cost), against copying
// the whole text, which is what keeping a snapshot per undo step would cost.

#include "document/history/DocumentTransactionHistory.h"

#include <QString>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <limits>
#include <random>
#include <vector>

namespace {

using lumaroo::DocumentEditTransaction;
using lumaroo::DocumentTransactionHistory;

// Markdown-like text with accented Latin, CJK and emoji (surrogate pairs), LF line breaks.
QString makeText(qint64 utf16Units)
{
    const QString pieces[] = {
        QStringLiteral("The quick brown fox jumps over the lazy dog. "),
        QStringLiteral("## A heading\n\n"),
        QStringLiteral("- a list item with `code` and **emphasis**\n"),
        QString::fromUtf8("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                          "e. "),
        QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82"),
        QString::fromUtf8("\xF0\x9F\x98\x80 "),
    };
    std::mt19937 engine(2024);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    QString text;
    text.reserve(utf16Units + 64);
    while (text.size() < utf16Units) {
        text += pieces[pick(engine)];
    }
    return text;
}

// Random positions; each is moved off the middle of a surrogate pair when it is used, since the text
// keeps changing.
std::vector<qint64> randomPositions(int count)
{
    std::mt19937 engine(7);
    std::uniform_int_distribution<qint64> position(0, std::numeric_limits<qint64>::max());
    std::vector<qint64> result;
    for (int index = 0; index < count; ++index) {
        result.push_back(position(engine));
    }
    return result;
}

// Fresh identifiers made up front, so that the loop measures the history rather than the UUID
// generator. An identifier comes round again only long after it left the history.
std::vector<QUuid> identifiers(int count)
{
    std::vector<QUuid> ids;
    ids.reserve(count);
    for (int index = 0; index < count; ++index) {
        ids.push_back(QUuid::createUuid());
    }
    return ids;
}

DocumentEditTransaction insertion(const DocumentTransactionHistory& history, const QUuid& id, qint64 offset,
                                  qint64 payload)
{
    DocumentEditTransaction transaction;
    transaction.id = id;
    transaction.documentID = history.documentID();
    transaction.baseRevision = history.revision();
    transaction.patch = {{offset, 0}, QString(), QStringLiteral("x")};
    transaction.selectionBefore = {offset, 0};
    transaction.selectionAfter = {offset + 1, 0};
    // 2 bytes for the inserted character: 512 edits of 16 KiB reach the byte cap exactly.
    transaction.retainedPayloadByteCount = payload;
    return transaction;
}

void BM_CommitUndoRedoWithFullHistory(benchmark::State& state)
{
    const QString text = makeText(state.range(0));
    const std::vector<qint64> positions = randomPositions(4096);
    const std::vector<QUuid> ids = identifiers(16384);
    constexpr qint64 payload = 16 * 1024 - 2;

    DocumentTransactionHistory history(QUuid::createUuid(), text);
    size_t next = 0;
    const auto commitOne = [&] {
        const lumaroo::DocumentTextStorage& storage = history.textStorage();
        qint64 offset = positions[next % positions.size()] % (storage.utf16Count() + 1);
        if (!storage.isScalarBoundary(offset)) {
            --offset;
        }
        history.commit(insertion(history, ids[next % ids.size()], offset, payload));
        ++next;
    };
    while (history.revisionEntries().count() < history.maximumRemapEntries() || history.evictedUndoGroups() == 0) {
        commitOne();
    }
    if (history.undoTransactionCount() != 512 || history.undoByteCount() != 8'388'608u) {
        state.SkipWithError("the history is not full");
        return;
    }

    for (auto _ : state) {
        commitOne();
        benchmark::DoNotOptimize(history.undo());
        benchmark::DoNotOptimize(history.redo());
    }
    state.counters["undo transactions"] = double(history.undoTransactionCount());
    state.counters["revision entries"] = double(history.revisionEntries().count());
}

void BM_CopyWholeTextBaseline(benchmark::State& state)
{
    const QString text = makeText(state.range(0));
    for (auto _ : state) {
        QString copy(text.constData(), text.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(BM_CommitUndoRedoWithFullHistory)
    ->Arg(100 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(10 * 1024 * 1024)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);
BENCHMARK(BM_CopyWholeTextBaseline)
    ->Arg(100 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(10 * 1024 * 1024)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.2);

BENCHMARK_MAIN();
