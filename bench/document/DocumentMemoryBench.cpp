// What an open document holds in memory, per megabyte of its file, and what one keystroke allocates
// on top of that. Every figure is read from a count of the heap kept by this program (malloc and
// friends are wrapped below), so it is exact and does not depend on the machine's load. Each figure
// stands beside its baseline in the same run: the file's bytes themselves, and for a keystroke the
// previous renewal of the materialised text (the whole text decoded again after the commit), and
// for the byte rope's offset lists the same lists at their previous 64-bit width.

#include "document/buffer/DocumentTextStorage.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/buffer/MarkdownDocumentBufferNode.h"
#include "document/buffer/UTF8.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"

#include <QByteArray>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <random>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<long long> heapBytes{0};
std::atomic<long long> heapPeak{0};

void noteHeapChange(long long change)
{
    const long long now = heapBytes.fetch_add(change, std::memory_order_relaxed) + change;
    long long peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

// The heap count: every block is counted at its usable size when it is handed out and taken back.
extern "C" void* malloc(std::size_t size)
{
    void* pointer = __libc_malloc(size);
    if (pointer)
        noteHeapChange((long long)malloc_usable_size(pointer));
    return pointer;
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    void* pointer = __libc_calloc(count, size);
    if (pointer)
        noteHeapChange((long long)malloc_usable_size(pointer));
    return pointer;
}

extern "C" void* realloc(void* pointer, std::size_t size)
{
    const long long before = pointer ? (long long)malloc_usable_size(pointer) : 0;
    void* moved = __libc_realloc(pointer, size);
    if (moved)
        noteHeapChange((long long)malloc_usable_size(moved) - before);
    else if (size == 0)
        noteHeapChange(-before);
    return moved;
}

extern "C" void free(void* pointer)
{
    if (pointer)
        noteHeapChange(-(long long)malloc_usable_size(pointer));
    __libc_free(pointer);
}

namespace {

using namespace lumaroo;

constexpr qint64 megabyte = 1024 * 1024;

// Markdown-like text: mostly ASCII prose and markup, some accented Latin, CJK and emoji, LF breaks.
QByteArray makeDocument(qint64 size)
{
    static std::map<qint64, QByteArray> cache;
    auto found = cache.find(size);
    if (found != cache.end())
        return found->second;

    const QByteArray pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "## A heading\n\n",
        "- a list item with `code` and **emphasis**\n",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e. ",
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82",
        "\xF0\x9F\x98\x80 ",
        "[a link](https://example.com/path) ",
        "\n",
    };
    std::mt19937 engine(2024);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    QByteArray text;
    text.reserve(size + 64);
    while (text.size() < size)
        text.append(pieces[pick(engine)]);
    text.truncate(size);
    while (!isValidUTF8(text))
        text.chop(1);
    text.squeeze();
    return cache.emplace(size, text).first->second;
}

MarkdownFileSnapshot fileSnapshot(const QByteArray& data)
{
    return {QUrl::fromLocalFile(QStringLiteral("/tmp/memory.md")), data, std::nullopt, data.size()};
}

// The heap a value holds: the count after building it less the count before, with the value alive.
template <typename Build> void reportHeldBytes(benchmark::State& state, Build build)
{
    const QByteArray bytes = makeDocument(state.range(0) * megabyte);
    const double megabytes = double(bytes.size()) / double(megabyte);
    long long held = 0;
    for (auto _ : state) {
        const long long before = heapBytes.load();
        auto value = build(bytes);
        benchmark::DoNotOptimize(value);
        held = heapBytes.load() - before;
    }
    state.counters["held_bytes_per_MB"] = double(held) / megabytes;
    state.counters["held_x_file"] = double(held) / double(bytes.size());
}

// Baseline: the file's bytes as read.
void BM_HeldByFileBytes(benchmark::State& state)
{
    reportHeldBytes(state, [](const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); });
}

// The byte rope over the file's bytes, which it shares: only its own leaves and nodes count.
void BM_HeldByDocumentBuffer(benchmark::State& state)
{
    reportHeldBytes(state, [](const QByteArray& bytes) { return MarkdownDocumentBuffer::makeDocumentBuffer(bytes); });
    const auto buffer = MarkdownDocumentBuffer::makeDocumentBuffer(makeDocument(state.range(0) * megabyte));
    const auto& root = *buffer.root();
    state.counters["leaves"] = double(root.leafCount);
    state.counters["line_breaks"] = double(root.lfCount + root.crlfCount + root.crCount);
    state.counters["checkpoints"] = double(root.checkpointCount);
    // The leaves' offset lists as they are, beside the same lists at the 64-bit width they had before.
    const double breaks = double(root.lfCount + root.crlfCount + root.crCount);
    const double checkpoints = double(root.checkpointCount);
    const double megabytes = double(root.rawByteCount) / double(megabyte);
    state.counters["offset_lists_bytes_per_MB"] = (breaks * sizeof(MarkdownDocumentBufferLeaf::Newline) +
                                                   checkpoints * sizeof(MarkdownDocumentBufferLeaf::Checkpoint)) /
                                                  megabytes;
    state.counters["offset_lists_bytes_per_MB_at_64_bits"] = (breaks + checkpoints) * 16 / megabytes;
}

// The history's text rope, built from the decoded text (which is dropped once the rope is built).
void BM_HeldByHistoryTextRope(benchmark::State& state)
{
    reportHeldBytes(state, [](const QByteArray& bytes) { return DocumentTextStorage(QString::fromUtf8(bytes)); });
}

// The materialised text: the whole document as one UTF-16 string.
void BM_HeldByMaterializedText(benchmark::State& state)
{
    reportHeldBytes(state, [](const QByteArray& bytes) { return QString::fromUtf8(bytes); });
}

// Everything one open tab's editing state holds over the file's bytes (the bytes themselves count).
void BM_HeldByEditingState(benchmark::State& state)
{
    reportHeldBytes(state, [](const QByteArray& bytes) {
        const QByteArray data(bytes.constData(), bytes.size());
        return MarkdownWorkspaceEditingState(MarkdownEditingSession::fromFile(fileSnapshot(data), QUuid::createUuid()),
                                             QUuid::createUuid());
    });
}

MarkdownWorkspaceEditingState::PreparedEditorEdit typing(const MarkdownWorkspaceEditingState& editing, qint64 location)
{
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = editing.session.documentID();
    transaction.baseRevision = editing.session.revision();
    transaction.patch = {{location, 0}, QString(), QStringLiteral("x")};
    transaction.selectionBefore = editing.session.selection;
    transaction.selectionAfter = {location + 1, 0};
    return {transaction, editing.currentRevision(), std::nullopt};
}

// One keystroke in the middle of the document: the heap it needs at its peak above what the state
// held before, and what it leaves held. `decodeWholeText` adds the previous renewal of the
// materialised text after the commit, the baseline this change is measured against.
void keystroke(benchmark::State& state, bool decodeWholeText)
{
    const QByteArray bytes = makeDocument(state.range(0) * megabyte);
    const double megabytes = double(bytes.size()) / double(megabyte);
    MarkdownWorkspaceEditingState editing(MarkdownEditingSession::fromFile(fileSnapshot(bytes), QUuid::createUuid()),
                                          QUuid::createUuid());
    const qint64 middle = editing.session.buffer.utf16Count() / 2;
    editing.session.setSessionSelection(middle, 0);
    double timestamp = 0;
    long long peakAbove = 0;
    long long leftHeld = 0;
    for (auto _ : state) {
        const auto edit = typing(editing, editing.session.selection.location);
        const long long before = heapBytes.load();
        heapPeak.store(before);
        editing.commitPreparedEditorEdit(edit, timestamp += 0.05);
        if (decodeWholeText)
            editing.materializedText = editing.session.buffer.documentBufferText();
        peakAbove = std::max(peakAbove, heapPeak.load() - before);
        leftHeld = heapBytes.load() - before;
    }
    state.counters["peak_bytes_per_MB"] = double(peakAbove) / megabytes;
    state.counters["left_bytes_per_MB"] = double(leftHeld) / megabytes;
}

void BM_KeystrokeBaselineDecodingWholeText(benchmark::State& state)
{
    keystroke(state, true);
}

void BM_KeystrokeSplicingMaterializedText(benchmark::State& state)
{
    keystroke(state, false);
}

} // namespace

BENCHMARK(BM_HeldByFileBytes)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldByDocumentBuffer)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldByHistoryTextRope)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldByMaterializedText)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldByEditingState)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeBaselineDecodingWholeText)->Arg(10)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeSplicingMaterializedText)->Arg(10)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
