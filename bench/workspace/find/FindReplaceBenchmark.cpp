// Finding and replacing 10,000 matches in 1 MB of text, plain and by regular expression, against one
// QString::replace of the same text.

#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/find/MarkdownSearchEngine.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

// About 1 MB (UTF-16 units) holding "needle" exactly 10,000 times.
QString haystack()
{
    const QString filler(98, u'x');
    QString text;
    text.reserve(10'000 * 104);
    for (int i = 0; i < 10'000; ++i)
        text += filler + QStringLiteral(" needle");
    return text;
}

void BM_FindPlain(benchmark::State& state)
{
    const QString text = haystack();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownSearchEngine::findMatches(text, QStringLiteral("needle"), {}));
}
BENCHMARK(BM_FindPlain)->Unit(benchmark::kMillisecond);

// Text beyond ASCII goes through the folded, canonically equivalent comparison.
void BM_FindPlainAccented(benchmark::State& state)
{
    const QString text = haystack().replace(u'x', QChar(0x00E9));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownSearchEngine::findMatches(text, QStringLiteral("needle"), {}));
}
BENCHMARK(BM_FindPlainAccented)->Unit(benchmark::kMillisecond);

void BM_FindRegularExpression(benchmark::State& state)
{
    const QString text = haystack();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MarkdownSearchEngine::findMatches(text, QStringLiteral("ne+dle"), {false, false, true}));
}
BENCHMARK(BM_FindRegularExpression)->Unit(benchmark::kMillisecond);

// What replace-all does: the matches, then one pass that builds the new text with expanded templates.
void BM_ReplaceAllRegularExpression(benchmark::State& state)
{
    const QString text = haystack();
    for (auto _ : state) {
        const auto hits =
            MarkdownSearchEngine::findRegularExpressionHits(text, QStringLiteral("(ne+)dle"), {false, false, true});
        QString result;
        result.reserve(text.size());
        qsizetype copied = 0;
        for (const RegularExpressionMatch& match : hits.matches) {
            result.append(QStringView(text).mid(copied, match.start() - copied));
            result.append(hits.expression.expandTemplate(match, text, QStringLiteral("[$1]")));
            copied = match.end();
        }
        result.append(QStringView(text).mid(copied));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ReplaceAllRegularExpression)->Unit(benchmark::kMillisecond);

// The whole command on a tab: confirm, find, build the text, commit it as one undoable edit, and
// find again in the new text.
void BM_WorkspaceReplaceAll(benchmark::State& state)
{
    bench::BenchWorkspace workspace;
    const QString text = haystack();
    for (auto _ : state) {
        state.PauseTiming();
        DocumentSession tab(text);
        tab.searchQuery = QStringLiteral("(ne+)dle");
        tab.replaceText = QStringLiteral("[$1]");
        tab.searchOptions.regex = true;
        workspace.tabs().setSessions({tab});
        workspace.tabs().setActiveSessionID(tab.id);
        state.ResumeTiming();
        workspace.find().replaceAllMatches();
    }
}
BENCHMARK(BM_WorkspaceReplaceAll)->Unit(benchmark::kMillisecond);

// Baseline: one QString::replace.
void BM_QStringReplace(benchmark::State& state)
{
    const QString text = haystack();
    for (auto _ : state) {
        QString copy = text;
        copy.replace(QStringLiteral("needle"), QStringLiteral("[nee]"));
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_QStringReplace)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
