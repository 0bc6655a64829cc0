// The body renderer against md4c and cmark-gfm (with its table, strikethrough and autolink extensions) on the
// same generated documents of 12 k, 100 k and 1 M UTF-16 units of mixed Chinese and English Markdown, and on 1 M
// single hostile lines. Throughput is reported per UTF-16 unit of the source for all three, so the rates compare
// directly; the complexity fit over the three sizes shows the scaling. The baselines read UTF-8 (their native
// input), converted once outside the timed loop.
#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/render/MarkdownInlineRenderer.h"

#include <benchmark/benchmark.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c-html.h>

#include <QHash>

#include <cstdlib>

using namespace lumaroo;

namespace {

// Prose, lists, tasks, tables, code, math, quotes, links, images, DOIs and footnotes, in both languages.
QString mixedDocument(qsizetype length)
{
    const QStringList sections{
        QStringLiteral("## 第%1节 Section %1\n\n"),
        QStringLiteral(
            "这是一段中文说明，包含 **加粗**、*斜体*、~~删除~~ 和 `行内代码`，以及 [链接](https://example.com/%1)。\n"),
        QStringLiteral(
            "English prose with inline math $e^{i\\pi} + %1 = 0$, a reference[^n%1] and doi:10.1000/%1.\n\n"),
        QStringLiteral("- 列表项 item %1 with *emphasis*\n- [ ] task %1\n- [x] done %1\n  1. nested 子项\n\n"),
        QStringLiteral("| 名称 | Value | 说明 |\n| --- | ---: | :---: |\n| 行 %1 | %1.5 | **中文** |\n| `code` | "
                       "[x](y) | $z$ |\n\n"),
        QStringLiteral("```cpp\nint section%1() { return %1 * 2; } // <b>&amp;\n```\n\n"),
        QStringLiteral("> 引用 quote %1 with a [link](<a b.md>)\n\n$$\n\\int_0^%1 x\\,dx\n$$\n\n"),
        QStringLiteral("![图 %1](images/photo-%1.png) and ![A cat](cat.jpg \"t\")\n\n[^n%1]: 脚注 note %1.\n\n"),
    };
    QString markdown;
    markdown.reserve(length + 512);
    int section = 0;
    for (; markdown.size() < length; ++section)
        markdown += sections[section % sections.size()].arg(section);
    markdown.truncate(length);
    return markdown;
}

const QString& mixedDocumentCached(qsizetype length)
{
    static QHash<qsizetype, QString> cache;
    auto it = cache.find(length);
    if (it == cache.end())
        it = cache.insert(length, mixedDocument(length));
    return *it;
}

void md4cSink(const MD_CHAR* text, MD_SIZE size, void* userData)
{
    static_cast<std::string*>(userData)->append(text, size);
}

std::string renderWithMd4c(const QByteArray& utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    md_html(utf8.constData(), MD_SIZE(utf8.size()), md4cSink, &out,
            MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_LATEXMATHSPANS | MD_FLAG_NOHTML, 0);
    return out;
}

std::size_t renderWithCmarkGfm(const QByteArray& utf8)
{
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, utf8.constData(), std::size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    const std::size_t size = std::strlen(html);
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return size;
}

void setRate(benchmark::State& state, qsizetype units)
{
    state.SetItemsProcessed(state.iterations() * units);
    state.SetComplexityN(units);
}

void BM_Ours(benchmark::State& state)
{
    const QString& text = mixedDocumentCached(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownRenderer::renderBodyHTML(text));
    setRate(state, text.size());
}

void BM_Md4c(benchmark::State& state)
{
    const QByteArray utf8 = mixedDocumentCached(state.range(0)).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderWithMd4c(utf8));
    setRate(state, state.range(0));
}

void BM_CmarkGfm(benchmark::State& state)
{
    const QByteArray utf8 = mixedDocumentCached(state.range(0)).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderWithCmarkGfm(utf8));
    setRate(state, state.range(0));
}

// ---- Hostile single lines ----

enum Hostile : int64_t {
    imageOpeners,       // "![" without "]"
    imageOpenersClosed, // many "![" before one "]"
    footnoteOpeners,    // "[^" without "]"
    openParentheses,    // "[a](" then "("…
    stars,              // "*" run
    starWords,          // "**a *" repeated, no closer on the line
    dollars,            // "$" run
    dollarWords,        // "$a " repeated
    backticks,          // runs of growing length, none paired
    brackets,           // "[" run, one "]" at the end
    underscores,        // "___a" repeated
    tildes,             // "~~a" repeated
    doiRun,             // "10.1000/" then 1 M DOI characters
    hostileKinds
};

const char* hostileName(int64_t kind)
{
    static const char* names[] = {
        "image_openers", "image_openers_closed", "footnote_openers", "open_parens", "stars",       "star_words",
        "dollars",       "dollar_words",         "backticks",        "brackets",    "underscores", "tildes",
        "doi_run"};
    return names[kind];
}

QString repeated(const QString& piece, qsizetype length)
{
    QString s;
    s.reserve(length + piece.size());
    while (s.size() < length)
        s += piece;
    s.truncate(length);
    return s;
}

QString hostileLine(int64_t kind, qsizetype length)
{
    switch (Hostile(kind)) {
    case imageOpeners:
        return repeated(QStringLiteral("![a "), length);
    case imageOpenersClosed:
        return repeated(QStringLiteral("![a "), length - 1) + u']';
    case footnoteOpeners:
        return repeated(QStringLiteral("[^a "), length);
    case openParentheses:
        return QStringLiteral("[a](") + QString(length - 4, u'(');
    case stars:
        return QString(length, u'*');
    case starWords:
        return repeated(QStringLiteral("**a *"), length);
    case dollars:
        return QString(length, u'$');
    case dollarWords:
        return QStringLiteral("$") + QString(length - 1, u'a');
    case backticks: {
        QString s;
        for (int run = 1; s.size() < length; ++run)
            s += QString(run, u'`') + u'a';
        s.truncate(length);
        return s;
    }
    case brackets:
        return QString(length - 1, u'[') + u']';
    case underscores:
        return repeated(QStringLiteral("___a"), length);
    case tildes:
        return repeated(QStringLiteral("~~a"), length);
    case doiRun:
        return QStringLiteral("doi:10.1000/") + repeated(QStringLiteral("a.b>"), length - 12);
    case hostileKinds:
        break;
    }
    return QString();
}

void BM_OursHostile(benchmark::State& state)
{
    const QString line = hostileLine(state.range(0), state.range(1));
    state.SetLabel(hostileName(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownRenderer::renderBodyHTML(line));
    setRate(state, line.size());
}

void BM_Md4cHostile(benchmark::State& state)
{
    const QByteArray utf8 = hostileLine(state.range(0), state.range(1)).toUtf8();
    state.SetLabel(hostileName(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderWithMd4c(utf8));
    setRate(state, state.range(1));
}

void BM_CmarkGfmHostile(benchmark::State& state)
{
    const QByteArray utf8 = hostileLine(state.range(0), state.range(1)).toUtf8();
    state.SetLabel(hostileName(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderWithCmarkGfm(utf8));
    setRate(state, state.range(1));
}

void documentSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
    b->MinTime(0.2);
}

void hostileArgumentsUpTo(benchmark::internal::Benchmark* b, int64_t longest)
{
    for (int64_t kind = 0; kind < hostileKinds; ++kind) {
        for (int64_t length = 100'000; length <= longest; length *= 10)
            b->Args({kind, length});
    }
    b->Unit(benchmark::kMillisecond)->Iterations(2);
}

void hostileArguments(benchmark::internal::Benchmark* b)
{
    hostileArgumentsUpTo(b, 1'000'000);
}

// Ours also at ten million units: some costs grow faster than the text only once a line is millions long
// (a library replace that moves the rest of the text for every thousand matches).
void ourHostileArguments(benchmark::internal::Benchmark* b)
{
    hostileArgumentsUpTo(b, 10'000'000);
}

} // namespace

BENCHMARK(BM_Ours)->Apply(documentSizes);
BENCHMARK(BM_Md4c)->Apply(documentSizes);
BENCHMARK(BM_CmarkGfm)->Apply(documentSizes);
BENCHMARK(BM_OursHostile)->Apply(ourHostileArguments);
BENCHMARK(BM_Md4cHostile)->Apply(hostileArguments);
BENCHMARK(BM_CmarkGfmHostile)->Apply(hostileArguments);

BENCHMARK_MAIN();
