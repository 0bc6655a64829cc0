// The preflight checks on 1 MB of hostile text (one line of "![" and of blank lines, which make a
// backtracking engine take quadratic time) against 1 MB of ordinary prose, and the linear image count
// against the regular expression it replaces on a text the expression handles quickly.

#include "markdown/page/ArticlePreflight.h"
#include "platform/regex/RegularExpression.h"

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

constexpr qsizetype megabyte = 1 << 20;

QString repeatedTo(const QString& piece, qsizetype size)
{
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

QString prose()
{
    return repeatedTo(
        QStringLiteral(
            "# Title\n\nSome prose with a [link](https://example.com) and ![an image](https://a/b.png).\n\n"),
        megabyte);
}

void BM_PreflightProse(benchmark::State& state)
{
    const QString text = prose();
    for (auto _ : state)
        benchmark::DoNotOptimize(runArticlePreflight(text, PreviewPlatform::wechat));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_PreflightProse)->Unit(benchmark::kMillisecond);

void BM_PreflightHostileImages(benchmark::State& state)
{
    const QString text = repeatedTo(QStringLiteral("!["), megabyte);
    for (auto _ : state)
        benchmark::DoNotOptimize(runArticlePreflight(text, PreviewPlatform::wechat));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_PreflightHostileImages)->Unit(benchmark::kMillisecond);

void BM_PreflightHostileBlankLines(benchmark::State& state)
{
    const QString text = repeatedTo(QStringLiteral("\n"), megabyte);
    for (auto _ : state)
        benchmark::DoNotOptimize(runArticlePreflight(text, PreviewPlatform::wechat));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_PreflightHostileBlankLines)->Unit(benchmark::kMillisecond);

// Baseline: the expression itself, on prose, where backtracking stays short.
void BM_LocalImageExpressionOnProse(benchmark::State& state)
{
    const QString text = prose();
    const RegularExpression expression =
        makeRegularExpression(QStringLiteral(R"(!\[[^\]]*\]\((?!https?://|file://)([^)]+)\))"));
    for (auto _ : state)
        benchmark::DoNotOptimize(expression.numberOfMatches(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_LocalImageExpressionOnProse)->Unit(benchmark::kMillisecond);

void BM_LocalImageLinearCountOnProse(benchmark::State& state)
{
    const QString text = prose();
    for (auto _ : state)
        benchmark::DoNotOptimize(ArticlePreflightPatterns::countLocalImages(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_LocalImageLinearCountOnProse)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

BENCHMARK_MAIN();
