// The main-thread time of persisting the autosaved drafts (history captures handed to the history
// queue, then every draft encoded and stored) for 1, 10 and 50 dirty tabs of 100 KB and for one
// untitled tab of 10 MB, against a plain write and fsync of the same encoded bytes.

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "support/PlainWriteBaseline.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

// A workspace over an in-memory store whose tabs are untitled and unsaved, each holding `tabBytes`
// of Markdown; its history goes to a scratch folder.
struct DraftsWorkspace : bench::BenchWorkspace {
    DraftsWorkspace(int tabs, qsizetype tabBytes) : bench::BenchWorkspace(bench::BenchWorkspace::History::scratchFolder)
    {
        QCoreApplication::sendPostedEvents();
        QList<DocumentSession> sessions;
        const QString text = QString::fromUtf8(bench::markdownBytes(tabBytes));
        for (int i = 0; i < tabs; ++i)
            sessions.append(DocumentSession(text, std::nullopt, true));
        this->tabs().setSessions(sessions);
    }

    // Lets the history write started by the last persist end, outside the measured time.
    void finishHistory()
    {
        history().historyPersistenceQueue().waitForIdle();
        QCoreApplication::sendPostedEvents();
    }
};

void BM_PersistAutosavedSessionDrafts(benchmark::State& state)
{
    DraftsWorkspace w(int(state.range(0)), state.range(1));
    for (auto _ : state) {
        w.drafts().persistAutosavedSessionDrafts();
        state.PauseTiming();
        w.finishHistory();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * w.defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey)->size());
}

void BM_PlainWriteAndFsyncOfTheDrafts(benchmark::State& state)
{
    DraftsWorkspace w(int(state.range(0)), state.range(1));
    w.drafts().writeAutosavedSessionDrafts();
    const QByteArray bytes = *w.defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey);
    bench::measurePlainWriteAndFsync(state, w.folder, bytes);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({1, 100'000})->Args({10, 100'000})->Args({50, 100'000})->Args({1, 10'000'000});
    benchmark->ArgNames({"tabs", "bytes"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PersistAutosavedSessionDrafts)->Apply(sizes);
BENCHMARK(BM_PlainWriteAndFsyncOfTheDrafts)->Apply(sizes);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
