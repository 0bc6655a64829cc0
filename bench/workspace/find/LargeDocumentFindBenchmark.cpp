// Keys typed into the find field of a 10 MB manuscript (mostly English, with a paragraph of Chinese every few
// sections, so the text is folded for search): each key searches the whole text again. With the fold kept
// from the previous key, against folding the text anew on every key, and against counting the query in the
// raw text, no folding, no positions kept. One iteration is the three keys of "the".

#include "app/support/SampleMarkdown.h"
#include "support/BenchmarkMain.h"
#include "workspace/find/MarkdownSearchEngine.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

const QString& manuscript()
{
    static const QString text = QString::fromUtf8(bench::SampleMarkdown::utf8(10'000'000));
    return text;
}

const QStringList keys = {QStringLiteral("t"), QStringLiteral("th"), QStringLiteral("the")};

// The query after each key; the fold made for the first key serves the next ones.
void BM_FindKeysWithKeptFold(benchmark::State& state)
{
    const QString& text = manuscript();
    MarkdownSearchEngine::PlainSearchCache cache;
    MarkdownSearchEngine::findMatches(text, keys.first(), {}, cache);
    qsizetype matches = 0;
    for (auto _ : state) {
        for (const QString& query : keys)
            matches = MarkdownSearchEngine::findMatches(text, query, {}, cache).size();
    }
    state.counters["matches of the last key"] = double(matches);
}
BENCHMARK(BM_FindKeysWithKeptFold)->Unit(benchmark::kMillisecond);

// Baseline: every key folds the whole text again.
void BM_FindKeysFoldingEachTime(benchmark::State& state)
{
    const QString& text = manuscript();
    for (auto _ : state) {
        for (const QString& query : keys)
            benchmark::DoNotOptimize(MarkdownSearchEngine::findMatches(text, query, {}));
    }
}
BENCHMARK(BM_FindKeysFoldingEachTime)->Unit(benchmark::kMillisecond);

// Baseline: the same keys counted in the raw text, ignoring case.
void BM_RawCountKeys(benchmark::State& state)
{
    const QString& text = manuscript();
    for (auto _ : state) {
        for (const QString& query : keys)
            benchmark::DoNotOptimize(QStringView(text).count(query, Qt::CaseInsensitive));
    }
}
BENCHMARK(BM_RawCountKeys)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
