// What the live preview costs per workspace change. A cursor move that changes no reload key should cost
// a few comparisons (and at most every 0.18 s one short script); it is measured against the reload it
// avoids, which decorates the whole page. Decorating a 3 MB page is measured against copying it, the
// least any change to the text costs; the page is timed against 20 ms in the performance log.
//
// The page of a 10 MB manuscript is reloaded as the preview serves it (decorated and encoded as UTF-8),
// against only encoding it; "peakMB" is how far the process's peak resident memory rose above what it
// held before (freed memory is given back and the peak reset before each run, which Linux allows
// through /proc/self/clear_refs).
#include "app/support/SampleMarkdown.h"
#include "markdown/page/MarkdownDocumentPage.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/web/PreviewDecoration.h"
#include "preview/web/WebPreviewCoordinator.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <malloc.h>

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

const QString& manuscriptPage()
{
    static const QString html = MarkdownRenderer::renderDocumentHTML(
        QString::fromUtf8(bench::SampleMarkdown::utf8(10'000'000)), PreviewPlatform::standard, PublishingTheme::qingyu,
        ExportTemplate::clean, MarkdownRenderer::OutputPurpose::preview);
    return html;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The resident memory now, after freed memory went back to the system and the peak was brought down to it.
double resetPeakMB()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusMB("VmRSS");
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

struct BytesPage final : WebPreviewCoordinator::Page {
    QByteArray bytes;
    void load(const QString&, const std::optional<QUrl>&) override {}
    void loadEncoded(const DecoratedPreviewPage& page, const std::optional<QUrl>&) override { bytes = page.utf8; }
    void evaluate(const QString&) override {}
    void clearCachedResources() override {}
};

void ReloadManuscriptOnNewRevision(benchmark::State& state)
{
    ManualClock clock;
    ManualTaskRunner queue(clock);
    WebPreview preview;
    preview.html = manuscriptPage();
    preview.baseURL = QUrl::fromLocalFile(QStringLiteral("/tmp/"));
    double peak = 0;
    for (auto _ : state) {
        BytesPage sink;
        WebPreviewCoordinator coordinator(sink, clock, queue);
        const double before = resetPeakMB();
        ++preview.contentRevision;
        coordinator.update(preview);
        peak = std::max(peak, statusMB("VmHWM") - before);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["peakMB"] = peak;
    state.counters["pageMB"] = manuscriptPage().size() * 2 / 1048576.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * manuscriptPage().size() * 2);
}
BENCHMARK(ReloadManuscriptOnNewRevision)->Unit(benchmark::kMillisecond)->Iterations(5);

void BaselineEncodeManuscriptPage(benchmark::State& state)
{
    manuscriptPage();
    double peak = 0;
    for (auto _ : state) {
        const double before = resetPeakMB();
        QByteArray bytes = manuscriptPage().toUtf8();
        peak = std::max(peak, statusMB("VmHWM") - before);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["peakMB"] = peak;
    state.SetBytesProcessed(int64_t(state.iterations()) * manuscriptPage().size() * 2);
}
BENCHMARK(BaselineEncodeManuscriptPage)->Unit(benchmark::kMillisecond)->Iterations(5);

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
