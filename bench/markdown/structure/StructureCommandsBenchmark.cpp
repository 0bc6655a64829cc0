// Tab on a list item and on a plain line of generated documents, from the document text as the source editor has
// it, against one typed character through `applying`; and Return and Tab plans on a list of 1,024 items.
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/structure/MarkdownListEditingCommand.h"

#include <benchmark/benchmark.h>

#include <QHash>

using namespace lumaroo;

namespace {

using Projection = MarkdownVisualProjection;

// Repeats the four sections in order and stops once the text reaches the length, so the result can
// run past it by less than one section. `arg` fills every `%1` of a section with its number:
// section 5 takes index 5 % 4 = 1, the prose paragraph, with number 5.
QString mixedDocument(qsizetype length)
{
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral("English prose paragraph number %1 with plain words that a writer types into.\n\n"),
        QStringLiteral("- 列表项 item %1 with *emphasis*\n- second item %1\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1 * 2; }\n```\n\n"),
    };
    // Whole sections only: a cut inside a fence would leave the rest of the document as code.
    QString markdown;
    for (int section = 0; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    return markdown;
}

// The library can call a benchmark function several times while it settles the iteration count, so
// each length is built once. The reference points into the hash, and a later call with a new
// length may move it; take it once per benchmark, as the callers do.
const QString& documentCached(qsizetype length)
{
    static QHash<qsizetype, QString> cache;
    auto it = cache.find(length);
    if (it == cache.end())
        it = cache.insert(length, mixedDocument(length));
    return *it;
}

// Searches forward from the midpoint, then falls back to the first match in the whole text. The
// needle must occur, otherwise the result is -1.
qsizetype middleOf(const QString& text, const QString& needle)
{
    const qsizetype at = text.indexOf(needle, text.size() / 2);
    return at < 0 ? text.indexOf(needle) : at;
}

void BM_TabOnListItem(benchmark::State& state)
{
    const QString& text = documentCached(state.range(0));
    // Four units past the dash puts the caret inside the item's text, between "se" and "cond".
    const qsizetype caret = middleOf(text, QStringLiteral("- second item")) + 4;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownListEditingCommand::prepareIndentation(text, caret, 0, false));
}

void BM_TabOnPlainLine(benchmark::State& state)
{
    const QString& text = documentCached(state.range(0));
    // The same place that the typed character goes in the baseline below, so the two are measured
    // at one position.
    const qsizetype caret = middleOf(text, QStringLiteral("plain words"));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownListEditingCommand::prepareIndentation(text, caret, 0, false));
}

void BM_TypedCharacterBaseline(benchmark::State& state)
{
    // Building a projection takes in the whole document, so it is kept per length and made before
    // the timed loop; only `applying` is measured.
    static QHash<qsizetype, Projection> projections;
    const QString& text = documentCached(state.range(0));
    auto it = projections.find(state.range(0));
    if (it == projections.end())
        it = projections.insert(state.range(0), Projection(text));
    // A zero-length range at the caret with "x" as the new text: an insertion that replaces
    // nothing.
    const DocumentTextPatch patch{{middleOf(text, QStringLiteral("plain words")), 0}, {}, QStringLiteral("x")};
    for (auto _ : state)
        benchmark::DoNotOptimize(it->applying(patch));
}

const Projection& longList()
{
    // The lambda runs once, on the first call, and both list benchmarks then share the projection.
    static const Projection projection([] {
        QString text;
        for (int i = 0; i < 1024; ++i)
            text += QStringLiteral("- item number %1\n").arg(i);
        return text;
    }());
    return projection;
}

void BM_ReturnOnLongList(benchmark::State& state)
{
    const Projection& p = longList();
    // The caret lands at the end of the item around the middle. The text has 18,346 units, so the
    // search starts at 9,173, inside item 515, and stops at its newline at 9,177.
    const qsizetype caret = p.source.indexOf(QStringLiteral("\n"), p.source.size() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownListEditingCommand::prepareEnter(p, caret, 0));
}

void BM_TabOnLongList(benchmark::State& state)
{
    const Projection& p = longList();
    const qsizetype caret = p.source.indexOf(QStringLiteral("\n"), p.source.size() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownListEditingCommand::prepareIndentation(p, caret, 0, false));
}

// Document lengths in UTF-16 units, read back through `state.range(0)`. The list benchmarks take
// none, since their document is fixed.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_TabOnListItem)->Apply(sizes);
BENCHMARK(BM_TabOnPlainLine)->Apply(sizes);
BENCHMARK(BM_TypedCharacterBaseline)->Apply(sizes);
BENCHMARK(BM_ReturnOnLongList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabOnLongList)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
