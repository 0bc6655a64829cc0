// The plain text of a copy (`plainTextFromHTML` of the rendered body) and the whole WeChat payload (render, links
// to references, inline styling, plain text) against rendering the body alone, on the same documents of 64 k,
// 512 k and 4 M UTF-16 units: ordinary mixed Markdown, and text dense with "&", "<", ">" and quotes, which the
// renderer writes as entities that the plain text decodes again. Throughput is per UTF-16 unit of the Markdown, so
// the rates compare across the three programs and the three sizes: a rate that holds from 64 k to 4 M is linear.
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include <benchmark/benchmark.h>

#include <QHash>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;

namespace {

enum Shape { ordinary = 0, entityHeavy = 1 };

QString ordinaryDocument(qsizetype length)
{
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral(
            "这是一段中文说明，包含 **加粗**、*斜体* 和 `行内代码`，以及 [链接](https://example.com/%1)。\n\n"),
        QStringLiteral(
            "English prose with inline math $e^{i\\pi} + %1 = 0$ and a [second link](https://e.com/%1).\n\n"),
        QStringLiteral("- 列表项 item %1\n- [ ] task %1\n- [x] done %1\n\n"),
        QStringLiteral("| 名称 | Value | 说明 |\n| --- | ---: | :---: |\n| 行 %1 | %1.5 | 中文 |\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1; }\n```\n\n"),
        QStringLiteral("> 引用 quote %1\n\n> [!NOTE]\n> 提示 %1\n\n"),
        QStringLiteral("Paragraph %1 before a gap.\n\n\n\nAfter the gap.\n\n"),
    };
    QString markdown;
    markdown.reserve(length + 512);
    for (int section = 0; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    markdown.truncate(length);
    return markdown;
}

QString entityHeavyDocument(qsizetype length)
{
    const QString line = QStringLiteral("Tom & Jerry <b> \"quoted\" & 'single' > x && y << z &amp; \"\"\n\n");
    QString markdown = line.repeated(length / line.size() + 1);
    markdown.truncate(length);
    return markdown;
}

const QString& document(int shape, qsizetype length)
{
    static QHash<QPair<int, qsizetype>, QString> cache;
    const QPair<int, qsizetype> key(shape, length);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, shape == entityHeavy ? entityHeavyDocument(length) : ordinaryDocument(length));
    return *it;
}

void setRate(benchmark::State& state, qsizetype units)
{
    state.counters["units/s"] =
        benchmark::Counter(double(units) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderBody(benchmark::State& state)
{
    const QString& markdown = document(int(state.range(0)), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderBodyHTML(markdown));
    setRate(state, markdown.size());
}

void BM_PlainTextFromBody(benchmark::State& state)
{
    const QString& markdown = document(int(state.range(0)), state.range(1));
    const QString body = renderBodyHTML(markdown);
    QString plain;
    for (auto _ : state) {
        plain = plainTextFromHTML(body);
        benchmark::DoNotOptimize(plain);
    }
    setRate(state, markdown.size());
    state.counters["plainUnits"] = double(plain.size());
}

void BM_WeChatPayload(benchmark::State& state)
{
    const QString& markdown = document(int(state.range(0)), state.range(1));
    ClipboardHTMLPayload payload;
    for (auto _ : state) {
        payload = makeClipboardHTMLPayload(markdown, PreviewPlatform::wechat, PublishingTheme::qingyu,
                                           ExportTemplate::clean, std::nullopt);
        benchmark::DoNotOptimize(payload);
    }
    setRate(state, markdown.size());
    state.counters["htmlUnits"] = double(payload.html.size());
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    for (int shape : {ordinary, entityHeavy}) {
        for (qsizetype length : {64 * 1024, 512 * 1024, 4 * 1024 * 1024})
            benchmark->Args({shape, length});
    }
    benchmark->ArgNames({"entityHeavy", "units"})->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

BENCHMARK(BM_RenderBody)->Apply(sizes);
BENCHMARK(BM_PlainTextFromBody)->Apply(sizes);
BENCHMARK(BM_WeChatPayload)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
