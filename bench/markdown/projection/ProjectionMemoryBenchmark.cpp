// Heap held by a built projection of the mixed document, relative to its source's UTF-16 bytes, and what an update
// holds beyond it while the old projection stays alive, as the view that still shows the old one keeps it. The
// source text is allocated before the first reading, so that only what the projection adds is counted.
#include "ProjectionBenchmarkDocuments.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include <benchmark/benchmark.h>

using namespace lumaroo;
using namespace lumaroo::ProjectionBenchmarkDocuments;

namespace {

using Projection = MarkdownVisualProjection;

// Bytes an update by one typed character at the first place of that kind holds while `projection` lives on.
qint64 updateBytes(const Projection& projection, TypingPlace place)
{
    const QString& source = projection.source;
    const qsizetype offset = typingOffsets(source, place, 1).first();
    const DocumentTextPatch patch{{offset, 0}, QString(), QStringLiteral("x")};
    const qint64 before = heapBytesInUse();
    const Projection::Update update = projection.applying(patch);
    const qint64 held = heapBytesInUse() - before;
    benchmark::DoNotOptimize(update);
    return held;
}

void BM_ProjectionMemory(benchmark::State& state)
{
    const QString& text = mixedDocumentCached(state.range(0));
    const double sourceBytes = double(text.size()) * 2;
    // Lazily made tables of the scanners and the renderer would otherwise count as the first projection's.
    benchmark::DoNotOptimize(Projection(mixedDocumentCached(12'000)));
    for (auto _ : state) {
        const qint64 before = heapBytesInUse();
        const Projection projection(text);
        const qint64 held = heapBytesInUse() - before;
        state.counters["projection_MB"] = double(held) / 1e6;
        state.counters["per_source_byte"] = double(held) / sourceBytes;
        const qint64 paragraph = updateBytes(projection, TypingPlace::paragraph);
        state.counters["update_paragraph_MB"] = double(paragraph) / 1e6;
        state.counters["update_paragraph_per_source_byte"] = double(paragraph) / sourceBytes;
        const qint64 fence = updateBytes(projection, TypingPlace::fencedBlock);
        state.counters["update_fence_MB"] = double(fence) / 1e6;
        state.counters["update_fence_per_source_byte"] = double(fence) / sourceBytes;
    }
}

} // namespace

BENCHMARK(BM_ProjectionMemory)->Arg(1'000'000)->Arg(10'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
