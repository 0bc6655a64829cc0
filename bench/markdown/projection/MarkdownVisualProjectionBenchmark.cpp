// The visual projection on generated documents of mixed Chinese and English Markdown: full builds from 12 k to
// 12.8 M UTF-16 units against the body renderer on the same text, and their ratio at 1 M; one typed character
// through `applying` and `prepareEdit` in each kind of block at 100 k, 1 M and 10 M units, with p50 and p95 per
// keystroke and the share of local updates; hostile single lines, whose build time must grow linearly; and the two
// mappings over 100 k runs. Memory and the hostile 10 M document live in their own files of this binary.
#include "ProjectionBenchmarkDocuments.h"

#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include "support/BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace lumaroo;
using namespace lumaroo::ProjectionBenchmarkDocuments;

namespace {

using Projection = MarkdownVisualProjection;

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

double medianOf(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A build and a render of the same text in turn, so that both meet the same state of the machine and the ratio of
// their medians can be read off one line.
void BM_BuildAgainstRenderer(benchmark::State& state)
{
    const QString& text = mixedDocumentCached(state.range(0));
    std::vector<double> builds, renders;
    const auto millisecondsOf = [](auto work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        builds.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(Projection(text)); }));
        renders.push_back(millisecondsOf([&] { benchmark::DoNotOptimize(MarkdownRenderer::renderBodyHTML(text)); }));
    }
    const double build = medianOf(builds);
    const double render = medianOf(renders);
    state.counters["build_ms"] = build;
    state.counters["render_ms"] = render;
    state.counters["build_per_render"] = build / render;
}

// ---- One typed character ----

enum TypingDocument : int64_t { mixed100k, mixed1M, mixed10M, prose1M, prose1MFenceNearTop, typingDocumentCount };

const char* typingDocumentName(int64_t document)
{
    static const char* names[] = {"100k", "1M", "10M", "1M prose", "1M prose, fence near top"};
    return names[document];
}

const Projection& typingProjection(int64_t document)
{
    static std::map<int64_t, std::unique_ptr<const Projection>> prose;
    switch (document) {
    case mixed100k:
        return mixedProjectionCached(100'000);
    case mixed1M:
        return mixedProjectionCached(1'000'000);
    case mixed10M:
        return mixedProjectionCached(10'000'000);
    default:
        break;
    }
    auto it = prose.find(document);
    if (it == prose.end()) {
        const QString text = proseDocument(1'000'000, document == prose1MFenceNearTop);
        it = prose.emplace(document, std::make_unique<const Projection>(text)).first;
    }
    return *it->second;
}

// Sixty-four places of one kind from the middle on, one per iteration in turn: a single place could let a cache
// answer every keystroke after the first.
constexpr qsizetype typingPlaceRotation = 64;

QList<qsizetype> typingSourceOffsets(const Projection& p, int64_t place)
{
    const QString& source = p.source;
    return typingOffsets(source, TypingPlace(place), typingPlaceRotation);
}

void setTypingLabel(benchmark::State& state)
{
    state.SetLabel(std::string(typingDocumentName(state.range(0))) + " / " +
                   typingPlaceName(TypingPlace(state.range(1))));
}

// Times one call per iteration apart from dropping its result, which the editor does later, off the keystroke.
struct KeystrokeFigures {
    std::vector<double> micros;
    qint64 local = 0;
    qint64 reparsedUnits = 0;
};

template <typename Result, typename Call>
void timeKeystrokes(benchmark::State& state, qsizetype places, Call call, KeystrokeFigures& figures)
{
    // The first call after a projection is built touches memory that no later keystroke touches afresh.
    try {
        benchmark::DoNotOptimize(call(places - 1));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::optional<Result> result;
    qsizetype k = 0;
    for (auto _ : state) {
        result.reset();
        const auto start = std::chrono::steady_clock::now();
        try {
            result.emplace(call(k));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
        figures.micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (result->update().usedLocalProjection)
            ++figures.local;
        figures.reparsedUnits += result->update().reparsedUTF16Count;
        benchmark::DoNotOptimize(*result);
        k = (k + 1) % places;
    }
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}

void reportTyping(benchmark::State& state, KeystrokeFigures& figures)
{
    reportPercentiles(state, figures.micros);
    const double count = double(std::max<size_t>(1, figures.micros.size()));
    state.counters["local"] = double(figures.local) / count;
    state.counters["reparsed_units"] = double(figures.reparsedUnits) / count;
    setTypingLabel(state);
}

struct AppliedUpdate {
    Projection::Update value;
    const Projection::Update& update() const { return value; }
};

struct PreparedKeystroke {
    Projection::PreparedEdit value;
    const Projection::Update& update() const { return value.update; }
};

void BM_ApplyingTypedCharacter(benchmark::State& state)
{
    const Projection& projection = typingProjection(state.range(0));
    const QList<qsizetype> offsets = typingSourceOffsets(projection, state.range(1));
    QList<DocumentTextPatch> patches;
    for (const qsizetype offset : offsets)
        patches.append(DocumentTextPatch{{offset, 0}, QString(), QStringLiteral("x")});
    KeystrokeFigures figures;
    timeKeystrokes<AppliedUpdate>(
        state, patches.size(), [&](qsizetype k) { return AppliedUpdate{projection.applying(patches[k])}; }, figures);
    reportTyping(state, figures);
}

void BM_PrepareEditTypedCharacter(benchmark::State& state)
{
    const Projection& projection = typingProjection(state.range(0));
    QList<ProjectionRange> carets;
    for (const qsizetype offset : typingSourceOffsets(projection, state.range(1)))
        carets.append({projection.convertLocation(offset, false), 0});
    KeystrokeFigures figures;
    timeKeystrokes<PreparedKeystroke>(
        state, carets.size(),
        [&](qsizetype k) { return PreparedKeystroke{projection.prepareEdit(carets[k], QStringLiteral("x"))}; },
        figures);
    reportTyping(state, figures);
}

void BM_FullRebuildAfterTypedCharacter(benchmark::State& state)
{
    const Projection& projection = typingProjection(state.range(0));
    QString newSource = projection.source;
    newSource.insert(typingSourceOffsets(projection, state.range(1)).first(), QStringLiteral("x"));
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Projection rebuilt(newSource);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(rebuilt);
    }
    reportPercentiles(state, micros);
    setTypingLabel(state);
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
        for (const auto& run : p.runs)
            benchmark::DoNotOptimize(p.sourceRange(run.displayRange));
    }
    state.SetItemsProcessed(state.iterations() * p.runs.size());
    state.counters["runs"] = double(p.runs.size());
}

void BM_ConvertLocationOverRuns(benchmark::State& state)
{
    const Projection& p = manyRuns();
    for (auto _ : state) {
        for (const auto& run : p.runs)
            benchmark::DoNotOptimize(p.convertLocation(run.sourceRange.location + 1, false));
    }
    state.SetItemsProcessed(state.iterations() * p.runs.size());
}

// A table shows as one read-only attachment, which a display edit cannot type into: its cells change through source
// patches, which `applying` measures. Only the fence variant has a fence, near its top, away from the middle.
void addTypingArguments(benchmark::internal::Benchmark* b, bool displayEdits)
{
    for (const int64_t document : {mixed100k, mixed1M, mixed10M, prose1M, prose1MFenceNearTop}) {
        const bool prose = document == prose1M || document == prose1MFenceNearTop;
        for (int64_t place = 0; place < typingPlaceCount; ++place) {
            const TypingPlace kind = TypingPlace(place);
            if ((prose && kind == TypingPlace::fencedBlock) || (displayEdits && kind == TypingPlace::tableRow))
                continue;
            b->Args({document, place});
        }
    }
}

void typingArguments(benchmark::internal::Benchmark* b)
{
    addTypingArguments(b, false);
}

void displayTypingArguments(benchmark::internal::Benchmark* b)
{
    addTypingArguments(b, true);
}

void buildSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(12'000);
    for (int64_t size = 100'000; size <= 12'800'000; size *= 2)
        b->Arg(size);
    b->Arg(1'000'000);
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
BENCHMARK(BM_BuildProjection)->Apply(buildSizes)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBodyHTMLBaseline)->Apply(buildSizes)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAgainstRenderer)->Arg(1'000'000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyingTypedCharacter)->Apply(typingArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareEditTypedCharacter)->Apply(displayTypingArguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRebuildAfterTypedCharacter)->Args({mixed100k, 0})->Args({mixed1M, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileLine)->Apply(hostileArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceRangeOverRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLocationOverRuns)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv, [] { keepFreedMemoryIfAsked(); });
}
