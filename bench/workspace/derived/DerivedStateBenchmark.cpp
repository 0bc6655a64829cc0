// One derived-state computation (page, outline, preflight, counts) against rendering the page alone,
// at 12 k, 100 k and 1 M UTF-16 units; and the main-thread apply of a computed state.

#include "markdown/page/MarkdownDocumentPage.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/derived/MarkdownDerivedState.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

// Times the derived-state work on generated Markdown, split into the computation and its
// application to a workspace. Each benchmark takes the text length as its argument and builds the
// text before its timed loop. The computation and its baseline receive the same text, platform,
// theme and template, so these must change together for the gap between them to keep its meaning.
// The apply benchmark computes its states up front and times only their use.
QString document(qsizetype size)
{
    const QString section = QStringLiteral(
        "## Section\n\nA paragraph of prose with **bold**, *italic*, `code` and a [link](https://example.com).\n\n"
        "- one\n- two\n\n```\nlet x = 1\n```\n\n");
    QString text = QStringLiteral("# Title\n\n");
    // Overshoots by up to one section of 133 units, then cuts to the exact length. For 12,000
    // units, the title's 9 and 91 sections make 12,112, so the last section loses 112. The text is
    // all ASCII, so the cut can't split a surrogate pair.
    while (text.size() < size)
        text += section;
    text.truncate(size);
    return text;
}

void BM_ComputeDerivedState(benchmark::State& state)
{
    const QString text = document(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(computeDerivedState(text, PreviewPlatform::standard, PublishingTheme::qingyu,
                                                     ExportTemplate::clean, std::nullopt));
}
BENCHMARK(BM_ComputeDerivedState)->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Baseline: the page alone.
void BM_RenderDocumentHTML(benchmark::State& state)
{
    const QString text = document(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownRenderer::renderDocumentHTML(text, PreviewPlatform::standard,
                                                                      PublishingTheme::qingyu, ExportTemplate::clean,
                                                                      MarkdownRenderer::OutputPurpose::preview));
}
BENCHMARK(BM_RenderDocumentHTML)->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The main-thread part: the staleness test and writing the caches, alternating between two states so
// that every cache changes each time.
void BM_ApplyDerivedState(benchmark::State& state)
{
    bench::BenchWorkspace workspace;
    const QString text = document(state.range(0));
    const DocumentSession tab(text);
    workspace.tabs().setSessions({tab});
    // The id comes from the same `tab` that was just put in the list, so it names a session that
    // is there.
    workspace.tabs().setActiveSessionID(tab.id);
    const MarkdownDerivedState a = computeDerivedState(text, PreviewPlatform::standard, PublishingTheme::qingyu,
                                                       ExportTemplate::clean, std::nullopt);
    MarkdownDerivedState b = a;
    b.html += QStringLiteral(" ");
    // Needs at least one outline item to remove, so the sample text must keep its headings.
    b.outlineItems.removeLast();
    b.lineCount += 1;
    bool flip = false;
    for (auto _ : state) {
        // `flip` starts false, so the first round applies `b`, the second `a`, and so on.
        const MarkdownDerivedState& next = flip ? a : b;
        benchmark::DoNotOptimize(workspace.derivedState().isDerivedStateCurrent(next));
        workspace.derivedState().assignDerivedState(next, false);
        flip = !flip;
    }
}
BENCHMARK(BM_ApplyDerivedState)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
