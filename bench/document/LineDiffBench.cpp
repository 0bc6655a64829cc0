// The worst case of the line diff, 1500 lines against 1500 lines with no line in common (the full
// quadratic table and the longest walk), against splitting both texts and comparing their lines once,
// and against filling a table of the same size with nothing else to do.

#include "document/history/LineDiff.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QString makeLines(const QString& prefix, int count)
{
    QStringList lines;
    for (int index = 0; index < count; ++index) {
        lines.append(prefix + QString::number(index) + QStringLiteral(" of a paragraph with some words"));
    }
    return lines.join(QLatin1Char('\n'));
}

const QString oldText = makeLines(QStringLiteral("old line "), 1500);
const QString newText = makeLines(QStringLiteral("new line "), 1500);

void BM_LineDiffWorstCase(benchmark::State& state)
{
    for (auto _ : state) {
        auto entries = lumaroo::lineDiff(oldText, newText);
        benchmark::DoNotOptimize(entries);
    }
}

void BM_SplitAndCompareLinesOnce(benchmark::State& state)
{
    for (auto _ : state) {
        const QStringList oldLines = oldText.split(QLatin1Char('\n'));
        const QStringList newLines = newText.split(QLatin1Char('\n'));
        qsizetype same = 0;
        for (qsizetype index = 0; index < std::min(oldLines.size(), newLines.size()); ++index) {
            same += oldLines[index] == newLines[index];
        }
        benchmark::DoNotOptimize(same);
    }
}

void BM_FillQuadraticTable(benchmark::State& state)
{
    constexpr size_t side = 1501;
    for (auto _ : state) {
        std::vector<std::int32_t> table(side * side, 0);
        for (size_t i = side - 1; i-- > 0;) {
            for (size_t j = side - 1; j-- > 0;) {
                table[i * side + j] = std::max(table[(i + 1) * side + j], table[i * side + j + 1]);
            }
        }
        benchmark::DoNotOptimize(table.data());
    }
}

BENCHMARK(BM_LineDiffWorstCase)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SplitAndCompareLinesOnce)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_FillQuadraticTable)->Unit(benchmark::kMillisecond)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();
