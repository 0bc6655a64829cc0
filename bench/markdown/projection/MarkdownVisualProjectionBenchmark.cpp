// The visual projection on generated documents of 12 k, 100 k and 1 M UTF-16 units of mixed Chinese and English
// Markdown: a full build against the body renderer on the same text; one typed character through `applying`
// against a full build of the same new text, with p50 and p95 per keystroke and the share of local updates; hostile
// single lines, whose build time must grow linearly; and the two mappings over 100 k runs.
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace lumaroo;

namespace {

using Projection = MarkdownVisualProjection;

QString mixedDocument(qsizetype length)
{
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral(
            "这是一段中文说明，包含 **加粗**、*斜体*、~~删除~~ 和 `行内代码`，以及 [链接](https://example.com/%1)。\n"),
        QStringLiteral("English prose paragraph number %1 with plain words that a writer types into.\n\n"),
        QStringLiteral("- 列表项 item %1 with *emphasis*\n- [ ] task %1\n- [x] done %1\n  1. nested 子项\n\n"),
        QStringLiteral("| 名称 | Value | 说明 |\n| --- | ---: | :---: |\n| 行 %1 | %1.5 | **中文** |\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1 * 2; }\n```\n\n"),
        QStringLiteral("> 引用 quote %1 with a [link](page.md)\n> second quoted line\n\n$$\n\\int_0^%1 x\\,dx\n$$\n\n"),
        QStringLiteral("![图 %1](images/photo-%1.png) and text\n\n[^n%1]: 脚注 note %1.\n\n"),
    };
    QString markdown;
    markdown.reserve(length + 512);
    for (int section = 0; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    markdown.truncate(length);
    return markdown;
}

const QString& mixedDocumentCached(qsizetype length)
{
    static QHash<qsizetype, QString> cache;
    auto it = cache.find(length);
    if (it == cache.end())
        it = cache.insert(length, mixedDocument(length));
    return *it;
}

const Projection& projectionCached(qsizetype length)
{
    static QHash<qsizetype, Projection> cache;
    auto it = cache.find(length);
    if (it == cache.end())
        it = cache.insert(length, Projection(mixedDocumentCached(length)));
    return *it;
}

void setRate(benchmark::State& state, qsizetype units)
{
    state.SetItemsProcessed(state.iterations() * units);
    state.SetComplexityN(units);
}

void BM_BuildProjection(benchmark::State& state)
{
    const QString& text = mixedDocumentCached(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Projection(text));
    setRate(state, text.size());
}

void BM_RenderBodyHTMLBaseline(benchmark::State& state)
{
    const QString& text = mixedDocumentCached(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownRenderer::renderBodyHTML(text));
    setRate(state, text.size());
}

// ---- One typed character ----

enum Place : int64_t { paragraphLine, listItem, quoteLine, heading, fencedBlock, placeCount };

const char* placeName(int64_t place)
{
    static const char* names[] = {"paragraph", "list item", "quote line", "heading", "fenced block"};
    return names[place];
}

// The middle of the first line of that kind at or after the document's middle.
qsizetype typingOffset(const QString& text, int64_t place)
{
    static const QString anchors[] = {QStringLiteral("English prose paragraph"), QStringLiteral("- 列表项 item"),
                                      QStringLiteral("> 引用 quote"), QStringLiteral("## 第"),
                                      QStringLiteral("int section")};
    qsizetype at = text.indexOf(anchors[place], text.size() / 2);
    if (at < 0)
        at = text.indexOf(anchors[place]);
    const qsizetype lineEnd = text.indexOf(u'\n', at);
    return at + (lineEnd - at) / 2;
}

DocumentTextPatch typedCharacter(const QString& text, int64_t place)
{
    return DocumentTextPatch{{typingOffset(text, place), 0}, QString(), QStringLiteral("x")};
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}

void BM_ApplyingTypedCharacter(benchmark::State& state)
{
    const Projection& projection = projectionCached(state.range(0));
    const DocumentTextPatch patch = typedCharacter(projection.source, state.range(1));
    std::vector<double> micros;
    Projection::Update update;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        update = projection.applying(patch);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(update);
    }
    reportPercentiles(state, micros);
    state.counters["local"] = update.usedLocalProjection ? 1 : 0;
    state.counters["reparsed_units"] = double(update.reparsedUTF16Count);
    state.SetLabel(placeName(state.range(1)));
}

void BM_FullRebuildAfterTypedCharacter(benchmark::State& state)
{
    const Projection& projection = projectionCached(state.range(0));
    const DocumentTextPatch patch = typedCharacter(projection.source, state.range(1));
    QString newSource = projection.source;
    newSource.insert(patch.range.location, patch.replacementText);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Projection rebuilt(newSource);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(rebuilt);
    }
    reportPercentiles(state, micros);
    state.SetLabel(placeName(state.range(1)));
}

// ---- Hostile single lines ----

enum Hostile : int64_t { imageOpeners, footnoteOpeners, backticks, stars, brackets, dollars, tildes, hostileKinds };

QString hostileLine(int64_t kind, qsizetype length)
{
    static const QString units[] = {QStringLiteral("!["), QStringLiteral("[^"), QStringLiteral("`"),
                                    QStringLiteral("*"),  QStringLiteral("["),  QStringLiteral("$"),
                                    QStringLiteral("~~")};
    // A leading word keeps the line a paragraph, so that the inline scanner reads all of it (a line of only "*", "`"
    // or "$" would be a rule, a fence or math).
    QString line = QStringLiteral("x ");
    line.reserve(length + 2);
    while (line.size() < length)
        line += units[kind];
    line.truncate(length);
    return line;
}

void BM_HostileLine(benchmark::State& state)
{
    const QString line = hostileLine(state.range(1), state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Projection(line));
    setRate(state, line.size());
    static const char* names[] = {"![", "[^", "`", "*", "[", "$", "~~"};
    state.SetLabel(names[state.range(1)]);
}

// ---- Mapping ----

const Projection& manyRuns()
{
    // 100 k runs: short lines of plain, strong and code text.
    static const Projection projection = [] {
        QString text;
        for (int k = 0; k < 25000; ++k)
            text += QStringLiteral("a **b** `c`\n");
        return Projection(text);
    }();
    return projection;
}

void BM_SourceRangeOverRuns(benchmark::State& state)
{
    const Projection& p = manyRuns();
    for (auto _ : state) {
        for (const Projection::Run& run : p.runs)
            benchmark::DoNotOptimize(p.sourceRange(run.displayRange));
    }
    state.SetItemsProcessed(state.iterations() * p.runs.size());
    state.counters["runs"] = double(p.runs.size());
}

void BM_ConvertLocationOverRuns(benchmark::State& state)
{
    const Projection& p = manyRuns();
    for (auto _ : state) {
        for (const Projection::Run& run : p.runs)
            benchmark::DoNotOptimize(p.convertLocation(run.sourceRange.location + 1, false));
    }
    state.SetItemsProcessed(state.iterations() * p.runs.size());
}

const std::vector<int64_t> sizes{12'000, 100'000, 1'000'000};

void typingArguments(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : sizes) {
        for (int64_t place = 0; place < placeCount; ++place)
            b->Args({size, place});
    }
}

void hostileArguments(benchmark::internal::Benchmark* b)
{
    for (int64_t kind = 0; kind < hostileKinds; ++kind) {
        for (const int64_t size : {250'000, 500'000, 1'000'000})
            b->Args({size, kind});
    }
}

} // namespace

// Two seconds each, so that the 1 M runs repeat and the first build's fresh memory does not stand for them all.
BENCHMARK(BM_BuildProjection)->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBodyHTMLBaseline)
    ->Arg(12'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyingTypedCharacter)->Apply(typingArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRebuildAfterTypedCharacter)->Apply(typingArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileLine)->Apply(hostileArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceRangeOverRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLocationOverRuns)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
