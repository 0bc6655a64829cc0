// Turning a session with a full undo history into a checkpoint, and restoring (proving) a session
// from it, for 1 MB and 10 MB documents, against copying the document's bytes once.
//
// The history is full: 512 transactions, each its own undo group, most small insertions and some
// replacements of a few kilobytes, spread over a document with a byte-order mark, CR LF line breaks,
// accented Latin, CJK and emoji. The last 64 groups are undone, so the redo stack is replayed too.

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/session/MarkdownEditingSession.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace {

using namespace lumaroo;

QByteArray makeFile(qint64 bytes)
{
    const QByteArray pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "## A heading\r\n\r\n",
        "- a list item with `code` and **emphasis**\r\n",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e. ",
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82",
        "\xF0\x9F\x98\x80 ",
    };
    std::mt19937 engine(2024);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    QByteArray data("\xEF\xBB\xBF");
    data.reserve(bytes + 64);
    while (data.size() < bytes) {
        data += pieces[pick(engine)];
    }
    return data;
}

// A scalar boundary at or before the offset of the session's LF text.
qint64 boundaryAt(const MarkdownEditingSession& session, qint64 offset)
{
    const DocumentTextStorage& text = session.history.textStorage();
    offset = std::clamp<qint64>(offset, 0, text.utf16Count());
    while (!text.isScalarBoundary(offset)) {
        --offset;
    }
    return offset;
}

MarkdownEditingSession sessionWithFullHistory(qint64 bytes)
{
    const QByteArray data = makeFile(bytes);
    const MarkdownFileSnapshot file{QUrl::fromLocalFile(QStringLiteral("/tmp/bench.md")), data, std::nullopt,
                                    data.size()};
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(file, QUuid::createUuid());
    std::mt19937 engine(7);
    const QString large =
        QString(QStringLiteral("Replaced paragraph text, \xE4\xB8\xAD\xE6\x96\x87.\r\n")).repeated(60);
    for (int index = 0; index < 512; ++index) {
        const qint64 count = session.history.textStorage().utf16Count();
        const qint64 location = boundaryAt(session, std::uniform_int_distribution<qint64>(0, count)(engine));
        const bool replaces = index % 16 == 0;
        const qint64 end = replaces ? boundaryAt(session, location + 2000) : location;
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = session.documentID();
        transaction.baseRevision = session.revision();
        transaction.patch = {{location, end - location},
                             session.history.textStorage().text(location, end - location),
                             replaces ? large : QStringLiteral("typed \xF0\x9F\x98\x80 words\n")};
        transaction.selectionBefore = {location, 0};
        transaction.selectionAfter = {location, 0};
        session.applySessionEdit(transaction);
    }
    for (int index = 0; index < 64; ++index) {
        session.undoRedoSession(true);
    }
    return session;
}

// Built once per size: setting up a full history takes longer than what is measured.
const MarkdownEditingSession& cachedSession(qint64 bytes)
{
    static std::map<qint64, MarkdownEditingSession> sessions;
    auto found = sessions.find(bytes);
    if (found == sessions.end()) {
        found = sessions.emplace(bytes, sessionWithFullHistory(bytes)).first;
    }
    return found->second;
}

void setCounters(benchmark::State& state, const MarkdownEditingSession& session)
{
    state.counters["retainedTransactions"] = double(session.rawEdits.count());
    state.counters["documentBytes"] = double(session.buffer.snapshot().snapshotRawData().size());
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(state.range(0)));
}

void BM_CopyDocumentBytes(benchmark::State& state)
{
    const QByteArray data = cachedSession(state.range(0)).buffer.snapshot().snapshotRawData();
    for (auto _ : state) {
        QByteArray copy(data.constData(), data.size());
        benchmark::DoNotOptimize(copy.data());
    }
    setCounters(state, cachedSession(state.range(0)));
}

void BM_MakeEditingCheckpoint(benchmark::State& state)
{
    const MarkdownEditingSession& session = cachedSession(state.range(0));
    for (auto _ : state) {
        MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
        benchmark::DoNotOptimize(checkpoint.current.data.data());
    }
    setCounters(state, session);
}

void BM_RestoreSession(benchmark::State& state)
{
    const MarkdownEditingSession& session = cachedSession(state.range(0));
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
    const QUuid documentID = QUuid::createUuid();
    for (auto _ : state) {
        MarkdownEditingSession restored = restoreSession(checkpoint, std::nullopt, documentID);
        benchmark::DoNotOptimize(&restored);
    }
    setCounters(state, session);
}

constexpr qint64 oneMB = 1 << 20;

BENCHMARK(BM_CopyDocumentBytes)->Arg(oneMB)->Arg(10 * oneMB)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_MakeEditingCheckpoint)->Arg(oneMB)->Arg(10 * oneMB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RestoreSession)->Arg(oneMB)->Arg(10 * oneMB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
