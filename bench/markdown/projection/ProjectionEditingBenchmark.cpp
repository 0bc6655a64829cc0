// Display edits and source-block styling on generated documents of mixed Chinese and English Markdown:
// `prepareEdit` for one typed character against `applying` the same source patch alone, and the styling of
// source blocks in a full pass, a partial pass over one screenful, and a full pass with an empty cache.
#include "ProjectionBenchmarkDocuments.h"

#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/MarkdownVisualSafetyNet.h"

#include "support/BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <QHash>

using namespace lumaroo;

namespace {

using Projection = MarkdownVisualProjection;

QString mixedDocument(qsizetype length)
{
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral(
            "这是一段中文说明，包含 **加粗**、*斜体* 和 `行内代码`，以及 [链接](https://example.com/%1)。\n\n"),
        QStringLiteral("English prose paragraph number %1 with plain words that a writer types into.\n\n"),
        QStringLiteral("- 列表项 item %1 with *emphasis*\n- [ ] task %1\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1 * 2; }\n```\n\n"),
        QStringLiteral("> 引用 quote %1\n> second quoted line\n\n$$\n\\int_0^%1 x\\,dx\n$$\n\n"),
    };
    // Whole sections only: a cut inside a fence would leave the rest of the document as code.
    QString markdown;
    for (int section = 0; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    return markdown;
}

const Projection& projectionCached(qsizetype length)
{
    static QHash<qsizetype, Projection> cache;
    auto it = cache.find(length);
    if (it == cache.end())
        it = cache.insert(length, Projection(mixedDocument(length)));
    return *it;
}

// A caret inside the plain words of a paragraph in the middle of the document, in display units.
qsizetype typingPlace(const Projection& p)
{
    const qsizetype at = p.displayText.indexOf(QStringLiteral("plain words"), p.displayUTF16Count / 2);
    return at < 0 ? p.displayText.indexOf(QStringLiteral("plain words")) + 2 : at + 2;
}

void BM_PrepareEditTypedCharacter(benchmark::State& state)
{
    const Projection& p = projectionCached(state.range(0));
    const ProjectionRange range{typingPlace(p), 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(p.prepareEdit(range, QStringLiteral("x")));
}

void BM_ApplyingTypedCharacterBaseline(benchmark::State& state)
{
    const Projection& p = projectionCached(state.range(0));
    const DocumentTextPatch patch = p.sourcePatch({typingPlace(p), 0}, QStringLiteral("x")).patch;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.applying(patch));
}

void BM_SourcePatchTypedCharacter(benchmark::State& state)
{
    const Projection& p = projectionCached(state.range(0));
    const ProjectionRange range{typingPlace(p), 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(p.sourcePatch(range, QStringLiteral("x")));
}

// Many source blocks: every section holds a fence and a math block.
const Projection& sourceHeavy()
{
    static const Projection projection(mixedDocument(100'000));
    return projection;
}

void BM_BlockPresentationsFullPass(benchmark::State& state)
{
    const Projection& p = sourceHeavy();
    MarkdownVisualSafetyNet net;
    net.blockPresentations(p.source, p.displayText, p.blocks);
    for (auto _ : state)
        benchmark::DoNotOptimize(net.blockPresentations(p.source, p.displayText, p.blocks));
    state.counters["blocks"] = double(p.sourceBlockCount());
}

void BM_BlockPresentationsPartialPass(benchmark::State& state)
{
    const Projection& p = sourceHeavy();
    MarkdownVisualSafetyNet net;
    net.blockPresentations(p.source, p.displayText, p.blocks);
    const ProjectionRange screen{p.displayUTF16Count / 2, 3'000};
    for (auto _ : state)
        benchmark::DoNotOptimize(net.blockPresentations(p.source, p.displayText, p.blocks, screen));
}

void BM_BlockPresentationsEmptyCacheBaseline(benchmark::State& state)
{
    const Projection& p = sourceHeavy();
    for (auto _ : state) {
        MarkdownVisualSafetyNet net;
        benchmark::DoNotOptimize(net.blockPresentations(p.source, p.displayText, p.blocks));
    }
}

} // namespace

BENCHMARK(BM_PrepareEditTypedCharacter)->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyingTypedCharacterBaseline)->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SourcePatchTypedCharacter)->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockPresentationsFullPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockPresentationsPartialPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockPresentationsEmptyCacheBaseline)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(
        argc, argv, [] { ProjectionBenchmarkDocuments::keepFreedMemoryIfAsked(); });
}
