// The full preview and export page against the body render alone, for documents of 12 k and 100 k
// UTF-16 units, with and without 20 MB of local images embedded. The page adds the style sheet, the
// inlined libraries with their SHA-256 hashes and, for the image cases, reading, proving and Base64
// encoding of every image.
#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/page/MarkdownLocalImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;

namespace {

constexpr int imageCount = 10;
constexpr qsizetype bytesPerImage = 2 * 1000 * 1000;

// Mixed Chinese and English prose with the constructs that pull in every library.
QString documentOfLength(qsizetype length, bool withImages)
{
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral(
            "这是一段中文说明，包含 **加粗**、*斜体* 和 `行内代码`，以及 [链接](https://example.com/%1)。\n"),
        QStringLiteral("English prose with inline math $e^{i\\pi} + %1 = 0$ and a footnote marker.\n\n"),
        QStringLiteral("- 列表项 item %1\n- [ ] task %1\n- [x] done %1\n\n"),
        QStringLiteral("| 名称 | Value | 说明 |\n| --- | ---: | :---: |\n| 行 %1 | %1.5 | 中文 |\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1; }\n```\n\n"),
        QStringLiteral("> 引用 quote %1\n\n$$\n\\int_0^%1 x\\,dx\n$$\n\n"),
        QStringLiteral("```mermaid\ngraph TD; A%1-->B%1\n```\n\n"),
    };
    QString markdown;
    int section = 0;
    int image = 0;
    while (markdown.size() < length) {
        markdown += sections[section % sections.size()].arg(section);
        if (withImages && image < imageCount && section % 7 == 3) {
            markdown += QStringLiteral("![图 %1](images/photo-%1.png)\n\n").arg(image++);
        }
        ++section;
    }
    while (withImages && image < imageCount) {
        markdown += QStringLiteral("![图 %1](images/photo-%1.png)\n\n").arg(image++);
    }
    return markdown;
}

// Ten noise PNGs of about 2 MB each (noise does not compress): 20 MB that must really be read,
// proven to be images and encoded.
QString imageFolder()
{
    static QTemporaryDir folder;
    static const bool written = [] {
        QDir(folder.path()).mkpath(QStringLiteral("images"));
        QRandomGenerator random(42);
        for (int index = 0; index < imageCount; ++index) {
            QImage image(820, 820, QImage::Format_RGB888);
            for (int y = 0; y < image.height(); ++y) {
                random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.bytesPerLine() / 4);
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "png", 100);
            QFile file(folder.filePath(QStringLiteral("images/photo-%1.png").arg(index)));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        }
        return true;
    }();
    Q_UNUSED(written);
    return folder.path();
}

qint64 imageBytes()
{
    qint64 total = 0;
    for (int index = 0; index < imageCount; ++index) {
        total += QFileInfo(QDir(imageFolder()).filePath(QStringLiteral("images/photo-%1.png").arg(index))).size();
    }
    return total;
}

void BM_BodyRenderOnly(benchmark::State& state)
{
    const QString markdown = documentOfLength(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderBodyHTML(markdown));
    }
    state.counters["utf16"] = double(markdown.size());
}

void BM_FullPreviewPage(benchmark::State& state)
{
    const QString markdown = documentOfLength(state.range(0), state.range(1) != 0);
    const QString folder = imageFolder();
    (void)WebAssets::bundled().mermaidScript(); // assets are read once per process, not per page
    for (auto _ : state) {
        const QString page = renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu,
                                                ExportTemplate::clean, OutputPurpose::preview);
        benchmark::DoNotOptimize(inlineLocalImages(page, folder, OutputPurpose::preview));
    }
    state.counters["utf16"] = double(markdown.size());
}

void BM_FullExportPage(benchmark::State& state)
{
    const QString markdown = documentOfLength(state.range(0), state.range(1) != 0);
    const QString folder = imageFolder();
    (void)WebAssets::bundled().mermaidScript();
    qsizetype pageSize = 0;
    int inlined = 0;
    for (auto _ : state) {
        const QString page = renderDocumentHTML(markdown, PreviewPlatform::standard, PublishingTheme::qingyu,
                                                ExportTemplate::print, OutputPurpose::export_);
        const LocalImageInliningOutcome outcome = inlineLocalImages(page, folder, OutputPurpose::export_);
        const QString exported = forceLightAppearance(outcome.html, ExportTemplate::print);
        pageSize = exported.size();
        inlined = outcome.inlined;
        benchmark::DoNotOptimize(exported);
    }
    state.counters["utf16"] = double(markdown.size());
    state.counters["page_utf16"] = double(pageSize);
    state.counters["images"] = inlined;
    if (state.range(1) != 0) {
        state.counters["image_bytes"] = double(imageBytes());
    }
}

// Arguments: document length in UTF-16 units, and whether it holds the 20 MB of local images.
void documentSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"utf16", "images"});
    for (const int64_t length : {12'000, 100'000}) {
        for (const int64_t images : {0, 1}) {
            benchmark->Args({length, images});
        }
    }
    benchmark->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

} // namespace

BENCHMARK(BM_BodyRenderOnly)->Apply(documentSizes);
BENCHMARK(BM_FullPreviewPage)->Apply(documentSizes);
BENCHMARK(BM_FullExportPage)->Apply(documentSizes);

BENCHMARK_MAIN();
