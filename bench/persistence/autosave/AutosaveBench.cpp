// The main-thread cost of one autosave of an opened file of 10 kB (the baseline), 1 MB and 10 MB: the save
// started, its result applied, and what comes back after it (the journal's record checked off, the drafts
// and history kept), each main-thread step timed on its own while the queues are waited for outside the
// time. Beside it, in the same run, the journal's own work done where it once ran, on the main thread: the
// attempt recorded before the write and removed, read back and checked, after it.

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/BenchmarkMain.h"
#include "support/PlainWriteBaseline.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace lumaroo {
namespace {

struct AutosaveWorkspace {
    bench::ScratchFolder folder;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ManualClock defaultsClock;
    ManualTaskRunner defaultsRunner{defaultsClock};
    UserDefaults defaults{folder.path() + QStringLiteral("/config"), defaultsRunner, {},
                          UserDefaults::Writing::onQueue};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> workspace;
    QUuid tabID;
    QString text;

    explicit AutosaveWorkspace(qsizetype bytes)
    {
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        services.draftWriting = AutosavedDraftWriter::Thread::queue;
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, preferences);
        workspace->history().setDocumentHistoryDirectoryOverride(
            QUrl::fromLocalFile(folder.path() + QStringLiteral("/History")));
        settle();
        const QString path = folder.path() + QStringLiteral("/large.md");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bench::markdownBytes(bytes)) != bytes)
            std::abort();
        file.close();
        DocumentSession tab = DocumentSession::initLoadedFile(
            MarkdownFileStore().readFileSnapshot(QUrl::fromLocalFile(path)), std::nullopt, std::nullopt, {});
        tabID = tab.id;
        text = tab.text();
        workspace->tabs().setSessions({tab});
        settle();
    }

    // Every queue idle and every result delivered, so that a measurement starts from rest; untimed.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            workspace->documentSaves().documentFileIO().scheduler().waitForIdle();
            workspace->history().historyPersistenceQueue().waitForIdle();
            workspace->drafts().autosavedDraftWriter().waitForWrites();
            defaults.waitForQueuedWrites();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }

    void edit()
    {
        text.append(QLatin1Char('x'));
        if (!workspace->editing().updateSessionCursor(text, {text.size(), 0}, tabID))
            std::abort();
    }

    struct Steps {
        double start = 0;   // the save begun: request, journal (where it runs here), write handed on
        double results = 0; // every result delivered back, each delivery timed alone
        double longest = 0; // the longest single main-thread step
        double total() const { return start + results; }
    };

    // One autosave; only the main thread's steps are counted.
    Steps autosaveOnce()
    {
        Steps steps;
        QElapsedTimer timer;
        timer.start();
        workspace->documentSaves().saveDocumentInBackground(tabID, true, true);
        steps.start = timer.nsecsElapsed() / 1e9;
        steps.longest = steps.start;
        // Each round waits for the queues (untimed), then delivers what they posted (timed).
        for (int round = 0; round < 6; ++round) {
            workspace->documentSaves().documentFileIO().scheduler().waitForIdle();
            workspace->history().historyPersistenceQueue().waitForIdle();
            workspace->drafts().autosavedDraftWriter().waitForWrites();
            QThreadPool::globalInstance()->waitForDone();
            timer.restart();
            QCoreApplication::sendPostedEvents();
            const double delivered = timer.nsecsElapsed() / 1e9;
            steps.results += delivered;
            steps.longest = std::max(steps.longest, delivered);
        }
        if (workspace->tabs().activeSession().isDirty())
            std::abort();
        settle();
        return steps;
    }
};

// Medians of the main-thread time per benchmark and size, for the ratios printed at the end.
std::map<std::pair<std::string, qsizetype>, double>& medians()
{
    static std::map<std::pair<std::string, qsizetype>, double> values;
    return values;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_OneAutosaveOnTheMainThread(benchmark::State& state)
{
    const qsizetype bytes = state.range(0);
    AutosaveWorkspace w(bytes);
    std::vector<double> totals;
    AutosaveWorkspace::Steps sum;
    double longest = 0;
    for (auto _ : state) {
        w.edit();
        w.settle();
        const AutosaveWorkspace::Steps steps = w.autosaveOnce();
        sum.start += steps.start;
        sum.results += steps.results;
        longest = std::max(longest, steps.longest);
        totals.push_back(steps.total());
        state.SetIterationTime(steps.total());
    }
    const double n = double(state.iterations()) / 1000;
    state.counters["start_ms"] = sum.start / n;
    state.counters["results_ms"] = sum.results / n;
    state.counters["longest_step_ms"] = longest * 1000;
    medians()[{"autosave", bytes}] = median(totals);
}

// The journal's record of one save as it was kept on the main thread: written before the write and removed,
// after reading it back and checking it, once the write was done.
void BM_JournalRecordOnTheMainThread(benchmark::State& state)
{
    const qsizetype bytes = state.range(0);
    AutosaveWorkspace w(bytes);
    std::vector<double> totals;
    for (auto _ : state) {
        w.edit();
        w.settle();
        DocumentSession tab = w.workspace->tabs().activeSession();
        const MarkdownSaveRequest request = tab.editingState.session.makeSaveRequest(
            tab.fileURL, MarkdownSavePurpose::save, std::nullopt);
        QElapsedTimer timer;
        timer.start();
        const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
        journal.recordAttempt(request);
        journal.removeAttempt(request.id);
        const double elapsed = timer.nsecsElapsed() / 1e9;
        totals.push_back(elapsed);
        state.SetIterationTime(elapsed);
    }
    medians()[{"journal", bytes}] = median(totals);
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->ArgName("bytes")->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OneAutosaveOnTheMainThread)->Apply(sizes)->UseManualTime()->Iterations(7);
BENCHMARK(BM_JournalRecordOnTheMainThread)->Apply(sizes)->UseManualTime()->Iterations(7);

void printRatios()
{
    for (const char* name : {"autosave", "journal"}) {
        const auto baseline = medians().find({name, 10'000});
        if (baseline == medians().end() || baseline->second <= 0)
            continue;
        for (const qsizetype bytes : {1'000'000, 10'000'000}) {
            const auto found = medians().find({name, bytes});
            if (found == medians().end())
                continue;
            std::printf("%s main-thread median: %lld bytes %.2f ms, 10 kB %.2f ms, ratio %.1fx\n", name,
                        static_cast<long long>(bytes), found->second * 1000, baseline->second * 1000,
                        found->second / baseline->second);
        }
    }
}

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    QTemporaryDir home;
    const int status = lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv, [&home] {
        if (!lumaroo::bench::usePrivateHomeFolders(home))
            std::abort();
    });
    lumaroo::printRatios();
    return status;
}
