// The main-thread cost of what one edit makes the drafts and history persistence do, for an untitled
// tab of 100 K (the baseline), 1 M and 4 M UTF-16 units and for an opened file of 10 MB: the debounced
// draft persist (history captures handed on, the drafts captured and, when written inline, encoded and
// stored), the user defaults' delayed write over a real folder, and the results delivered back. Both
// ways run in the same run: everything on the main thread, as before the queues, and the application's
// way, with the drafts encoded and the defaults written on their queues. Only the steps that run on the
// main thread are timed; the queues are waited for outside the time.

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/BenchmarkMain.h"
#include "support/PlainWriteBaseline.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

enum class Tab { untitled, file };
enum class Persistence { mainThread, queues };

struct EditWorkspace {
    bench::ScratchFolder folder;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    // The store's timers of its own, so that moving them on fires no autosave of the workspace.
    ManualClock defaultsClock;
    ManualTaskRunner defaultsRunner{defaultsClock};
    Persistence persistence;
    UserDefaults defaults;
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> workspace;
    QUuid tabID;
    QString text;

    EditWorkspace(Persistence way, Tab kind, qsizetype units)
        : persistence(way),
          defaults(folder.path() + QStringLiteral("/config"), defaultsRunner, {},
                   way == Persistence::queues ? UserDefaults::Writing::onQueue : UserDefaults::Writing::onRunner)
    {
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        if (way == Persistence::queues)
            services.draftWriting = AutosavedDraftWriter::Thread::queue;
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, preferences);
        workspace->history().setDocumentHistoryDirectoryOverride(
            QUrl::fromLocalFile(folder.path() + QStringLiteral("/History")));
        settle();
        DocumentSession tab(QString(), std::nullopt, true);
        if (kind == Tab::untitled) {
            tab = DocumentSession(QString::fromUtf8(bench::markdownBytes(units * 2)).left(units), std::nullopt, true);
        } else {
            const QString path = folder.path() + QStringLiteral("/large.md");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bench::markdownBytes(units)) != units)
                std::abort();
            file.close();
            tab = DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(QUrl::fromLocalFile(path)),
                                                  std::nullopt, std::nullopt, {});
        }
        tabID = tab.id;
        text = tab.text();
        workspace->tabs().setSessions({tab});
        edit();
        persistOnce();
    }

    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            workspace->history().historyPersistenceQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // One more character at the end, as typing does; untimed.
    void edit()
    {
        text.append(QLatin1Char('x'));
        if (!workspace->editing().updateSessionCursor(text, {text.size(), 0}, tabID))
            std::abort();
    }

    // The main-thread steps of one edit's persistence, in seconds; the waits between them are not counted.
    struct Steps {
        double persist = 0;
        double defaultsWrite = 0;
        double results = 0;
        double toDisk = 0; // from the persist until the drafts are in the store's files, waits included
        double total() const { return persist + defaultsWrite + results; }
    };

    Steps persistOnce()
    {
        Steps steps;
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer timer;
        timer.start();
        workspace->drafts().persistAutosavedSessionDrafts();
        steps.persist = timer.nsecsElapsed() / 1e9;
        workspace->drafts().autosavedDraftWriter().waitForWrites();
        timer.restart();
        QCoreApplication::sendPostedEvents(); // a change made on the queue schedules the store's write
        defaultsRunner.advance(UserDefaults::writeDelaySeconds + 0.1);
        steps.defaultsWrite = timer.nsecsElapsed() / 1e9;
        defaults.waitForQueuedWrites();
        steps.toDisk = wall.nsecsElapsed() / 1e9;
        workspace->history().historyPersistenceQueue().waitForIdle();
        timer.restart();
        QCoreApplication::sendPostedEvents(); // the history result comes back
        steps.results = timer.nsecsElapsed() / 1e9;
        settle();
        return steps;
    }
};

void BM_OneEditPersistenceOnTheMainThread(benchmark::State& state)
{
    EditWorkspace w(Persistence(state.range(0)), Tab(state.range(1)), state.range(2));
    EditWorkspace::Steps sum;
    for (auto _ : state) {
        w.edit();
        const EditWorkspace::Steps steps = w.persistOnce();
        sum.persist += steps.persist;
        sum.defaultsWrite += steps.defaultsWrite;
        sum.results += steps.results;
        sum.toDisk += steps.toDisk;
        state.SetIterationTime(steps.total());
    }
    const double n = double(state.iterations()) / 1000;
    state.counters["persist_ms"] = sum.persist / n;
    state.counters["defaults_write_ms"] = sum.defaultsWrite / n;
    state.counters["results_ms"] = sum.results / n;
    state.counters["to_disk_ms"] = sum.toDisk / n;
}

void BM_PlainWriteAndFsyncOfTheText(benchmark::State& state)
{
    bench::ScratchFolder folder;
    const qsizetype units = state.range(2);
    const QByteArray bytes = QString::fromUtf8(bench::markdownBytes(units * 2)).left(units).toUtf8();
    bench::measurePlainWriteAndFsync(state, folder, bytes);
}

void documents(benchmark::internal::Benchmark* benchmark, std::initializer_list<Persistence> ways)
{
    for (const Persistence way : ways) {
        benchmark->Args({int(way), int(Tab::untitled), 100'000})
            ->Args({int(way), int(Tab::untitled), 1'000'000})
            ->Args({int(way), int(Tab::untitled), 4'000'000})
            ->Args({int(way), int(Tab::file), 10'000'000});
    }
    benchmark->ArgNames({"queues", "file", "units"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OneEditPersistenceOnTheMainThread)
    ->Apply([](auto* b) {
        documents(b, {Persistence::mainThread, Persistence::queues});
    }) -> UseManualTime() -> Iterations(5);
BENCHMARK(BM_PlainWriteAndFsyncOfTheText)->Apply([](auto* b) { documents(b, {Persistence::mainThread}); });

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
