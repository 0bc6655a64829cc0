// What the live preview costs per workspace change. A cursor move that changes no reload key should cost
// a few comparisons (and at most every 0.18 s one short script); it is measured against the reload it
// avoids, which decorates the whole page. Decorating a 3 MB page is measured against copying it, the
// least any change to the text costs; the page is timed against 20 ms in the performance log.
#include "markdown/page/MarkdownDocumentPage.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/web/PreviewDecoration.h"
#include "preview/web/WebPreviewCoordinator.h"

#include <benchmark/benchmark.h>

using namespace lumaroo;

namespace {

struct NullPage final : WebPreviewCoordinator::Page {
    qsizetype loadedBytes = 0;
    int scripts = 0;
    void load(const QString& html, const std::optional<QUrl>&) override { loadedBytes += html.size(); }
    void evaluate(const QString&) override { ++scripts; }
    void clearCachedResources() override {}
};

QString largePage()
{
    QString markdown = QStringLiteral("# 标题\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n");
    const QString line = QStringLiteral("这是一个用于测试的中文段落，包含足够多的文字来构成一个很大的页面。");
    while (markdown.size() < 1024 * 1024) {
        markdown += line + line + line + QStringLiteral("\n\n");
    }
    return MarkdownRenderer::renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu,
                                                ExportTemplate::clean, MarkdownRenderer::OutputPurpose::preview);
}

const QString& page()
{
    static const QString html = largePage();
    return html;
}

const PreviewDecorationColors colors{QColor(43, 45, 41), QColor(80, 120, 200, 90), QColor(242, 241, 236)};

void CursorMoveWithoutReload(benchmark::State& state)
{
    ManualClock clock;
    ManualTaskRunner queue(clock);
    NullPage sink;
    WebPreviewCoordinator coordinator(sink, clock, queue);
    WebPreview preview;
    preview.html = page();
    preview.contentRevision = 1;
    coordinator.update(preview);
    int line = 1;
    for (auto _ : state) {
        preview.scrollLine = ++line % 5000 + 1;
        preview.scrollProgress = preview.scrollLine / 5000.0;
        clock.advance(0.05);
        coordinator.update(preview);
    }
    state.counters["scripts"] = sink.scripts;
}
BENCHMARK(CursorMoveWithoutReload);

void ReloadOnNewRevision(benchmark::State& state)
{
    ManualClock clock;
    ManualTaskRunner queue(clock);
    NullPage sink;
    WebPreviewCoordinator coordinator(sink, clock, queue);
    WebPreview preview;
    preview.html = page();
    for (auto _ : state) {
        ++preview.contentRevision;
        coordinator.update(preview);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size() * 2);
}
BENCHMARK(ReloadOnNewRevision)->Unit(benchmark::kMillisecond);

void DecorateLargePage(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoratePreviewHTML(page(), colors, PreviewPlatform::standard, 17));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size() * 2);
}
BENCHMARK(DecorateLargePage)->Unit(benchmark::kMillisecond);

void BaselineCopyLargePage(benchmark::State& state)
{
    for (auto _ : state) {
        QString copy = page();
        copy.detach();
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size() * 2);
}
BENCHMARK(BaselineCopyLargePage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
