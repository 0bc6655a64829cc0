// The local checks on 1 MB of prose and on 1 MB of each shape that makes their patterns backtrack, against
// counting the text's line feeds, the least any pass over the text can do.

#include "ai/checks/LocalMarkdownChecks.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

// Builds one of five texts by index before the timed loop, then times either the checks or a
// line-feed count over it, so results with the same argument compare directly.
constexpr qsizetype megabyte = 1 << 20;

QString repeatedTo(const QString& unit)
{
    // The division rounds down, so one extra copy guarantees enough to cut: "![](" gives 262145
    // copies, 1048580 characters, trimmed to 1048576. An empty unit would divide by zero.
    return unit.repeated(megabyte / unit.size() + 1).left(megabyte);
}

QString prose()
{
    return repeatedTo(QStringLiteral("## A section\n\nSome words of a paragraph with a [link](https://example.org) and "
                                     "![an image](a.png), then more words.\n\n```\ncode\n```\n\n"));
}

QString shape(int index)
{
    // In case 1, 3 characters, megabyte - 4 spaces and a final 1 make exactly megabyte.
    switch (index) {
    case 0:
        return prose();
    case 1:
        return QStringLiteral("# a") + QString(megabyte - 4, QLatin1Char(' ')) + QStringLiteral("b");
    case 2:
        return QString(megabyte, QLatin1Char('['));
    case 3:
        return repeatedTo(QStringLiteral("![]("));
    default:
        return repeatedTo(QStringLiteral("#\n"));
    }
}

const char* shapeName(int index)
{
    // Keeps the order of the cases in shape(); the index is unchecked, so a wider DenseRange needs
    // a name here too.
    static const char* names[] = {"prose", "heading-spaces", "brackets", "image-openers", "bare-hashes"};
    return names[index];
}

void BM_LocalMarkdownFindings(benchmark::State& state)
{
    const QString text = shape(static_cast<int>(state.range(0)));
    state.SetLabel(shapeName(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(lumaroo::localMarkdownFindings(text));
    // size() counts two-byte UTF-16 units, so each iteration adds 2 MiB.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_CountLineFeeds(benchmark::State& state)
{
    const QString text = shape(static_cast<int>(state.range(0)));
    state.SetLabel(shapeName(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.count(QLatin1Char('\n')));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

BENCHMARK(BM_LocalMarkdownFindings)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLineFeeds)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
