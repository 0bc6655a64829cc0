// Planning an image-reference repair, against counting the text's line feeds (one pass that touches every
// character) over the same text in the same run: 5 MB of prose with 5,000 references into 50 files whose names
// need repair, 1 MB of "![" in one paragraph, which made the reference expression quadratic, and 1 MB of
// backtick runs of many lengths that never close, which a search for each run's closing run would make
// quadratic. `BM_ReferencePatternExpression` shows the expression on a small block of "![" beside the
// scanner on the same block. `BM_AcceptRepair` is what the main thread does when the user accepts the repair of
// the 5 MB document in a real workspace: the plan again, the 50 copies, the rewrite as one edit, the search and
// derived-state refresh.

#include "persistence/files/MarkdownFileStore.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/assets/MarkdownImageReferenceRepairPlan.h"
#include "workspace/assets/MarkdownImageReferenceRepairReferences.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

using namespace MarkdownImageReferenceRepair;

// The document folder, with 50 images whose names start with a space.
const QTemporaryDir& documentFolder()
{
    static const QTemporaryDir folder = [] {
        QTemporaryDir made;
        QDir(made.path()).mkpath(QStringLiteral("doc.assets"));
        for (int i = 0; i < 50; ++i) {
            QFile file(made.filePath(QStringLiteral("doc.assets/ photo-%1.png").arg(i)));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(1024, char(i)));
        }
        return made;
    }();
    return folder;
}

QUrl documentURL()
{
    return QUrl::fromLocalFile(documentFolder().filePath(QStringLiteral("doc.md")));
}

enum class Text { references, openers, backticks };

QString referencesText()
{
    const QString paragraph =
        QStringLiteral("Some prose about the trip, with **bold**, `code` and a [link](https://x.y) "
                       "in it, long enough to look like a paragraph of an article.\n\n");
    QString text;
    for (int i = 0; i < 5'000; ++i)
        text += paragraph + QStringLiteral("![Photo %1](doc.assets/%20photo-%2.png)\n\n").arg(i).arg(i % 50);
    const qsizetype paragraphBytes = paragraph.toUtf8().size();
    for (qsizetype bytes = text.toUtf8().size(); bytes < 5'000'000; bytes += paragraphBytes)
        text += paragraph;
    return text;
}

QString backticksText()
{
    QString text;
    for (int length = 1; text.size() < 1'000'000; ++length)
        text += QString(length, u'`') + u'a';
    // A reference in the same block makes the block's code spans count.
    return text + QStringLiteral(" ![a](doc.assets/%20photo-1.png)");
}

const QString& text(Text kind)
{
    static const QString references = referencesText();
    static const QString openers = QStringLiteral("![").repeated(500'000);
    static const QString backticks = backticksText();
    switch (kind) {
    case Text::references:
        return references;
    case Text::openers:
        return openers;
    case Text::backticks:
        break;
    }
    return backticks;
}

const char* label(Text kind)
{
    return kind == Text::references ? "5 MB, 5,000 references"
           : kind == Text::openers  ? "1 MB of !["
                                    : "1 MB of backtick runs";
}

void report(benchmark::State& state, const QString& scanned)
{
    state.SetBytesProcessed(state.iterations() * scanned.toUtf8().size());
    state.SetLabel(label(Text(state.range(0))));
}

void BM_CountLineFeeds(benchmark::State& state)
{
    const QString& scanned = text(Text(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scanned.count(u'\n'));
    report(state, scanned);
}
BENCHMARK(BM_CountLineFeeds)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Plan(benchmark::State& state)
{
    const QString& scanned = text(Text(state.range(0)));
    const QUrl document = documentURL();
    int items = 0;
    for (auto _ : state) {
        const Plan repair = plan(scanned, document, QStringLiteral("Image"));
        items = int(repair.items.size());
        benchmark::DoNotOptimize(repair);
    }
    state.counters["items"] = items;
    report(state, scanned);
}
BENCHMARK(BM_Plan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 5,000 "![" in one paragraph: enough to show the expression's growth without running for minutes.
const QString& smallOpeners()
{
    static const QString openers = QStringLiteral("![").repeated(5'000);
    return openers;
}

void BM_ReferencePatternExpression(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(referencePattern().allMatches(smallOpeners()));
}
BENCHMARK(BM_ReferencePatternExpression)->Unit(benchmark::kMillisecond);

void BM_ReferenceMatchesScanner(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(referenceMatches(smallOpeners(), 0, smallOpeners().size()));
}
BENCHMARK(BM_ReferenceMatchesScanner)->Unit(benchmark::kMicrosecond);

// A workspace as the application makes it, over an in-memory store and a manual clock, with the 5 MB document
// as its one tab; every round starts from the file's text and an asset folder without the copies.
void BM_AcceptRepair(benchmark::State& state)
{
    const QUrl document = documentURL();
    {
        QFile file(document.toLocalFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            state.SkipWithError("the document could not be written");
        file.write(text(Text::references).toUtf8());
    }
    bench::BenchWorkspace bench;
    const DocumentSession loaded =
        DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(document), std::nullopt, std::nullopt, {});
    const MarkdownImageReferenceRepair::Prompt prompt{QUuid::createUuid(), loaded.id, document, 50};
    const QDir assets(documentFolder().filePath(QStringLiteral("doc.assets")));
    int repaired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 50; ++i)
            QFile::remove(assets.filePath(QStringLiteral("photo-%1.png").arg(i)));
        bench.tabs().setSessions({loaded});
        bench.tabs().setActiveSessionID(loaded.id);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        bench.assets().repairImageReferences(prompt);
        state.PauseTiming();
        repaired = bench.tabs().activeSession().text() != loaded.text() ? 1 : 0;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    if (!repaired)
        state.SkipWithError(bench.status().statusMessage().toStdString().c_str());
    state.SetBytesProcessed(state.iterations() * text(Text::references).toUtf8().size());
    state.SetLabel(label(Text::references));
}
BENCHMARK(BM_AcceptRepair)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    // The workspace reads and writes its stores under the XDG folders at launch: never the real ones.
    QTemporaryDir home;
    if (!lumaroo::bench::usePrivateHomeFolders(home))
        return 1;
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
