/*
 * Times convertHTMLToMarkdown on generated HTML, from a realistic pasted article to extreme shapes
 * such as unclosed tags, very deep nesting and one huge tag. The benchmark argument is a target
 * length in UTF-16 units; a generator turns it into a string before the timed loop, so only the
 * conversion is measured. Most cases pass their generator to convertOwn, while the Qt baseline and
 * the table case run their own loops. Comparing the time at two sizes of one case shows whether
 * the cost grows in step with the input.
 */
#include "markdown/convert/HTMLToMarkdownConverter.h"
#include "support/BenchmarkMain.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using lumaroo::convertHTMLToMarkdown;

// HTML as a rich-text editor puts it on the clipboard: styled paragraphs, links, citations, lists, a table and code.
QString pastedArticle(qsizetype size)
{
    const QString section = QStringLiteral(
        "<h2 style=\"font-weight:600\">Results &amp; discussion</h2>\n"
        "<p class=\"body\" style=\"margin:0\">Growth was measured as in earlier work [12], "
        "<span style=\"font-weight:700\">twice</span>, with the <a href=\"https://doi.org/10.1000/xyz123\">method "
        "of Smith&nbsp;et&nbsp;al.</a> and <em>no</em> changes; see <code>fit(x)</code>.</p>\n"
        "<ul><li>first point</li><li>second <b>point</b><ol start=\"3\"><li>nested</li></ol></li></ul>\n"
        "<blockquote><p>A quoted remark, &ldquo;verbatim&rdquo;.</p></blockquote>\n"
        "<table><tr><th>name</th><th>value</th></tr><tr><td>alpha</td><td>1.5</td></tr></table>\n"
        "<pre><code>for (int i = 0; i &lt; n; ++i) {\n    sum += v[i];\n}\n</code></pre>\n");
    QString html;
    // Only whole sections are appended, so the markup stays balanced and the result may run past
    // `size` by less than one section.
    while (html.size() < size) {
        html += section;
    }
    return html;
}

// Rounds down to whole copies but gives at least one: 1,048,576 units of the 11-unit entity pair
// make 95,325 copies, or 1,048,575 units. `unit` must not be empty, as its length is the divisor.
QString repeatedTo(const QString& unit, qsizetype size)
{
    return unit.repeated(std::max<qsizetype>(1, size / unit.size()));
}

void convertOwn(benchmark::State& state, const std::function<QString(qsizetype)>& make)
{
    const QString html = make(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertHTMLToMarkdown(html).markdown);
    }
    // Counts the input, not the output, at two bytes per UTF-16 unit.
    state.SetBytesProcessed(state.iterations() * html.size() * 2);
}

void BM_ConvertPastedArticle(benchmark::State& state)
{
    convertOwn(state, pastedArticle);
}

// The obvious baseline: Qt's rich-text import followed by its Markdown writer.
void BM_QtTextDocumentToMarkdown(benchmark::State& state)
{
    const QString html = pastedArticle(state.range(0));
    for (auto _ : state) {
        // A fresh document per iteration puts its construction and destruction inside the measured
        // time.
        QTextDocument document;
        document.setHtml(html);
        benchmark::DoNotOptimize(document.toMarkdown());
    }
    state.SetBytesProcessed(state.iterations() * html.size() * 2);
}

void BM_ConvertOpenBracketsWithoutClose(benchmark::State& state)
{
    convertOwn(state, [](qsizetype size) { return QString(size, u'<'); });
}

void BM_ConvertOneHugeTag(benchmark::State& state)
{
    // The copies have no space between them, so the tag holds a single attribute name about as
    // long as the whole input.
    convertOwn(state, [](qsizetype size) { return "<a " + repeatedTo(QStringLiteral("x1"), size) + ">"; });
}

void BM_ConvertDeepQuotes(benchmark::State& state)
{
    convertOwn(state, [](qsizetype size) {
        // Half the size goes to open quotes and half to lines inside them. At 1,048,576 units that
        // is 43,690 levels around 65,536 lines, so writing one mark per level on every line would
        // take about 2.9 billion marks.
        return repeatedTo(QStringLiteral("<blockquote>"), size / 2) + repeatedTo(QStringLiteral("line<br>"), size / 2);
    });
}

void BM_ConvertDeepLists(benchmark::State& state)
{
    // Nothing is closed, so each list opens inside the previous item: 116,508 levels at 1,048,576
    // units.
    convertOwn(state, [](qsizetype size) { return repeatedTo(QStringLiteral("<ul><li>x"), size); });
}

void BM_ConvertNestedLinks(benchmark::State& state)
{
    convertOwn(state, [](qsizetype size) { return repeatedTo(QStringLiteral("<a href=\"https://e.com\">[1]"), size); });
}

void BM_ConvertEntities(benchmark::State& state)
{
    convertOwn(state, [](qsizetype size) { return repeatedTo(QStringLiteral("&#x41;&amp;"), size); });
}

void BM_ConvertUnclosedCitation(benchmark::State& state)
{
    // The single bracket never closes, so a search for its end has to cross every digit.
    convertOwn(state, [](qsizetype size) { return "[" + QString(size, u'1'); });
}

// One row as wide as the table is long, and as many one-cell rows: padding every row to the widest would write output
// quadratic in the input (half a megabyte of HTML once wrote a billion characters).
QString wideAndNarrowTable(qsizetype size)
{
    // One column costs 29 units: 10 for its cell in the wide row and 19 for its one-cell row. At
    // 65,536 units the width is 2,259, and padding all 2,260 rows to it would give about 5.1
    // million cells.
    const qsizetype width = std::max<qsizetype>(1, size / 29);
    return "<table><tr>" + QStringLiteral("<td>w</td>").repeated(width) + "</tr>" +
           QStringLiteral("<tr><td>n</td></tr>").repeated(width) + "</table>";
}

void BM_ConvertWideAndNarrowTable(benchmark::State& state)
{
    const QString html = wideAndNarrowTable(state.range(0));
    qsizetype outputSize = 0;
    for (auto _ : state) {
        const std::optional<QString> markdown = convertHTMLToMarkdown(html).markdown;
        // A conversion without a result counts as zero output. The input is the same in each
        // iteration, so keeping the last size is enough.
        outputSize = markdown ? markdown->size() : 0;
        benchmark::DoNotOptimize(markdown);
    }
    state.SetBytesProcessed(state.iterations() * html.size() * 2);
    state.counters["inputUnits"] = double(html.size());
    state.counters["outputUnits"] = double(outputSize);
    // This ratio should stay about level as the input doubles; output quadratic in the input would
    // make it double too.
    state.counters["outputPerInput"] = double(outputSize) / double(html.size());
}

void BM_ConvertBlanksInCode(benchmark::State& state)
{
    // The closing x keeps the blanks from being trailing space.
    convertOwn(state, [](qsizetype size) { return "<pre>" + QString(size, u' ') + "x</pre>"; });
}

constexpr qsizetype oneMegabyte = 1 << 20;

BENCHMARK(BM_ConvertPastedArticle)
    ->Arg(100'000)
    ->Arg(oneMegabyte)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
BENCHMARK(BM_QtTextDocumentToMarkdown)->Arg(100'000)->Arg(oneMegabyte)->Unit(benchmark::kMillisecond)->MinTime(0.2);
// A fixed single iteration bounds the run time even if a case turns out slow, at the price of a
// noisier figure.
BENCHMARK(BM_ConvertOpenBracketsWithoutClose)
    ->Arg(oneMegabyte)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ConvertOneHugeTag)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertDeepQuotes)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertDeepLists)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertNestedLinks)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertEntities)->Arg(oneMegabyte)->Arg(10 * oneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ConvertUnclosedCitation)
    ->Arg(oneMegabyte)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Doubling from 64 Ki to 512 Ki gives four sizes, enough to see a trend in outputPerInput.
BENCHMARK(BM_ConvertWideAndNarrowTable)
    ->RangeMultiplier(2)
    ->Range(64 * 1024, 512 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
BENCHMARK(BM_ConvertBlanksInCode)
    ->Arg(oneMegabyte)
    ->Arg(10 * oneMegabyte)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // QTextDocument needs a GUI application for its fonts; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication reads the platform variable when it is constructed, so it has to be set
    // before this call.
    return lumaroo::bench::runBenchmarksIn<QGuiApplication>(argc, argv);
}
