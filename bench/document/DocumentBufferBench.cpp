// Building a document buffer and typing into it, each against the cheapest thing that could stand in
// for it: copying and validating the bytes, and copying the whole text for every keystroke.

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/buffer/UTF8.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>

namespace {

using lumaroo::MarkdownDocumentBuffer;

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
    // Never end inside a scalar.
    while (!lumaroo::isValidUTF8(text))
        text.chop(1);
    return cache.emplace(size, text).first->second;
}

void BM_BuildBufferFromFileBytes(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(state.range(0) * megabyte);
    // The first build of a size grows the heap, and that first touch of fresh memory costs several
    // times the build itself on a busy machine; one untimed build measures the steady state.
    MarkdownDocumentBuffer::makeDocumentBuffer(bytes);
    for (auto _ : state) {
        auto buffer = MarkdownDocumentBuffer::makeDocumentBuffer(bytes);
        benchmark::DoNotOptimize(buffer.root());
        // Closing the document is not part of opening it.
        state.PauseTiming();
        buffer = MarkdownDocumentBuffer();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Baseline: the least any loader must do, a private copy of the bytes and a UTF-8 check. The copy
// goes into memory allocated once, so that neither side pays for fresh pages in the timed loop.
void BM_BaselineCopyAndValidateUTF8(benchmark::State& state)
{
    const QByteArray bytes = makeDocument(state.range(0) * megabyte);
    QByteArray copy(bytes.constData(), bytes.size()); // touches every page before the timing starts
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
        const bool valid = lumaroo::isValidUTF8(copy);
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_InsertOneCharacterAtARandomOffset(benchmark::State& state)
{
    auto buffer = MarkdownDocumentBuffer::makeDocumentBuffer(makeDocument(10 * megabyte));
    std::mt19937 engine(7);
    for (auto _ : state) {
        qint64 offset = std::uniform_int_distribution<qint64>(0, buffer.utf16Count())(engine);
        while (true) {
            try {
                auto patch = buffer.makeRawPatch(offset, 0, QStringLiteral("x"));
                benchmark::DoNotOptimize(patch);
                break;
            } catch (const MarkdownDocumentBuffer::BufferError&) {
                --offset; // between the two units of an emoji
            }
        }
    }
}

// Baseline: a flat text that copies itself whole for every keystroke, between two buffers allocated
// once.
void BM_BaselineCopyWholeTextPerInsert(benchmark::State& state)
{
    QByteArray text = makeDocument(10 * megabyte);
    text.reserve(text.size() + megabyte);
    QByteArray next = text; // a deep copy of the same capacity, every page touched
    next.detach();
    std::mt19937 engine(7);
    for (auto _ : state) {
        const qint64 size = text.size();
        const qint64 offset = std::uniform_int_distribution<qint64>(0, size)(engine);
        next.resize(size + 1);
        std::memcpy(next.data(), text.constData(), size_t(offset));
        next[offset] = 'x';
        std::memcpy(next.data() + offset + 1, text.constData() + offset, size_t(size - offset));
        std::swap(text, next);
        benchmark::DoNotOptimize(text.data());
    }
}

// The largest size first: after many builds of smaller documents the allocator's free lists make the
// first large build slower than any later one, which would measure the allocator, not the buffer.
// A large file is built on several threads, so both sides are timed by the clock on the wall, which
// is what opening a file costs the user.
BENCHMARK(BM_BuildBufferFromFileBytes)
    ->Arg(100)
    ->Arg(10)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_BaselineCopyAndValidateUTF8)
    ->Arg(100)
    ->Arg(10)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_InsertOneCharacterAtARandomOffset)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BaselineCopyWholeTextPerInsert)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
