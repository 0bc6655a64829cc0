// Image naming and the scans for local image references, against counting the text's line feeds (one pass
// that touches every character). `fileName` runs over 10,000 names with long CJK and emoji names among them;
// the scans over 10 MB of prose without images, of 10,000 images in prose, and of lines opening a "[" that
// never closes, which made the link expression quadratic. `BM_LinkPatternExpression` shows that expression on
// a small hostile text beside the linear scanner on the same text.

#include "markdown/syntax/MarkdownImageDestinations.h"
#include "support/BenchmarkMain.h"
#include "workspace/assets/MarkdownImageNaming.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

// Feeds fixed inputs to the naming and scanning functions and reports their throughput. The inputs
// live in function-local statics, built on first use and handed out by reference, so repeated runs
// of a benchmark share the same strings. The scans of the large texts take an integer argument
// that picks both the string and its label; they fetch the string before the timed loop and pass
// it to `reportBytes` after it. The expression and scanner pair at the end share one smaller text
// instead.
constexpr qsizetype tenMegabytes = 10'000'000;

QString repeated(const QString& text, qsizetype count)
{
    QString result;
    result.reserve(text.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        result += text;
    return result;
}

const QStringList& proposedNames()
{
    static const QStringList names = [] {
        const QStringList kinds{
            QStringLiteral("Screenshot 2026-12-13 at 19.40.12.png"),
            QStringLiteral("cafÃ©-menu.jpeg"),
            QStringLiteral("  ..\u202Ehidden name\u200B.PNG "),
            QStringLiteral("ThÆ°Æ¡ng máº¡i.webp"),
            QStringLiteral("e\u0301te\u0301.gif"),
            QStringLiteral("图片"),
        };
        QStringList all;
        // Each round appends one name, so i runs from 0 to 9,999: 100 ideograph names, 100 emoji
        // names (2,000 UTF-16 units each, as an emoji is a surrogate pair) and 9,800 short ones.
        // The number keeps the short ones distinct: i = 6 takes `kinds[0]` and ends in `.png6`.
        for (int i = 0; all.size() < 10'000; ++i) {
            if (i % 100 == 0)
                all.append(repeated(QStringLiteral("漢字"), 500) + QStringLiteral(".png")); // 1,000 ideographs
            else if (i % 100 == 1)
                all.append(repeated(QStringLiteral("😀"), 1'000));
            else
                all.append(kinds[i % kinds.size()] + QString::number(i));
        }
        return all;
    }();
    return names;
}

// The values double as benchmark arguments: `DenseRange(0, 2)` gives prose, images and hostile in
// this order. Adding or moving one means changing the ranges, `text` and `label` too.
enum class Text { prose, images, hostile };

const QString& text(Text kind)
{
    // The first call builds all three texts, whichever kind it asks for, so callers make it before
    // their timed loop.
    static const QString prose = [] {
        const QString paragraph = QStringLiteral("A paragraph with **bold**, [a link](https://example.com/x) and "
                                                 "`code`. 中文段落用于测试多字节字符。\n\n");
        return repeated(paragraph, tenMegabytes / paragraph.toUtf8().size());
    }();
    static const QString images = [] {
        const QString paragraph = QStringLiteral("Some prose before the picture, long enough to look like a real "
                                                 "paragraph of an article about a trip.\n\n");
        QString result;
        // `arg` fills only the lowest-numbered marker, here both `%1`, and so leaves the `%20` in
        // the folder name alone.
        for (int i = 0; i < 10'000; ++i)
            result += paragraph + QStringLiteral("![Photo %1](My%20Trip.assets/photo-%1.png)\n\n").arg(i);
        // The part with images comes to 1,497,780 bytes, so 83,355 paragraphs of 102 bytes follow
        // and the text ends at 9,999,990. `qMax` keeps the count from going negative should the
        // first part outgrow the target.
        const QString filler =
            paragraph.repeated(qMax<qsizetype>(0, (tenMegabytes - result.toUtf8().size()) / paragraph.toUtf8().size()));
        return result + filler;
    }();
    static const QString hostile = [] {
        const QString line = QStringLiteral("[a ![b `c (d <e\n");
        // The line is 16 ASCII characters, so units equal bytes and 625,000 lines make exactly
        // 10,000,000.
        return repeated(line, tenMegabytes / line.size());
    }();
    switch (kind) {
    case Text::prose:
        return prose;
    case Text::images:
        return images;
    case Text::hostile:
        break;
    }
    return hostile;
}

const char* label(Text kind)
{
    return kind == Text::prose ? "no image" : kind == Text::images ? "10,000 images" : "hostile [ lines";
}

void reportBytes(benchmark::State& state, const QString& scanned)
{
    // Counts UTF-8 bytes, since `size()` on the string itself gives UTF-16 units, fewer than the
    // bytes of the CJK prose.
    state.SetBytesProcessed(state.iterations() * scanned.toUtf8().size());
    state.SetLabel(label(Text(state.range(0))));
}

void BM_FileName(benchmark::State& state)
{
    const QStringList& names = proposedNames();
    for (auto _ : state) {
        for (const QString& name : names)
            benchmark::DoNotOptimize(MarkdownImageNaming::fileName(name));
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_FileName)->Unit(benchmark::kMillisecond);

void BM_CountLineFeeds(benchmark::State& state)
{
    const QString& scanned = text(Text(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scanned.count(u'\n'));
    reportBytes(state, scanned);
}
BENCHMARK(BM_CountLineFeeds)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LocalPathCandidates(benchmark::State& state)
{
    const QString& scanned = text(Text(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownImageNaming::localPathCandidates(scanned));
    reportBytes(state, scanned);
}
BENCHMARK(BM_LocalPathCandidates)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_CollectLocalFileReferenceURLs(benchmark::State& state)
{
    const QString& scanned = text(Text(state.range(0)));
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/home/writer/Documents"));
    for (auto _ : state)
        benchmark::DoNotOptimize(collectLocalFileReferenceURLs(scanned, base));
    reportBytes(state, scanned);
}
BENCHMARK(BM_CollectLocalFileReferenceURLs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 5,000 lines "[a": enough to show the expression's growth without running for minutes.
const QString& smallHostileText()
{
    static const QString hostile = repeated(QStringLiteral("[a\n"), 5'000);
    return hostile;
}

void BM_LinkPatternExpression(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownImageNaming::linkPattern().allMatches(smallHostileText()));
}
BENCHMARK(BM_LinkPatternExpression)->Unit(benchmark::kMillisecond);

void BM_LinkMatchesScanner(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownImageNaming::linkMatches(smallHostileText()));
}
// Reported in microseconds, while the expression above is in milliseconds: convert before
// comparing the two.
BENCHMARK(BM_LinkMatchesScanner)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
