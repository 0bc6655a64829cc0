// Plain search over 1 M UTF-16 units of CJK prose, case-folded and case-sensitive, against a raw count
// of the same needle in the same text: the folded scan stays linear, a small multiple of the count.

#include "support/BenchmarkMain.h"
#include "workspace/find/MarkdownSearchEngine.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

// 1 M units of Chinese text in lines of 50 characters with ASCII punctuation and a line break, holding
// the needle "编辑器" once a line, with a few Latin words so that the text is not one long stretch.
QString cjkText()
{
    const QString alphabet = QStringLiteral("文档的每一次修改都会被记录下来以便在需要时恢复到任何早先版本");
    QString text;
    text.reserve(1'000'000);
    qsizetype line = 0;
    while (text.size() < 1'000'000) {
        for (int i = 0; i < 40; ++i)
            text += alphabet[(line * 7 + i * 3) % alphabet.size()];
        text += QStringLiteral("编辑器 Markdown，");
        text += QStringLiteral("\n");
        ++line;
    }
    text.truncate(1'000'000);
    return text;
}

const QString needle = QStringLiteral("编辑器");

// The same amount of Chinese without a single ASCII unit: lines end in an ideographic full stop and a
// paragraph separator, so the whole text is one stretch that must be segmented.
QString pureCJKText()
{
    QString text = cjkText();
    for (QChar& c : text) {
        if (c == u'\n')
            c = QChar(0x2029);
        else if (c.unicode() < 0x80)
            c = QChar(0x3002);
    }
    return text;
}

void BM_FindPlainPureCJK(benchmark::State& state)
{
    const QString text = pureCJKText();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownSearchEngine::findMatches(text, needle, {}));
}
BENCHMARK(BM_FindPlainPureCJK)->Unit(benchmark::kMillisecond);

void BM_FindPlainCJK(benchmark::State& state)
{
    const QString text = cjkText();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownSearchEngine::findMatches(text, needle, {}));
}
BENCHMARK(BM_FindPlainCJK)->Unit(benchmark::kMillisecond);

void BM_FindPlainCJKCaseSensitive(benchmark::State& state)
{
    const QString text = cjkText();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownSearchEngine::findMatches(text, needle, {true, false, false}));
}
BENCHMARK(BM_FindPlainCJKCaseSensitive)->Unit(benchmark::kMillisecond);

void BM_FindPlainCJKWholeWord(benchmark::State& state)
{
    const QString text = cjkText();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MarkdownSearchEngine::findMatches(text, QStringLiteral("markdown"), {false, true, false}));
}
BENCHMARK(BM_FindPlainCJKWholeWord)->Unit(benchmark::kMillisecond);

// Baseline: counting the needle's occurrences, no folding, no positions kept.
void BM_RawCountCJK(benchmark::State& state)
{
    const QString text = cjkText();
    for (auto _ : state)
        benchmark::DoNotOptimize(QStringView(text).count(needle));
}
BENCHMARK(BM_RawCountCJK)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
